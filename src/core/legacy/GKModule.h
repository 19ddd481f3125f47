#pragma once

#include "core/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velune {

// A module of the earlier framework: a 16-bit id and the observers it registered, so that
// unloading takes them all down again.
class GKModule : public QObject {
    Q_OBJECT
public:
    using Handler = NotificationCenter::Handler;

    GKModule() = default;
    explicit GKModule(quint16 moduleId) { initModule(moduleId); }

    void initModule(quint16 moduleId);
    virtual void onLoadModule() {}
    // Removes every cached observer from the default centre; the cache itself stays.
    virtual void onUnloadModule();

    void cacheObserver(const QString& name, QObject* observer);
    // Replaces any earlier registration of observer for name.
    void addObserver(const QString& name, QObject* observer, Handler handler);

    // The module is the sender; a "notification_sid" in userInfo is the session id.
    void uiAsyncNotify(const QString& name, const QVariantMap& userInfo = {}); // main thread, no waiting
    void uiSyncNotify(const QString& name, const QVariantMap& userInfo = {});  // main thread, waits
    void notify(const QString& name, const QVariantMap& userInfo = {});        // calling thread, at once

    quint16 moduleId() const { return m_moduleId; }
    std::vector<QObject*> cachedObservers(const QString& name) const;

private:
    Notification makeNotification(const QString& name, const QVariantMap& userInfo);

    quint16 m_moduleId = 0;
    std::map<QString, std::vector<QPointer<QObject>>> m_observerCache;
};

// A module that would take raw TCP data; the hook does nothing.
class GKTcpModule : public GKModule {
    Q_OBJECT
public:
    using GKModule::GKModule;
    virtual void onHandleTcpData(quint16 id, const QByteArray& data);
};

class GKCommonModule : public GKModule {
    Q_OBJECT
public:
    static constexpr quint16 kModuleId = 0x4002;
    GKCommonModule() : GKModule(kModuleId) {}
};

// Shows the main window through a controller made on first use.
class GKMainModule : public GKModule {
    Q_OBJECT
public:
    static constexpr quint16 kModuleId = 7;
    // The main window's controller as this module sees it.
    class WindowController {
    public:
        virtual ~WindowController() = default;
        virtual void showWindowInFrontIfAllowed(bool allowed) = 0;
    };
    using ControllerFactory = std::function<std::shared_ptr<WindowController>()>;

    explicit GKMainModule(ControllerFactory factory = {}) : GKModule(kModuleId), m_factory(std::move(factory)) {}
    void showMainWindow();
    std::shared_ptr<WindowController> mainWindowController() const { return m_controller; }

private:
    ControllerFactory m_factory;
    std::shared_ptr<WindowController> m_controller;
};

} // namespace velune
