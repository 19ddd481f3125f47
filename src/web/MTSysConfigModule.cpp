/*
 * Keeps named configuration items in a hash in front of a database store, so that reads are
 * answered from memory while writes are handed to the store without waiting. The instance sits in
 * a resettable pointer: removing it discards the items, and the next access builds an empty one
 * that has to be loaded again. The choice of store lives outside the instance and therefore
 * outlasts such a removal.
 */
#include "web/MTSysConfigModule.h"

#include "db/MTDatabaseUtil.h"

namespace velune {

namespace {

std::unique_ptr<MTSysConfigModule>& shared()
{
    static std::unique_ptr<MTSysConfigModule> instance;
    return instance;
}

MTDatabaseUtil* g_store = nullptr;

} // namespace

MTSysConfigModule& MTSysConfigModule::shareInstance()
{
    auto& instance = shared();
    if (!instance)
        instance.reset(new MTSysConfigModule());
    return *instance;
}

void MTSysConfigModule::removeSysConfig()
{
    shared().reset();
}

void MTSysConfigModule::setStore(MTDatabaseUtil* store)
{
    g_store = store;
}

MTDatabaseUtil& MTSysConfigModule::store() const
{
    return g_store ? *g_store : MTDatabaseUtil::instance();
}

void MTSysConfigModule::getSysConfigFromLocal(std::function<void()> loaded)
{
    store().querySysConfigInBackground(
        [this, alive = std::weak_ptr<const bool>(m_alive), loaded = std::move(loaded)](const QList<MTSysConfigEntityPtr>& items) {
            // The callback holds a bare this, so the flag has to be tested before any member is
            // touched; it dies with the instance.
            if (!alive.lock())
                return;
            // Only missing names are filled, so of two rows with the same name the first stays,
            // whereas addMaintainSysConfigEntities lets the last one win.
            for (const auto& item : items)
                if (item && !m_sysConfig.contains(item->sysConfigName()))
                    m_sysConfig.insert(item->sysConfigName(), item);
            if (loaded)
                loaded();
        });
}

void MTSysConfigModule::addMaintainSysConfigEntities(const QList<MTSysConfigEntityPtr>& items)
{
    for (const auto& item : items)
        if (item)
            m_sysConfig.insert(item->sysConfigName(), item);
}

MTSysConfigEntityPtr MTSysConfigModule::getSysConfigEntity(const QString& name) const
{
    return m_sysConfig.value(name);
}

void MTSysConfigModule::addSysConfigEntitiesToDBAndMaintainWithsysConfigName(const QString& name, const QString& value)
{
    // Written without waiting: what reads the table later is queued behind the write.
    addSysConfigInBackground(name, value);
}

void MTSysConfigModule::addSysConfigInBackground(const QString& name, const QString& value)
{
    auto item = MTSysConfigEntity::initWithsysConfigName(name, value);
    store().insertSysConfigInBackground(item);
    // Replaces the pointer, not the old item's value: a caller still holding the earlier item
    // keeps the earlier value.
    m_sysConfig.insert(name, item);
}

void MTSysConfigModule::updateSysConfigValueWithSysConfigName(const MTSysConfigEntityPtr& item)
{
    if (item)
        store().updateSysConfigInBackground(item);
}

} // namespace velune
