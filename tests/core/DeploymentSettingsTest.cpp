#include "core/DeploymentSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace deployment_settings_test {

using velune::DeploymentSettings;

// The places the settings may come from, each in a folder of its own under one temporary folder,
// with the environment pointed at them; the environment and the built-in values come back after.
class DeploymentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
            saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv("HOME", path(QStringLiteral("home")).toUtf8());
        qunsetenv("VELUNE_DEPLOYMENT_FILE");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config-home")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (path(QStringLiteral("site-a")) + u':' + path(QStringLiteral("site-b"))).toUtf8());
    }
    void TearDown() override
    {
        QDir::setCurrent(cwd);
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        DeploymentSettings::instance().load();
    }

    QString path(const QString& relative) const { return root.filePath(relative); }

    // velune/deployment.json in the folder, saying which it is.
    QString writeSettings(const QString& folder, const QByteArray& text = {})
    {
        const QString file = path(folder + QStringLiteral("/velune/deployment.json"));
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.isNull() ? QByteArray(R"({"site": {"name": ")" + folder.toUtf8() + R"("}})") : text);
        return file;
    }

    static QString loadedFrom()
    {
        auto& settings = DeploymentSettings::instance();
        EXPECT_TRUE(settings.load()) << settings.loadError().toStdString();
        return settings.string(QStringLiteral("site.name"), QStringLiteral("(built in)"));
    }

    static constexpr const char* kVariables[] = {"HOME", "VELUNE_DEPLOYMENT_FILE", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    QString cwd = QDir::currentPath();
    QTemporaryDir root;
};

// The named file, then the user's config folder, then the site folders in their order, then the
// copy built in: the first that exists is read whole.
TEST_F(DeploymentSettingsTest, TheFirstPlaceWithAFileWinsInTheXdgOrder)
{
    const QString named = writeSettings(QStringLiteral("named"));
    const struct {
        bool named, home, siteA, siteB;
        QString expected;
    } cases[] = {
        {true, true, true, true, QStringLiteral("named")},
        {false, true, true, true, QStringLiteral("config-home")},
        {false, false, true, true, QStringLiteral("site-a")},
        {false, false, false, true, QStringLiteral("site-b")},
        {false, false, false, false, QStringLiteral("(built in)")},
    };
    for (const auto& c : cases) {
        for (const auto& [folder, present] : {std::pair{QStringLiteral("config-home"), c.home},
                                              std::pair{QStringLiteral("site-a"), c.siteA},
                                              std::pair{QStringLiteral("site-b"), c.siteB}}) {
            QDir(path(folder)).removeRecursively();
            if (present)
                writeSettings(folder);
        }
        if (c.named)
            qputenv("VELUNE_DEPLOYMENT_FILE", named.toUtf8());
        else
            qunsetenv("VELUNE_DEPLOYMENT_FILE");
        EXPECT_EQ(loadedFrom(), c.expected);
    }
    // The built-in copy is the full one of the product.
    EXPECT_EQ(DeploymentSettings::instance().sourcePath(), DeploymentSettings::builtInPath());
    EXPECT_EQ(DeploymentSettings::instance().string(QStringLiteral("app.name")), QStringLiteral("Velune"));
}

// Unset or invalid variables fall back as the XDG rules say: ~/.config, then /etc/xdg; empty
// and relative entries of the list are not folders to look in.
TEST_F(DeploymentSettingsTest, UnsetAndRelativeXdgFoldersFallBackToTheDefaults)
{
    writeSettings(QStringLiteral("home/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(loadedFrom(), QStringLiteral("home/.config"));
    qputenv("XDG_CONFIG_HOME", "config-home");
    EXPECT_EQ(loadedFrom(), QStringLiteral("home/.config"));

    QDir(path(QStringLiteral("home"))).removeRecursively();
    writeSettings(QStringLiteral("site-b"));
    // A relative entry would name a folder under wherever the client was started.
    QDir::setCurrent(path(QString()));
    writeSettings(QStringLiteral("relative"));
    qputenv("XDG_CONFIG_DIRS", ("relative::" + path(QStringLiteral("site-b"))).toUtf8());
    EXPECT_EQ(loadedFrom(), QStringLiteral("site-b"));
}

// A file that is there but cannot be used is an error naming it; nothing of it, of another
// place or of the built-in copy is kept, so the client cannot start on half a configuration.
TEST_F(DeploymentSettingsTest, AFileThatCannotBeUsedIsAnErrorNamingItAndLeavesNoValues)
{
    writeSettings(QStringLiteral("site-b"));
    const struct {
        QByteArray text;
        const char* says;
    } cases[] = {
        {R"({"im": {"primaryHost": "chat.example.com",)" "\n" R"(  "primaryPort": 80 "x"}})", "line 2, column"},
        {R"({"im": {"primaryHost": "chat.example.com")", "line 1, column"},
        {"", "line 1, column"},
        {"[1, 2]", "no JSON object"},
        {"\"chat.example.com\"", "illegal value at line 1, column"},
    };
    for (const auto& c : cases) {
        const QString damaged = writeSettings(QStringLiteral("site-a"), c.text);
        auto& settings = DeploymentSettings::instance();
        QString error;
        EXPECT_FALSE(settings.load(QString(), &error)) << c.text.constData();
        EXPECT_EQ(error, settings.loadError());
        EXPECT_TRUE(error.contains(damaged)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.text.constData() << ": " << error.toStdString();
        EXPECT_TRUE(settings.values().isEmpty()) << c.text.constData();
        EXPECT_FALSE(settings.contains(QStringLiteral("app.name")));
        EXPECT_TRUE(settings.sourcePath().isEmpty());
    }

    // A folder where the file should be cannot be read either.
    QDir(path(QStringLiteral("site-a"))).removeRecursively();
    QDir().mkpath(path(QStringLiteral("site-a/velune/deployment.json")));
    EXPECT_FALSE(DeploymentSettings::instance().load());
    EXPECT_TRUE(DeploymentSettings::instance().loadError().contains(path(QStringLiteral("site-a/velune/deployment.json"))));

    // A named file that is missing is not skipped for the next place: it was asked for.
    const QString missing = path(QStringLiteral("nowhere/deployment.json"));
    qputenv("VELUNE_DEPLOYMENT_FILE", missing.toUtf8());
    EXPECT_FALSE(DeploymentSettings::instance().load());
    EXPECT_TRUE(DeploymentSettings::instance().loadError().contains(missing));
    EXPECT_TRUE(DeploymentSettings::instance().values().isEmpty());

    // Once repaired, the file reads and the error is gone.
    qunsetenv("VELUNE_DEPLOYMENT_FILE");
    QDir(path(QStringLiteral("site-a"))).removeRecursively();
    writeSettings(QStringLiteral("site-a"));
    EXPECT_EQ(loadedFrom(), QStringLiteral("site-a"));
    EXPECT_TRUE(DeploymentSettings::instance().loadError().isEmpty());
}

} // namespace deployment_settings_test
