/*
 * Puts fixture values in place of one settings section while a test runs, and supplies the crypto
 * fixture values and a hex helper for the tests.
 */
#pragma once

#include "core/DeploymentSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune::test {

// Replaces one top-level section of the deployment settings for a test's lifetime with
// fixture values, so tests never depend on the shipped secrets.
class ScopedDeploymentSection {
public:
    ScopedDeploymentSection(const QString& section, const QJsonObject& values)
    {
        // The base is the resource file, not the current settings, so with two nested objects the
        // outer one's section is lost once the inner one is built.
        QFile file(QStringLiteral(":/velune/deployment.json"));
        QJsonObject all;
        if (file.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(file.readAll()).object();
        all.insert(section, values);
        DeploymentSettings::instance().setValues(all);
    }
    ~ScopedDeploymentSection() { DeploymentSettings::instance().load(); }
    // A copy's destructor would reload the settings while the original is still meant to hold its
    // fixture.
    ScopedDeploymentSection(const ScopedDeploymentSection&) = delete;
    ScopedDeploymentSection& operator=(const ScopedDeploymentSection&) = delete;
};

inline QJsonObject fixtureCryptoSection()
{
    // The IVs and the billing key are 16 bytes, the message key 32 and the salt 36, the same sizes
    // the shipped values are tested for.
    return QJsonObject{
        {"aesIv", "fixture-iv-one.."},
        {"aesIvUserCenter", "fixture-iv-two.."},
        {"billingKey", "FixtureBillKey16"},
        {"billingScrambleTable",
         QJsonArray{"abcdefghij", "bcdefghijk", "cdefghijkl", "defghijklm", "efghijklmn", "fghijklmno",
                    "ghijklmnop", "hijklmnopq", "ijklmnopqr", "jklmnopqrs"}},
        {"messageKey", "fixture-message-key-32-bytes-abc"},
        {"requestSalt", "fixture-request-signing-salt-36chars"},
    };
}

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace velune::test
