/*
 * Forwards changes of the shared client state to one virtual method, with the property's name as
 * key. Each property is opted into by its own call, whose flag and connection handle the
 * destructor uses to undo it.
 */
#include "core/GKRootModule.h"

#include "core/GKClientState.h"

namespace velune {

GKRootModule::GKRootModule(QObject* parent) : QObject(parent) {}

GKRootModule::~GKRootModule()
{
    if (m_observerClientState)
        QObject::disconnect(m_userStateConnection);
    if (m_observerNetWorkState)
        QObject::disconnect(m_networkStateConnection);
    if (m_observerDataSate)
        QObject::disconnect(m_dataStateConnection);
}

void GKRootModule::registObserveClientState()
{
    // A second connection would deliver each change twice and overwrite the handle of the first.
    if (m_observerClientState)
        return;
    m_observerClientState = true;
    // Direct, so the override runs inside the setter's emit; the default type would queue the call
    // when the setter runs on a thread other than the module's.
    m_userStateConnection = connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this,
                                    [this](quint64 n, quint64 o) { observeValueForKeyPath(QStringLiteral("userState"), n, o); },
                                    Qt::DirectConnection);
}

void GKRootModule::registObserveNetWorkState()
{
    if (m_observerNetWorkState)
        return;
    m_observerNetWorkState = true;
    m_networkStateConnection = connect(&GKClientState::shareInstance(), &GKClientState::networkStateChanged, this,
                                       [this](quint64 n, quint64 o) { observeValueForKeyPath(QStringLiteral("networkState"), n, o); },
                                       Qt::DirectConnection);
}

void GKRootModule::registObserveDataReadyState()
{
    if (m_observerDataSate)
        return;
    m_observerDataSate = true;
    m_dataStateConnection = connect(&GKClientState::shareInstance(), &GKClientState::dataStateChanged, this,
                                    [this](quint64 n, quint64 o) { observeValueForKeyPath(QStringLiteral("dataState"), n, o); },
                                    Qt::DirectConnection);
}

void GKRootModule::registObserveUserOnlineState()
{
    m_observerUserOnlineState = true;
}

// Does nothing, so a subclass may register without overriding it.
void GKRootModule::observeValueForKeyPath(const QString&, const QVariant&, const QVariant&) {}

} // namespace velune
