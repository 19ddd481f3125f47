#pragma once

#include "webapps/IntranetRules.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

class QWebEngineView;

namespace velune {

class MTMessageEntity;
class GKIntranetContentViewController;

// The pane's page: new windows load in place, alerts show nothing, and the "veluneexternal"
// bridge answers page scripts synchronously (through the prompt channel), for pages of the
// maker's configured hosts only.
class IntranetWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    IntranetWebPage(QWebEngineProfile* profile, GKIntranetContentViewController* pane);

    // The bridge's one entry: method name and argument from a page of origin; the answer,
    // or nullopt for no value.
    std::optional<QString> bridgeCall(const QUrl& origin, const QString& method, const QJsonValue& argument);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    GKIntranetContentViewController* m_pane;
};

// The web page of a service account inside the chat area: the approval assistant, the OA
// notices and the web applications other service accounts point to, signed on through the
// user centre, with the company switch on company-scoped pages. Made anew for every page.
class GKIntranetContentViewController : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString sessionID;
        QString appUrl;
        QString title; // the service account's name
        bool isOAWeb = false;
        bool isSsoLogin = false;
        bool isDiffGroup = false;
    };
    explicit GKIntranetContentViewController(const Options& options, QWidget* parent = nullptr);
    ~GKIntranetContentViewController() override;

    // Opens links outside the client (tests watch instead).
    static void setUrlOpener(std::function<void(const QUrl&)> opener);

    // ---- actions ----
    void back();
    void forward();
    void refresh();
    void mainWebView();
    void handlePopBtn(int index);

    // ---- the algorithms ----
    void loadPage();
    void reqWebUrl(const QString& address);
    void loadSLoginWithAppurl();
    void loadSLoginWithUrl(const QString& url, bool isOA);
    void refreshRequest();
    void refreshCompanyButton();
    void p_receiveMessageNotification(const std::shared_ptr<MTMessageEntity>& message);
    void OpenUrl(const QString& link);

    // ---- state ----
    QString sessionID() const { return m_options.sessionID; }
    QString appUrl() const { return m_appUrl; }
    bool isOAWeb() const { return m_options.isOAWeb; }
    qint64 selectIndex() const { return m_selectIndex; }
    // A sign-on waits or runs, or the page is still loading.
    bool isBusy() const;
    const QVariantList& companyList() const { return m_companyList; }
    QWebEngineView* webView() const { return m_webView; }
    QComboBox* companyButton() const { return m_companyButton; }
    QLabel* titleLable() const { return m_titleLable; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QToolButton* backButton() const { return m_backButton; }
    QToolButton* forwardButton() const { return m_forwardButton; }
    // The last address handed to the main frame.
    QString lastLoadedUrl() const { return m_lastLoaded; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class IntranetWebPage;
    void buildView();
    void updateHistoryButtons();
    intranet::Identity identity() const;
    void alert(const QString& text);
    void openOutside(const QString& address);
    void signOnFailed(const QString& description);

    Options m_options;
    QString m_appUrl;
    qint64 m_selectIndex = 0;
    QVariantList m_companyList;
    QString m_lastLoaded;
    QWebEngineView* m_webView = nullptr;
    IntranetWebPage* m_page = nullptr;
    QLabel* m_titleLable = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_iconImageView = nullptr;
    QWidget* m_progressIndicator = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QComboBox* m_companyButton = nullptr;
    // A sign-on asked for while the previous one still holds the address runs once it is free.
    static constexpr int kSignOnRetryMs = 100;
    bool m_signOnWaiting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
