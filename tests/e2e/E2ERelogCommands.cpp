// Commands of the sign-in-again family: the login window's state with its open sheets, a
// keyring, and a first IM host that stops answering for this client alone.

#include "E2ERemote.h"

#include "core/DeploymentSettings.h"
#include "platform/SecretStore.h"
#include "shell/GKAppDelegate.h"
#include "shell/VLLoginWindowC.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QTcpServer>

namespace {

using namespace velune;

const bool loginWindowRegistered = e2e::addCommand(QStringLiteral("loginWindow"), [](const QJsonObject& r) {
    auto* w = e2e::delegate().loginWC();
    QJsonArray sheets;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        sheets.append(box->text() + QLatin1Char('\n') + box->informativeText());
        // Answered, as the user would, so the next sign-in is not behind it.
        if (r.value(QStringLiteral("dismiss")).toBool())
            box->done(0);
    }
    e2e::answer(r, {{"shown", w && w->window()->isVisible() && e2e::delegate().showWindow() == w->window()},
                    {"loggingIn", w && w->isLoggingIn()},
                    {"sheets", sheets}});
});

// A keyring kept in memory, as a desktop with a secret service has one: remembered passwords
// can be stored from now on.
const bool keyringRegistered = e2e::addCommand(QStringLiteral("memoryKeyring"), [](const QJsonObject& r) {
    SecretStore::setBackend(std::make_shared<MemorySecretStoreBackend>());
    e2e::answer(r, {});
});

// Points this client's first IM host at a loopback port where nothing listens.
const bool primaryDownRegistered = e2e::addCommand(QStringLiteral("imPrimaryDown"), [](const QJsonObject& r) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    auto& settings = DeploymentSettings::instance();
    QFile file(settings.sourcePath());
    QJsonObject all = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    if (all.isEmpty())
        return e2e::fail(r, QStringLiteral("no deployment file"));
    QJsonObject im = all.value(QStringLiteral("im")).toObject();
    im.insert(QStringLiteral("primaryHost"), QStringLiteral("127.0.0.1"));
    im.insert(QStringLiteral("primaryPort"), port);
    all.insert(QStringLiteral("im"), im);
    settings.setValues(all);
    e2e::answer(r, {{"port", port}});
});

} // namespace
