#pragma once

#include "model/SmallRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velune {

class MTDatabaseUtil;
using MTSysConfigEntityPtr = std::shared_ptr<MTSysConfigEntity>;

// The per-user markers of incremental fetches (mostly times of the last fetch), by name, in
// memory and in the user's SysConfig table. Main thread only.
class MTSysConfigModule {
public:
    // The shared cache; a new, empty one when none exists (after removeSysConfig).
    static MTSysConfigModule& shareInstance();
    // Drops the shared cache, so the next user starts empty.
    static void removeSysConfig();
    // The store the shared cache writes to; nullptr restores the shared store (tests).
    static void setStore(MTDatabaseUtil* store);

    // Adds every row of the user's SysConfig table to the cache, read on the store's queue;
    // loaded follows on the main thread once the cache has them. A name given a value here
    // meanwhile keeps it: the row read is older.
    void getSysConfigFromLocal(std::function<void()> loaded);
    // Each item replaces the cached one of its name, in list order.
    void addMaintainSysConfigEntities(const QList<MTSysConfigEntityPtr>& items);
    // The cached item (callers may change its value in place), or nullptr.
    MTSysConfigEntityPtr getSysConfigEntity(const QString& name) const;
    // Inserts or replaces the row, then caches a new item under the name.
    void addSysConfigEntitiesToDBAndMaintainWithsysConfigName(const QString& name, const QString& value);
    // The same without waiting for the store (a long write may be under way there); the value
    // is read from here at once and reaches the file after what the store was given before.
    void addSysConfigInBackground(const QString& name, const QString& value);
    // Writes the item's value to the row of its name without waiting; the cache is not touched.
    void updateSysConfigValueWithSysConfigName(const MTSysConfigEntityPtr& item);

private:
    MTSysConfigModule() = default;
    MTDatabaseUtil& store() const;

    QHash<QString, MTSysConfigEntityPtr> m_sysConfig;
    // A load that ends after removeSysConfig fills nothing.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace velune
