#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velune {

// Why a key-store exchange or a sign-on gave no result.
struct SignOnError {
    QString domain;
    int code = 0;
    QString description;
};

// The key-store exchange before a single sign-on: a fresh device GUID goes to the key store
// encrypted, and the service key that belongs to it comes back encrypted under the same
// cipher key. The last service key and GUID are kept (in memory only). Main thread.
class VLParrinKeystore {
public:
    // (service key, GUID, no error) or (empty, empty, error): exactly one of the two. The GUID
    // is the one this exchange sent.
    using Completion = std::function<void(const QString& sskey, const QString& guid, std::optional<SignOnError> error)>;

    static VLParrinKeystore& shareInstance();

    void getParrinKey(Completion completion);
    // Makes a new GUID, keeps it in vlGuid and returns the request text.
    QString encryptGuid();
    static QString getGuid();
    // The scramble mask over every byte, in place.
    static QByteArray& encodeHexData(QByteArray& data);

    // The request text for a GUID (what encryptGuid sends); a null string when it cannot be built.
    static QString requestForGuid(const QString& guid);
    // The service key inside a successful reply's "data"; nullopt when it does not decrypt,
    // is not a JSON object or has no "sskey".
    static std::optional<QString> serviceKeyFromData(const QString& data);

    QString sskey;
    QString vlGuid;

    static constexpr const char* kSwapPath = "secret/v1/swap";

private:
    VLParrinKeystore() = default;
};

} // namespace velune
