#pragma once

#include "msgview/history/HistoryHitRow.h"
#include "search/GKSearchViewController.h"

class QLabel;

namespace velune {

// One hit of one chat: the text around the first match on one line.
class VLChatHistoryShowMoreLisCell : public HistoryHitRow {
    Q_OBJECT
public:
    static constexpr double kCutLimit = 125;
    static constexpr double kCutTail = 80;
    explicit VLChatHistoryShowMoreLisCell(QWidget* parent = nullptr);
    void setMessage(const MTMessageEntityPtr& message, const QString& key);
};

// All hits of one chat, shown over the global results when its row holds more than one; a hit
// opens the history window there. It talks to its host through notifications only.
class VLChatHistoryShowMoreListVC : public ShowMoreListBase {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    VLChatHistoryShowMoreListVC(const MTSessionEntityPtr& session, const QString& searchKey, QWidget* parent = nullptr);
    ~VLChatHistoryShowMoreListVC() override;

    QListWidget* tableView() const override { return m_table; }
    void p_clickTheTableView() override;
    void clickGoBack();
    QLabel* titleTF() const { return m_title; }
    const QList<MTMessageEntityPtr>& searchResult() const { return m_searchResult; }

private:
    void handleTitle();
    void searchByName(const QString& name);
    void askTempUserName();
    void showTitle();

    MTSessionEntityPtr m_session;
    QString m_searchKey;
    QString m_name;
    bool m_searched = false;
    QList<MTMessageEntityPtr> m_searchResult;
    QLabel* m_title;
    QListWidget* m_table;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
