#pragma once

#include "contacts/OutlineviewData.h"
#include "db/MTDatabaseUtil.h"
#include "search/GKSearch.h"
#include "search/SearchCells.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <variant>

class QLabel;
class QListWidget;

namespace velune {

class Timer;

// What a chosen result stands for: a user, a group, a session, or a tree node (double click).
using SearchPick = std::variant<std::monostate, MTUserEntityPtr, MTGroupEntityPtr, MTSessionEntityPtr, OutlineviewDataPtr>;

class GKSearchViewControllerDelegate {
public:
    virtual ~GKSearchViewControllerDelegate() = default;
    virtual void selectTheSearchResultObject(const SearchPick& object) = 0;
    virtual void clickMoreBtn() {}
};

// The list of one chat's hits shown over the results.
class ShowMoreListBase : public QWidget {
public:
    using QWidget::QWidget;
    virtual QListWidget* tableView() const = 0;
    // Opens the history window at the selected hit.
    virtual void p_clickTheTableView() = 0;
};

// The four searches of the list and the few look-ups it makes; each search answers exactly
// once on the main queue.
struct GlobalSearchSources {
    std::function<void(const QString&, std::function<void(GKSearch::Found)>)> searchContent;
    std::function<void(const QString&, std::function<void(QList<MTGroupEntityPtr>)>)> searchGroup;
    std::function<void(const QString&, std::function<void(QList<MTSearchHit>)>)> searchHistory;
    std::function<void(const QString&, std::function<void(QList<MTSessionEntityPtr>)>)> searchSystemNotification;
    // The file-transfer contact, when the roster has him.
    std::function<MTUserEntityPtr()> fileTransferUser;
    // A stored session, or none.
    std::function<MTSessionEntityPtr(const QString& sessionId)> sessionById;
    // The chat-history window at one hit; the list of one chat's hits. Without them the
    // chat history is not searched.
    std::function<void(const MTSessionEntityPtr& session, quint64 serverId)> openHistoryAt;
    std::function<ShowMoreListBase*(QWidget* parent, const MTSessionEntityPtr& session, const QString& key)> makeShowMoreList;
};

// The global search list shown in the search popover of the session list and of the contacts
// tab: friends, colleagues, groups, chat history and system notices for the text typed, three
// rows each until expanded. Searches wait until typing pauses; answers of an older search never
// land in a newer one. Main thread only.
class GKSearchViewController : public QWidget, public GKSearchMoreCellDelegate {
    Q_OBJECT
public:
    enum Section { Friends, Workers, Groups, ChatHistory, SystemNotices, SectionCount };
    static constexpr int kDebounceMs = 500;
    static constexpr int kClickDelayMs = 300;
    static constexpr int kHeaderRowHeight = 36;
    static constexpr int kResultRowHeight = 50;
    static constexpr qint64 kCollapsedRows = 4;

    explicit GKSearchViewController(QWidget* parent = nullptr);
    ~GKSearchViewController() override;

    void setSources(GlobalSearchSources sources) { m_sources = std::move(sources); }
    const GlobalSearchSources& sources() const { return m_sources; }
    void setDelegate(GKSearchViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Schedules a search of the text; block(true) once its results are in the lists.
    void searchTextDidChanged(const QString& text, std::function<void(bool)> block);
    // Enter in the host's field: the click path in the session list, the double click in the
    // contacts tab.
    void clickTheEnterKeyByIsChat(bool isChat);

    QListWidget* tableView() const { return m_table; }
    // The list of one chat's hits while it is shown over the results.
    ShowMoreListBase* listVC() const { return m_listVC; }
    bool showMoreListShown() const { return m_listVC && m_listVC->isVisible(); }
    void removeShowMoreList();
    const QString& keyString() const { return m_keyString; }

    // Rows of a section: none, header and results up to three, or the shown-rows value.
    qint64 rowsOfSection(Section section) const;
    qint64 resultsOfSection(Section section) const;
    // The table's rows; with post, the section counts go to the popover's host.
    qint64 getAllTotalCount(bool post);
    // The result under the selected row; a chat-history row opens its hits instead.
    SearchPick selectedObject();
    bool isHeaderRow(int row) const;
    void moreDataClick(const QString& title) override;
    // Fills the table from the lists.
    void reloadData();

    const QList<MTUserEntityPtr>& friendResult() const { return m_friends; }
    const QList<MTUserEntityPtr>& workerResult() const { return m_workers; }
    const QList<MTGroupEntityPtr>& groups() const { return m_groups; }
    const QList<MTSearchHit>& chatHistoryResult() const { return m_history; }
    const QList<MTSessionEntityPtr>& systemNotifications() const { return m_notices; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    static QString sectionTitle(Section section);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Request {
        QString text;
        std::function<void(bool)> block;
    };
    void runSearch(const Request& request);
    void clearLists();
    void clickTableView();
    void doubleClickTableView();
    void singleClick();
    // The section and position of a result row; false for headers and rows outside.
    bool locate(int row, Section& section, int& position) const;
    void openHistoryEntry(const MTSearchHit& hit);

    GlobalSearchSources m_sources;
    GKSearchViewControllerDelegate* m_delegate = nullptr;
    QListWidget* m_table;
    QLabel* m_emptyImage;
    QLabel* m_emptyLabel;
    QPointer<ShowMoreListBase> m_listVC;
    QString m_keyString;
    QList<MTUserEntityPtr> m_friends;
    QList<MTUserEntityPtr> m_workers;
    QList<MTGroupEntityPtr> m_groups;
    QList<MTSearchHit> m_history;
    QList<MTSessionEntityPtr> m_notices;
    std::array<qint64, SectionCount> m_shown{};
    std::optional<Request> m_searchDic;
    QList<std::shared_ptr<Timer>> m_pending;
    std::unique_ptr<Timer> m_clickTimer;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
