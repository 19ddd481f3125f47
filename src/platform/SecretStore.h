#pragma once

#include "core/MainThreadWait.h"

#include <QHash>
#include <QString>

#include <functional>

#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace velune {

// The system keychain: small secrets (tokens, remembered passwords) by service and account.
// The default backend is the desktop's Secret Service (libsecret); tests install the
// in-memory one. A backend's calls may block; SecretStore runs them off the GUI thread.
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
    // The calls run one at a time, in call order, on the store's own thread: a keyring may take
    // seconds to answer (D-Bus starting it, an unlock prompt), and the GUI thread never waits
    // for it. An answer runs on the main thread, after the answers of earlier calls; it is
    // dropped when context (an object of the main thread) is gone by then. A call keeps the
    // backend it was made with.
    static void lookup(const QString& service, const QString& account, QObject* context,
                       std::function<void(const std::optional<QString>&)> done);
    // done, when given, hears whether the secret was kept.
    static void store(const QString& service, const QString& account, const QString& secret,
                      QObject* context = nullptr, std::function<void(bool)> done = {});
    static void remove(const QString& service, const QString& account);
    // Runs fn on the main thread once every call made so far has answered.
    static void afterCalls(QObject* context, std::function<void()> fn);
    // Blocks until every call made so far has run on the store's thread (tests; never the GUI).
    static void waitForCalls(MainThreadWait::Site caller = MainThreadWait::Site::current());

    // Replaces the backend (tests); nullptr restores the libsecret one.
    static void setBackend(std::shared_ptr<SecretStoreBackend> backend);
};

} // namespace velune
