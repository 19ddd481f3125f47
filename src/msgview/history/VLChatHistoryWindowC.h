#pragma once

#include "model/ModelServices.h"
#include "msgview/history/HistoryHitRow.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QFontMetrics;
class QLabel;
class QListWidget;
class QPushButton;

namespace velune {

class GKSearchBaseView;
class VLChatWKWebView;
class VLChatWebModule;

// One hit of the history window's search: the whole text with the key marked.
class VLChatHistoryWindowSearchCell : public HistoryHitRow {
    Q_OBJECT
public:
    explicit VLChatHistoryWindowSearchCell(QWidget* parent = nullptr);
    void setMessage(const MTMessageEntityPtr& message, const QString& key);
};

// The chat history window: one session's stored messages on the history page, a search of
// that session on each edit with its hits and their count, a hit shown in place with a way
// back to the hits, and a button to the live chat. The main window keeps one; a new one is
// made after it closed. Main thread only.
class VLChatHistoryWindowC : public QWidget {
    Q_OBJECT
public:
    enum class View { History, Search, Located, Record };
    static inline const QString kRegistryKey = QStringLiteral("VLChatHistoryWindowC");
    static constexpr int kTopHistory = 42;
    static constexpr int kTopLocated = 98;

    explicit VLChatHistoryWindowC(QWidget* parent = nullptr);
    ~VLChatHistoryWindowC() override;

    // The main window's window, made when there is none.
    static VLChatHistoryWindowC& currentChatHistoryWindowC();
    static bool hasCurrent();
    // The two openers: the chat's history button (newest messages), and a search hit.
    static void showHistoryOfSession(const MTSessionEntityPtr& session);
    static void showHistoryAtMessage(const MTSessionEntityPtr& session, quint64 serverId);

    void setSession(const MTSessionEntityPtr& session) { m_session = session; }
    const MTSessionEntityPtr& session() const { return m_session; }
    void setLocationMsgServerId(quint64 id) { m_locationMsgServerId = id; }
    quint64 locationMsgServerId() const { return m_locationMsgServerId; }
    void setLookHistory(bool on) { m_lookHistory = on; }
    void setIsFromChatIcon(bool on) { m_isFromChatIcon = on; }

    void setWindowTitleFromSession();
    // The record arrangement: only the page, with a chat record's messages.
    void showMsgRecordByMsgs(const QList<MTMessageEntityPtr>& messages, const QVariantMap& msgJsonDic,
                             const std::shared_ptr<VLChatWebModule>& module);
    const QVariantMap& msgRecordDic() const { return m_msgRecordDic; }
    const QList<MTMessageEntityPtr>& msgRecords() const { return m_msgRecords; }
    void centreOnScreen();
    // Hands the located id and a fresh module to the page and shows the newest history again.
    void reUpdateDataToWebView();
    // The same, loading the history page afresh.
    void updateWebViewIsFromChatIcon(bool isFromChatIcon);
    void controlTextDidChange();
    void p_clickTheTableViewByMsg(const MTMessageEntityPtr& message);
    void clickBack();
    void clickComeInChatBtn();

    View view() const { return m_view; }
    const QList<MTMessageEntityPtr>& searchResult() const { return m_searchResult; }
    GKSearchBaseView* searchField() const { return m_searchField; }
    QLabel* countTF() const { return m_countTF; }
    QListWidget* tableView() const { return m_table; }
    QWidget* backBgV() const { return m_backBgV; }
    QPushButton* comeInChatBtn() const { return m_comeInChatBtn; }
    VLChatWKWebView* wkWebView() const { return m_webView; }
    int wkWebTop() const { return m_wkWebTop; }

signals:
    // The hits of a search are shown.
    void searched();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showView(View view);
    void layoutViews();
    void reloadTable();
    void refitTable();
    static int hitRowHeight(const MTMessageEntityPtr& hit, const QFontMetrics& metrics, int width);
    void askTempUserTitle();
    void pageReady(bool ok);

    MTSessionEntityPtr m_session;
    QVariantMap m_msgRecordDic;
    QList<MTMessageEntityPtr> m_msgRecords;
    quint64 m_locationMsgServerId = 0;
    bool m_lookHistory = false;
    bool m_isFromChatIcon = false;
    bool m_loadWhenReady = false;
    View m_view = View::History;
    int m_wkWebTop = kTopHistory;
    quint64 m_searchGeneration = 0;
    QList<MTMessageEntityPtr> m_searchResult;

    QWidget* m_searchBar;
    GKSearchBaseView* m_searchField;
    QPushButton* m_comeInChatBtn;
    QWidget* m_backBgV;
    QLabel* m_countTF;
    QListWidget* m_table;
    VLChatWKWebView* m_webView;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
