#pragma once

#include "core/legacy/GKModule.h"
#include "core/legacy/GKTask.h"

#include <QJsonValue>

#include <memory>
#include <mutex>
#include <vector>

namespace velune {

using GKModuleList = std::vector<std::shared_ptr<GKModule>>;

// A module whose data goes into the module archive.
class GKArchivable {
public:
    virtual ~GKArchivable() = default;
    virtual QJsonValue encodeWithCoder() const = 0;
};

// The module archive: one JSON file in the application folder, a record per archivable module
// under its decimal id.
class GKModuleDataManager {
public:
    explicit GKModuleDataManager(std::shared_ptr<GKModuleList> modules) : m_modules(std::move(modules)) {}
    static QString getDataPath();
    bool archive() const;
    // False when there is no archive or it is not one.
    bool unArchive() const;

private:
    std::shared_ptr<GKModuleList> m_modules;
};

// The registry: modules in registration order (a module registered twice is listed twice).
class GKModuleManager {
public:
    GKModuleManager();

    bool registerModule(const std::shared_ptr<GKModule>& module);
    bool unRegisterModule(const std::shared_ptr<GKModule>& module);
    std::shared_ptr<GKModule> queryModuleByID(quint16 moduleId) const;

    void addObserver(quint16 moduleId, const QString& name, QObject* observer, GKModule::Handler handler);
    void uiAsyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {});
    void uisyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {});
    void notify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {});

    bool archive();
    bool startup();
    void shutdown();
    // Unloads every module; they stay listed.
    void unRegisterAllModules();

    GKModuleList modules() const { return *m_modules; }

private:
    std::shared_ptr<GKModuleList> m_modules;
    GKModuleDataManager m_dataManager;
};

// The facade over the registry and the task queue.
class GKLogic {
public:
    static GKLogic& instance();
    GKLogic() = default;

    bool registerModule(const std::shared_ptr<GKModule>& module) { return m_modules.registerModule(module); }
    bool unRegisterModule(const std::shared_ptr<GKModule>& module) { return m_modules.unRegisterModule(module); }
    std::shared_ptr<GKModule> queryModuleByID(quint16 moduleId) const { return m_modules.queryModuleByID(moduleId); }
    void addObserver(quint16 moduleId, const QString& name, QObject* observer, GKModule::Handler handler)
    {
        m_modules.addObserver(moduleId, name, observer, std::move(handler));
    }
    void uiAsyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {})
    {
        m_modules.uiAsyncNotify(moduleId, name, userInfo);
    }
    void uisyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {})
    {
        m_modules.uisyncNotify(moduleId, name, userInfo);
    }
    void notify(quint16 moduleId, const QString& name, const QVariantMap& userInfo = {})
    {
        m_modules.notify(moduleId, name, userInfo);
    }
    bool archive() { return m_modules.archive(); }

    bool pushTask(std::shared_ptr<GKTaskProtocol> task, std::shared_ptr<GKTaskDelegate> delegate)
    {
        return m_tasks.pushTask(std::move(task), std::move(delegate));
    }
    bool pushTaskWithBlock(std::function<void()> block) { return m_tasks.pushTaskWithBlock(std::move(block)); }
    bool pushTaskWithTarget(QObject*, const char*) { return false; }

    bool startup();
    void shutdown();

    GKModuleManager& moduleManager() { return m_modules; }
    GKTaskManager& taskManager() { return m_tasks; }

private:
    GKModuleManager m_modules;
    GKTaskManager m_tasks;
};

} // namespace velune
