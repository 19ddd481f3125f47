#pragma once

#include <QVariantList>
#include <QWidget>

#include <memory>

class QWebEngineView;

namespace velune {

// The mail pane: signs the user on to the web mail of the first mail account the back end
// keeps for them. The provider's login page is found by the account's IMAP host, loaded, and
// its two fields filled once by script when the page of that provider's host has loaded.
class GKMailContentViewController : public QWidget {
    Q_OBJECT
public:
    explicit GKMailContentViewController(QWidget* parent = nullptr);

    void loadFindMailData();
    void mailUrlWithMailArray(const QVariantList& accounts);
    void reqWebUrl(const QString& address);

    bool isLoginMail() const { return m_isLoginMail; }
    QWebEngineView* mailWebView() const { return m_webView; }
    int fillCount() const { return m_fills; }

private:
    void pageLoaded(bool ok);

    QWebEngineView* m_webView = nullptr;
    bool m_isLoginMail = false;
    QString m_loginOrigin;
    int m_fills = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
