#pragma once

#include "db/MTDatabaseUtil.h"
#include "model/ModelServices.h"

#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTextBrowser;

namespace velune {

class AvatarFaces;

// A contact of the message manager: a user or a group.
struct ReviewContact {
    MTUserEntityPtr user;
    MTGroupEntityPtr group;
    QString name() const;
    // The session its messages are stored under.
    QString sessionId() const;
};

// The manager's list of contacts, a model drawn by a delegate: a long list makes no widget
// per row and reads an avatar only for a row on show. A click on a row (not the empty area)
// picks its contact. Reading the contacts again keeps the selected contact and the place in
// the list.
class GKMessageReviewContactsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;
    explicit GKMessageReviewContactsViewController(QWidget* parent = nullptr);

    void updateContacts(const QList<ReviewContact>& contacts);
    const QList<ReviewContact>& contacts() const;
    std::optional<ReviewContact> selectedContact() const;
    // The table's click on a row; -1 is the empty area.
    void p_clickTableView(int row);
    QListView* tableView() const { return m_table; }

signals:
    void selectObject(const ReviewContact& contact);

private:
    class Model;
    class Delegate;

    QListView* m_table;
    Model* m_model;
    AvatarFaces* m_faces;
};

// The manager's message pane: a session's stored messages in pages of 20, newest page first.
// The rows drawn for a page take the next page's messages, so turning pages makes no widgets.
class GKMessagesReviewContentViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    explicit GKMessagesReviewContentViewController(QWidget* parent = nullptr);

    // Reads a page (1 = oldest; 0: the newest) of a session's messages with their count, and
    // answers later on the main queue, in the order asked; the store's queue by default.
    using PageDone = std::function<void(MTMessagePage)>;
    std::function<void(const QString& sessionId, qint64 page, PageDone done)> pageSource;

    static qint64 pageCountFor(quint64 messages);

    void updateSession(const QString& sessionId);
    void updateForPage(qint64 page);
    void nextPage();
    void lastPage();
    void firstPage();
    void lastestPage();
    // Return in the page field.
    void pageFieldEntered(const QString& text);
    void p_addMessage(const MTMessageEntityPtr& message);

    const QString& sessionID() const { return m_sessionID; }
    qint64 pageCount() const { return m_pageCount; }
    qint64 currentPage() const { return m_currentPage; }
    double bottom() const { return m_bottom; }
    // A page asked for has not come yet.
    bool isLoading() const { return m_loading; }
    QLabel* loadingTextField() const { return m_loadingField; }
    QWidget* documentView() const { return m_document; }
    QLabel* pageCountTextField() const { return m_pageCountField; }
    QLineEdit* currentPageTextField() const { return m_currentPageField; }
    QLabel* dateTextField() const { return m_dateField; }
    QPushButton* nextPageButton() const { return m_next; }
    QPushButton* moreNextPageButton() const { return m_moreNext; }
    QPushButton* lastPageButton() const { return m_last; }
    QPushButton* moreLastPageButton() const { return m_moreLast; }

private:
    // A message's widgets: its name line, its text and the line below it.
    struct Row {
        QLabel* name;
        QTextBrowser* text;
        QFrame* line;
    };
    void clearDocument();
    // Rows beyond those in use go.
    void dropUnusedRows();
    void askForPage(qint64 page);
    void showPage(const MTMessagePage& page);
    void setLoading(bool loading);
    void setCurrentPage(qint64 page);
    void setPageCount(qint64 count);
    void setFirstDateOnContent(const QDateTime& date);
    void updateButtons();
    void growDocument();

    QScrollArea* m_scroll;
    QWidget* m_document;
    QList<Row> m_rows;
    int m_rowsInUse = 0;
    QLabel* m_pageCountField;
    QLineEdit* m_currentPageField;
    QLabel* m_dateField;
    QLabel* m_loadingField;
    QPushButton *m_moreLast, *m_last, *m_next, *m_moreNext;
    QString m_sessionID;
    double m_bottom = 0;
    qint64 m_pageCount = 0;
    qint64 m_currentPage = 0;
    // Counts the pages asked for: only the answer to the latest is drawn.
    quint64 m_asked = 0;
    bool m_loading = false;
    QDateTime m_firstDateOnContent;
};

// The message manager: contacts on the left, the chosen contact's stored messages on the right,
// a search field for a contact by its exact name. One window for the process, hidden and shown.
class GKMessageReviewWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDividerPosition = 185;

    static GKMessageReviewWindowController& instance();
    static bool exists();
    // Where the contacts come from (the recent sessions' users and groups, by default none).
    static void setContactsSource(std::function<QList<ReviewContact>()> source);

    void showWindow();

    void p_ininialContacts();
    void p_searchContent(const QString& text);
    void refreshMessageReview();
    void deleteSession();
    void controlTextDidChange(const QString& text);

    bool showSearchContent() const { return m_showSearchContent; }
    QLineEdit* searchTextField() const { return m_search; }
    QSplitter* splitView() const { return m_split; }
    GKMessageReviewContactsViewController* contactsViewController() const { return m_contacts; }
    GKMessagesReviewContentViewController* contentVC() const { return m_content; }
    const QList<ReviewContact>& allObjects() const { return m_allObjects; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    explicit GKMessageReviewWindowController(QWidget* parent = nullptr);
    std::optional<ReviewContact> p_searchUser(const QString& text) const;

    QLineEdit* m_search;
    QSplitter* m_split;
    GKMessageReviewContactsViewController* m_contacts;
    GKMessagesReviewContentViewController* m_content;
    QList<ReviewContact> m_allObjects;
    bool m_showSearchContent = false;
    QPoint m_dragFrom;
};

} // namespace velune
