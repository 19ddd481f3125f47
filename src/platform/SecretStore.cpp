#include "platform/SecretStore.h"

// glib names struct members "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace velune {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<SecretStoreBackend> g_backend;

QString memoryKey(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

const SecretSchema* schema()
{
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
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = secret.toUtf8();
    const QByteArray label = "Velune " + s;
    GError* error = nullptr;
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
    if (!value)
        return std::nullopt;
    QString result = QString::fromUtf8(value);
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
    return ok;
}

SecretStoreBackend& SecretStore::backend()
{
    std::lock_guard lock(g_backendMutex);
    if (!g_backend)
        g_backend = std::make_shared<LibsecretSecretStoreBackend>();
    return *g_backend;
}

void SecretStore::setBackend(std::shared_ptr<SecretStoreBackend> backend)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

} // namespace velune
