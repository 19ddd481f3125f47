/*
 * Runs the keychain calls on one queue and carries their answers to the main queue. A SecretStore
 * call takes the current backend on the caller's thread, does the blocking work on the queue, and
 * lets answer() post the callback together with a guard on its context. The backend, libsecret
 * unless another was set, is shared under a mutex and created on first use.
 */
#include "platform/SecretStore.h"

#include "core/DispatchQueue.h"
#include "core/MainQueue.h"

#include <QPointer>

// glib names struct members "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace velune {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<SecretStoreBackend> g_backend;

QString memoryKey(const QString& service, const QString& account)
{
    // The null character keeps the two parts apart: joined plainly, "ab" with "c" and "a" with
    // "bc" would both give "abc".
    return service + QChar(0) + account;
}

const SecretSchema* schema()
{
    // SECRET_SCHEMA_NONE makes libsecret match the schema name as well, so renaming it would hide
    // the secrets already stored. The entry with the null name ends the attribute list.
    static const SecretSchema s = {
        "org.velune.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

} // namespace

bool MemorySecretStoreBackend::store(const QString& service, const QString& account, const QString& secret)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier secret of the same pair.
    m_items.insert(memoryKey(service, account), secret);
    return true;
}

std::optional<QString> MemorySecretStoreBackend::lookup(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.constFind(memoryKey(service, account));
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecretStoreBackend::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    return m_items.remove(memoryKey(service, account)) > 0;
}

int MemorySecretStoreBackend::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

bool LibsecretSecretStoreBackend::store(const QString& service, const QString& account, const QString& secret)
{
    // The UTF-8 copies have names so that the constData() pointers stay valid for the whole call.
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = secret.toUtf8();
    const QByteArray label = "Velune " + s;
    GError* error = nullptr;
    // The attribute names must be those of schema(), and the last nullptr ends the variadic list.
    // An item with the same attributes is updated, not doubled.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   v.constData(), nullptr, &error, "service", s.constData(),
                                                   "account", a.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

std::optional<QString> LibsecretSecretStoreBackend::lookup(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                               a.constData(), nullptr);
    if (error)
        g_error_free(error);
    // Null stands for a failed call as well as for no match, so the caller sees nullopt for both.
    if (!value)
        return std::nullopt;
    QString result = QString::fromUtf8(value);
    // The text has been copied into result; libsecret's own free wipes the memory before releasing
    // it.
    secret_password_free(value);
    return result;
}

bool LibsecretSecretStoreBackend::remove(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    const gboolean ok = secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                                   a.constData(), nullptr);
    if (error)
        g_error_free(error);
    // False also when no item matched, not just on an error.
    return ok;
}

namespace {

std::shared_ptr<SecretStoreBackend> currentBackend()
{
    std::lock_guard lock(g_backendMutex);
    if (!g_backend)
        g_backend = std::make_shared<LibsecretSecretStoreBackend>();
    // The copy is made under the lock and keeps the backend alive for a queued call even if
    // setBackend replaces it meanwhile.
    return g_backend;
}

DispatchQueue& calls()
{
    static DispatchQueue queue(QStringLiteral("secret store"));
    return queue;
}

} // namespace

namespace {

// The answer goes to the main queue with the guard, which only the main thread reads.
void answer(QPointer<QObject> context, std::function<void()> fn)
{
    MainQueue::async([context = std::move(context), fn = std::move(fn)] {
        // Context objects live on the main thread, so the object cannot vanish between this test
        // and fn().
        if (context)
            fn();
    });
}

} // namespace

void SecretStore::lookup(const QString& service, const QString& account, QObject* context,
                         std::function<void(const std::optional<QString>&)> done)
{
    calls().async([backend = currentBackend(), service, account, context = QPointer<QObject>(context),
                   done = std::move(done)]() mutable {
        auto found = backend->lookup(service, account);
        answer(std::move(context), [done = std::move(done), found = std::move(found)] { done(found); });
    });
}

void SecretStore::store(const QString& service, const QString& account, const QString& secret, QObject* context,
                        std::function<void(bool)> done)
{
    calls().async([backend = currentBackend(), service, account, secret, context = QPointer<QObject>(context),
                   done = std::move(done)]() mutable {
        const bool kept = backend->store(service, account, secret);
        // A done callback needs a live context: with the default null one, answer() drops it.
        if (done)
            answer(std::move(context), [done = std::move(done), kept] { done(kept); });
    });
}

void SecretStore::remove(const QString& service, const QString& account)
{
    calls().async([backend = currentBackend(), service, account] { backend->remove(service, account); });
}

void SecretStore::afterCalls(QObject* context, std::function<void()> fn)
{
    // An empty job: it is queued behind the earlier calls, so its answer is posted after theirs.
    calls().async([context = QPointer<QObject>(context), fn = std::move(fn)]() mutable {
        answer(std::move(context), std::move(fn));
    });
}

void SecretStore::waitForCalls(MainThreadWait::Site caller)
{
    // Waits for the queue only; answers already posted to the main queue may still be pending.
    calls().sync([] {}, caller);
}

void SecretStore::setBackend(std::shared_ptr<SecretStoreBackend> backend)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

} // namespace velune
