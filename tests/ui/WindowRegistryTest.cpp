#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <gtest/gtest.h>

using namespace velune;

namespace {
struct RegistryTest : ::testing::Test {
    VLWindowControllersManager& registry = VLWindowControllersManager::instance();
    void TearDown() override
    {
        for (const char* key : {"A", "AppVCsWindowController", "main", "prefs"})
            registry.removeWindowForKey(QString::fromLatin1(key));
        registry.setPreviewPanel({});
    }
};
} // namespace

TEST_F(RegistryTest, MissingArgumentsAndUnknownKeysChangeNothing)
{
    registry.addWindow({}, QStringLiteral("A"));
    registry.addWindow(makeRegisteredWindow(new QWidget), QString());
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("A")));
    EXPECT_FALSE(registry.isContainWindowForKey(QString()));
    EXPECT_TRUE(registry.windowForKey(QStringLiteral("nope")).isNull());
    registry.removeWindowForKey(QStringLiteral("nope"));
}

TEST_F(RegistryTest, ReplacingReleasesWithoutClosingAndKeepsWindowsAlive)
{
    auto first = makeRegisteredWindow(new QWidget);
    first->show();
    registry.addWindow(first, QStringLiteral("AppVCsWindowController"));
    QPointer<QWidget> firstPtr(first.data());
    first.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(firstPtr); // the registry's reference keeps it alive

    auto second = makeRegisteredWindow(new QWidget);
    registry.addWindow(second, QStringLiteral("AppVCsWindowController"));
    EXPECT_EQ(registry.windowForKey(QStringLiteral("AppVCsWindowController")), second);
    ASSERT_TRUE(firstPtr);
    EXPECT_TRUE(firstPtr->isVisible()); // released, not closed
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstPtr);

    registry.removeWindowForKey(QStringLiteral("AppVCsWindowController"));
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("AppVCsWindowController")));
}

TEST_F(RegistryTest, RemoveAllEndsSheetsClosesWindowsAndKeepsEntries)
{
    auto window = makeRegisteredWindow(new QWidget);
    window->show();
    auto* sheet = new QDialog(window.data());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    int sheetResult = -1;
    QObject::connect(sheet, &QDialog::finished, [&](int r) { sheetResult = r; });

    // A close handler that removes its own entry while the registry walks its windows.
    auto selfRemoving = makeRegisteredWindow(new QWidget);
    selfRemoving->show();
    registry.addWindow(window, QStringLiteral("main"));
    registry.addWindow(selfRemoving, QStringLiteral("prefs"));
    struct Remover : QObject {
        VLWindowControllersManager* r;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close)
                r->removeWindowForKey(QStringLiteral("prefs"));
            return false;
        }
    } remover;
    remover.r = &registry;
    selfRemoving->installEventFilter(&remover);

    QWidget panel;
    panel.show();
    registry.setPreviewPanel([&] { return &panel; });

    registry.removeAllWindows();
    EXPECT_EQ(sheetResult, QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(selfRemoving->isVisible());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(registry.isContainWindowForKey(QStringLiteral("main")));
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("prefs")));
    selfRemoving->removeEventFilter(&remover);
}

TEST_F(RegistryTest, RemoveAllHidesPreviewPanelWithNoWindows)
{
    QWidget panel;
    panel.show();
    registry.setPreviewPanel([&] { return &panel; });
    registry.removeAllWindows();
    EXPECT_FALSE(panel.isVisible());
}
