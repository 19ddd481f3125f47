/*
 * Keeps the list of registered modules, routes calls to them by id and writes their data to a JSON
 * archive. The registry and its data manager share one list, so the archive covers whatever is
 * registered at that moment. GKLogic puts the registry and the task queue behind one instance, and
 * its shutdown ends the tasks before the modules.
 */
#include "core/legacy/GKModuleManager.h"

#include "core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace velune {

QString GKModuleDataManager::getDataPath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("RumbelModuleData"));
}

bool GKModuleDataManager::archive() const
{
    QJsonObject records;
    // Modules that are not GKArchivable are skipped. Keys are decimal, so id 0x4002 is stored as
    // "16386"; when two modules share an id, the later record replaces the earlier.
    for (const auto& module : *m_modules)
        if (const auto* archivable = dynamic_cast<const GKArchivable*>(module.get()))
            records.insert(QString::number(module->moduleId()), archivable->encodeWithCoder());
    const QByteArray bytes = QJsonDocument(records).toJson(QJsonDocument::Compact);
    QSaveFile file(getDataPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool GKModuleDataManager::unArchive() const
{
    QFile file(getDataPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Malformed JSON parses to a null document, which the object test below turns into false.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject records = doc.object();
    for (const auto& module : *m_modules)
        if (dynamic_cast<const GKArchivable*>(module.get()))
            (void)records.value(QString::number(module->moduleId())); // read back; nobody takes it
    return true;
}

GKModuleManager::GKModuleManager() : m_modules(std::make_shared<GKModuleList>()), m_dataManager(m_modules) {}

bool GKModuleManager::registerModule(const std::shared_ptr<GKModule>& module)
{
    if (!module)
        return false;
    // Listed before the hook runs, so onLoadModule can already find the module by its id.
    m_modules->push_back(module);
    module->onLoadModule();
    return true;
}

bool GKModuleManager::unRegisterModule(const std::shared_ptr<GKModule>& module)
{
    if (!module)
        return false;
    module->onUnloadModule();
    // Drops every entry of this module, including repeated registrations, after its unload hook
    // has run.
    m_modules->erase(std::remove(m_modules->begin(), m_modules->end(), module), m_modules->end());
    return true;
}

// With a shared id, the module registered first wins; an unknown id gives null, and the forwarding
// methods below then do nothing.
std::shared_ptr<GKModule> GKModuleManager::queryModuleByID(quint16 moduleId) const
{
    const auto it = std::find_if(m_modules->begin(), m_modules->end(),
                                 [moduleId](const auto& module) { return module->moduleId() == moduleId; });
    return it == m_modules->end() ? nullptr : *it;
}

void GKModuleManager::addObserver(quint16 moduleId, const QString& name, QObject* observer, GKModule::Handler handler)
{
    if (auto module = queryModuleByID(moduleId))
        module->addObserver(name, observer, std::move(handler));
}

void GKModuleManager::uiAsyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo)
{
    if (auto module = queryModuleByID(moduleId))
        module->uiAsyncNotify(name, userInfo);
}

void GKModuleManager::uisyncNotify(quint16 moduleId, const QString& name, const QVariantMap& userInfo)
{
    if (auto module = queryModuleByID(moduleId))
        module->uiSyncNotify(name, userInfo);
}

void GKModuleManager::notify(quint16 moduleId, const QString& name, const QVariantMap& userInfo)
{
    if (auto module = queryModuleByID(moduleId))
        module->notify(name, userInfo);
}

bool GKModuleManager::archive()
{
    return m_dataManager.archive();
}

bool GKModuleManager::startup()
{
    return m_dataManager.unArchive();
}

void GKModuleManager::shutdown()
{
    // Records are taken while the modules are still loaded; a failed write does not stop the
    // unloading.
    archive();
    unRegisterAllModules();
}

void GKModuleManager::unRegisterAllModules()
{
    // Iterating over a copy keeps the loop valid, and the modules alive, if a hook changes the
    // registry.
    const GKModuleList snapshot = *m_modules;
    for (const auto& module : snapshot)
        module->onUnloadModule();
}

GKLogic& GKLogic::instance()
{
    static GKLogic logic;
    return logic;
}

bool GKLogic::startup()
{
    // The result is ignored, so a missing archive, as on a first run, does not make startup fail.
    m_modules.startup();
    return true;
}

void GKLogic::shutdown()
{
    m_tasks.shutdown();
    m_modules.shutdown();
}

} // namespace velune
