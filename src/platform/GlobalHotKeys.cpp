/*
 * Forwards named hot keys to a replaceable backend and keeps no list of bindings itself, so a new
 * backend starts without the earlier ones.
 */
#include "platform/GlobalHotKeys.h"

namespace velune {

GlobalHotKeys& GlobalHotKeys::instance()
{
    static GlobalHotKeys keys;
    return keys;
}

void GlobalHotKeys::setBackend(std::unique_ptr<GlobalHotKeyBackend> backend)
{
    m_backend = std::move(backend);
}

bool GlobalHotKeys::bind(const QString& name, const QKeySequence& keys, std::function<void()> pressed)
{
    if (!m_backend)
        return false;
    // Releasing comes first, so a refused grab leaves the name without its old keys.
    m_backend->release(name);
    if (keys.isEmpty())
        return true;
    return m_backend->grab(name, keys, std::move(pressed));
}

void GlobalHotKeys::unbind(const QString& name)
{
    if (m_backend)
        m_backend->release(name);
}

} // namespace velune
