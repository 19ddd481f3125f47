/*
 * Exercises the registry that maps string keys to windows it does not own: windows are registered,
 * replaced, removed, destroyed and closed all together, and the tests read back which are alive,
 * visible and still entered. The registry is a single shared instance, so whatever one test leaves
 * in it would reach the next; the fixture empties it after each. Deletions and closes may be
 * deferred to the event loop, so the main queue is drained before results that depend on them are
 * checked.
 */
#include "ui/VLWindowControllersManager.h"

#include "support/TestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

using namespace velune;

namespace {
struct RegistryTest : ::testing::Test {
    VLWindowControllersManager& registry = VLWindowControllersManager::instance();
    void TearDown() override
    {
        // Only the keys named here are removed. A test that registers a window under another key
        // has to add it to this list, or its entry carries over.
        for (const char* key : {"A", "AppVCsWindowController", "main", "prefs"})
            registry.removeWindowForKey(QString::fromLatin1(key));
        // Tests pass a callback that refers to a panel on their own stack. That panel is gone by
        // now, so the callback must not stay behind.
        registry.setPreviewPanel({});
    }
};
} // namespace

TEST_F(RegistryTest, MissingArgumentsAndUnknownKeysChangeNothing)
{
    QWidget window;
    // A null window or an empty key makes no entry, and asking for or removing an unknown key has
    // no effect.
    registry.addWindow(nullptr, QStringLiteral("A"));
    registry.addWindow(&window, QString());
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("A")));
    EXPECT_FALSE(registry.isContainWindowForKey(QString()));
    EXPECT_TRUE(registry.windowForKey(QStringLiteral("nope")).isNull());
    registry.removeWindowForKey(QStringLiteral("nope"));
}

// Bringing a window back registers it again; that must not end the window, however often.
TEST_F(RegistryTest, RegisteringAWindowAgainLeavesItAliveAndVisible)
{
    // The guarded pointer turns null when the widget is deleted, so the checks below notice a
    // deletion without touching freed memory.
    QPointer<QWidget> window = new QWidget;
    window->show();
    for (int i = 0; i < 3; ++i)
        registry.addWindow(window, QStringLiteral("main"));
    // Work that a repeated registration might have queued, such as a close or a deferred delete,
    // would take effect here.
    test::drainMainQueue();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(registry.windowForKey(QStringLiteral("main")), window);

    // Removing the entry releases nothing either: the window's owner deletes it.
    registry.removeWindowForKey(QStringLiteral("main"));
    test::drainMainQueue();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    delete window.data();
}

TEST_F(RegistryTest, ReplacingLeavesTheFirstWindowAsItIs)
{
    auto first = std::make_unique<QWidget>();
    first->show();
    registry.addWindow(first.get(), QStringLiteral("AppVCsWindowController"));
    auto second = std::make_unique<QWidget>();
    registry.addWindow(second.get(), QStringLiteral("AppVCsWindowController"));
    test::drainMainQueue();
    EXPECT_EQ(registry.windowForKey(QStringLiteral("AppVCsWindowController")), second.get());
    EXPECT_TRUE(first->isVisible()); // neither closed nor deleted

    // The replaced window's end leaves its successor's entry alone.
    first.reset();
    EXPECT_EQ(registry.windowForKey(QStringLiteral("AppVCsWindowController")), second.get());
    second.reset();
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("AppVCsWindowController")));
}

// A window that deletes itself on close leaves no entry behind, so the next close-all (at the
// next logout) touches nothing freed.
TEST_F(RegistryTest, AWindowThatDeletesItselfOnCloseTakesItsEntryWithIt)
{
    QPointer<QWidget> window = new QWidget;
    // Qt deletes such a window through the event loop after the close, so the pointer turns null
    // only once the queue is drained.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    registry.addWindow(window, QStringLiteral("A"));
    // A window-modal dialog is open when its parent closes; as a child it is destroyed along with
    // the window.
    auto* sheet = new QDialog(window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();

    window->close();
    test::drainMainQueue();
    EXPECT_FALSE(window);
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("A")));
    EXPECT_TRUE(registry.windowForKey(QStringLiteral("A")).isNull());
    // Must find nothing to close: an entry left for the deleted window would be used here.
    registry.removeAllWindows();

    // Closed by the close-all itself, the same.
    window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    registry.addWindow(window, QStringLiteral("A"));
    registry.removeAllWindows();
    test::drainMainQueue();
    EXPECT_FALSE(window);
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("A")));
    registry.removeAllWindows();
}

TEST_F(RegistryTest, RemoveAllEndsSheetsClosesWindowsAndKeepsEntries)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    auto* sheet = new QDialog(window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    // Neither Accepted (1) nor Rejected (0), so the later check passes only if the dialog really
    // finished.
    int sheetResult = -1;
    QObject::connect(sheet, &QDialog::finished, [&](int r) { sheetResult = r; });

    // A close handler that removes its own entry while the registry walks its windows.
    auto selfRemoving = std::make_unique<QWidget>();
    selfRemoving->show();
    registry.addWindow(window.get(), QStringLiteral("main"));
    registry.addWindow(selfRemoving.get(), QStringLiteral("prefs"));
    struct Remover : QObject {
        VLWindowControllersManager* r;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Changes the registry from inside its own close-all, so that walk cannot rely on its
            // entries staying put. Returning false lets the close go on and hide the window.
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
    // Closing alone keeps the entry, because this window still exists. The "prefs" entry is
    // missing only because its own close handler removed it.
    EXPECT_TRUE(registry.isContainWindowForKey(QStringLiteral("main")));
    EXPECT_FALSE(registry.isContainWindowForKey(QStringLiteral("prefs")));
    selfRemoving->removeEventFilter(&remover);
}

TEST_F(RegistryTest, RemoveAllHidesPreviewPanelWithNoWindows)
{
    QWidget panel;
    panel.show();
    registry.setPreviewPanel([&] { return &panel; });
    // The panel must be hidden even though there is no window to walk over.
    registry.removeAllWindows();
    EXPECT_FALSE(panel.isVisible());
}
