#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

namespace velune {

class Timer;
class WebTask;

// The QR side of the login window without its widgets: the code request, the status polling
// every 3.0 s on Clock, and what the panel shows for each status. The window draws the code
// of qrText() and follows changed(); a confirmed code hands the whole status reply to
// confirmed().
//
// Only the current code's replies count: a status reply for a code that was replaced, and a
// code reply of an earlier request, are dropped; a code is confirmed at most once.
class QrCodeLogin : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;

    // What the panel shows.
    struct View {
        QString statusText;
        bool scannedMarkShown = false;
        bool placeholderShown = false; // the code replaced by "loginIconQRDefault"
        bool refreshShown = false;
    };

    QrCodeLogin();
    ~QrCodeLogin() override;

    // The code request (the panel opens, the refresh button, status 3).
    void loadQRInfo();
    // One status request for the current code; nothing without one.
    void loadQRStatus();
    // The panel is left: polling stops; replies in flight are still handled.
    void stopPolling();

    QString qrId() const { return m_qrId; }
    // The text of the code: the public site's address, "app/index.html?/L/" and the id.
    QString qrText() const { return m_qrText; }
    const View& view() const { return m_view; }
    bool isPolling() const;
    bool canShowError() const { return m_canShowError; }
    // The form face resets the status text.
    void resetStatusText();

    // The public site that starts the code's text (deployment "login.siteUrl").
    static QString siteBaseUrl();

signals:
    void changed();
    // A new code to draw.
    void codeChanged(const QString& text);
    void error(const QString& text);
    // Status 2: the whole status reply, with the user's record under "user".
    void confirmed(const QJsonObject& reply);

private:
    void updateQRView(qint64 status, const QJsonObject& reply);
    void startPolling();

    QString m_qrId;
    QString m_qrText;
    QString m_confirmedId;
    View m_view;
    bool m_canShowError = false;
    quint64 m_codeRequest = 0;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<WebTask> m_codeTask;
};

} // namespace velune
