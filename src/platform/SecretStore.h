#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace velune {

// The system keychain: small secrets (tokens, remembered passwords) by service and account.
// The default backend is the desktop's Secret Service (libsecret); tests install the
// in-memory one.
class SecretStoreBackend {
public:
    virtual ~SecretStoreBackend() = default;
    virtual bool store(const QString& service, const QString& account, const QString& secret) = 0;
    virtual std::optional<QString> lookup(const QString& service, const QString& account) = 0;
    virtual bool remove(const QString& service, const QString& account) = 0;
};

class MemorySecretStoreBackend : public SecretStoreBackend {
public:
    bool store(const QString& service, const QString& account, const QString& secret) override;
    std::optional<QString> lookup(const QString& service, const QString& account) override;
    bool remove(const QString& service, const QString& account) override;
    int count() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
};

class LibsecretSecretStoreBackend : public SecretStoreBackend {
public:
    bool store(const QString& service, const QString& account, const QString& secret) override;
    std::optional<QString> lookup(const QString& service, const QString& account) override;
    bool remove(const QString& service, const QString& account) override;
};

class SecretStore {
public:
    static SecretStoreBackend& backend();
    // Replaces the backend (tests); nullptr restores the libsecret one.
    static void setBackend(std::shared_ptr<SecretStoreBackend> backend);
};

} // namespace velune
