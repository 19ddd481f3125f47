#pragma once

#include "web/GKHttpModule.h"
#include "web/VLParrinKeystore.h"

#include <QStringList>

#include <functional>

namespace velune {

// The web-application single sign-on of the web back-end client: the key-store exchange,
// then the tax-plate sign-on of the user centre, with the list of target addresses whose
// sign-on is in flight. Main thread; callbacks on the main queue.
class GKHttpModuleSignOn {
public:
    using SignOnFailure = std::function<void(const SignOnError& error)>;

    static GKHttpModuleSignOn& shareInstance();

    // Signs the user on for a target address. A call for an address whose sign-on runs (or
    // ended less than 0.2 s ago) does nothing; a refusal by the user centre shows its message
    // and calls neither callback.
    static void authLoginToJumpUrl(const QString& url, WebSuccess success, SignOnFailure failure);
    static WebTaskPtr getUserLoginInfoVeluneByTaxPlate(const QString& url, const QString& guid, const QString& ssKey,
                                                       WebSuccess success, WebFailure failure);
    // The "newEncryptData" text for the target, device identifier and service key.
    static QString newEncryptData(const QString& url, const QString& guid, const QString& ssKey,
                                  const QString& requestTime);
    // "yyyyMMddHHmmss" of the server-corrected time in Asia/Shanghai.
    static QString signOnRequestTime();
    // "2" for an address on the sister platform's domain, else "1".
    static QString signOnSource(const QString& url);

    bool isReqingWithUrl(const QString& url) const { return m_tempAuthLoginUrls.contains(url); }
    void addReqWithUrl(const QString& url) { m_tempAuthLoginUrls.append(url); }
    // Removes every occurrence 0.2 s later, on the main queue.
    void removeReqWithUrl(const QString& url);
    const QStringList& tempAuthLoginUrls() const { return m_tempAuthLoginUrls; }

    // What the sign-on shows: the progress over the main window and the refusal alert. The
    // client's wiring fills both.
    struct SignOnUi {
        std::function<void(bool shown)> progress;
        std::function<void(const QString& message)> refusal;
    };
    static void setSignOnUi(SignOnUi ui);

private:
    GKHttpModuleSignOn() = default;
    QStringList m_tempAuthLoginUrls;
};

} // namespace velune
