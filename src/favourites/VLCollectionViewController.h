#pragma once

#include "model/ModelServices.h"
#include "sessions/VLCollectDiffSync.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velune {

class VLChatWKWebView;

// The favourites page of the main window: the stored favourites drawn by the favourites page
// of the page set, a search over them as the user types (with the count of hits), a refresh
// button that syncs with the back end first, and an empty-state text. Every showing of the
// pane refreshes. Main thread only.
class VLCollectionViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWebTopList = 66;
    static constexpr int kWebTopSearch = 106;

    explicit VLCollectionViewController(QWidget* parent = nullptr);
    ~VLCollectionViewController() override;

    // A refresh as if the button was clicked; waits for the page when it is still loading.
    void beginRefresh();
    void clickToRefresh();
    void controlTextDidChange();
    void endSearch();
    void updateSearchCount(int count);
    // The count line's rich text: "找到 N 条相关记录" with N in orange.
    static QString searchCountHtml(int count);

    bool searchMode() const;
    int webTopConstraint() const { return m_webTop; }
    bool loading() const { return m_loading; }
    // Refreshes begun, for the ones who wait for one to end.
    int refreshesDone() const { return m_refreshesDone; }
    QLineEdit* searchF() const { return m_searchF; }
    QPushButton* refreshBtn() const { return m_refreshBtn; }
    QLabel* countTF() const { return m_countTF; }
    QLabel* noDataImg() const { return m_noDataImg; }
    VLChatWKWebView* wkWebView() const { return m_webView; }
    const QList<MTMessageEntityPtr>& datasResult() const { return m_datasResult; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutViews();
    void showLoading();
    void hideLoading();
    void requestCollectDiff();
    void loadCollectFirstPage();
    void notificationShowNoData();
    void showWeb(bool shown);
    void pageReady(bool ok);
    void reloadPage();

    QWidget* m_topLine;
    QLineEdit* m_searchF;
    QPushButton* m_refreshBtn;
    QLabel* m_countTF;
    QProgressBar* m_progressIndicator;
    QLabel* m_progressTF;
    QLabel* m_noDataImg;
    VLChatWKWebView* m_webView;

    VLCollectDiffSync m_sync;
    QList<MTMessageEntityPtr> m_datasResult;
    int m_webTop = kWebTopList;
    bool m_loading = false;
    bool m_pageReady = false;
    bool m_refreshWhenReady = false;
    bool m_pageFailed = false;
    QString m_pagePath;
    int m_refreshesDone = 0;
    // Tags each search, so hits of an older text never replace newer ones.
    quint64 m_searchGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
