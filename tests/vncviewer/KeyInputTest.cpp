// The key adaptor and the event filter, through a socketless connection: the bytes the
// server would get.
#include "vnc/VncHarness.h"

#include "remote/viewer/EventFilter.h"
#include "remote/viewer/KeyAdaptor.h"
#include "remote/viewer/KeyEquivalents.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace velune::vnc;
using namespace velune::vnc::test;

namespace {

struct Wire {
    Harness h;
    EventFilter filter;
    Wire()
    {
        h.feed(handshakeNone38(100, 50));
        h.takeWritten();
        filter.setConnection(h.connection);
    }
    void press(int key, const QString& text, uint32_t scan, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        filter.keyDown(KeyAdaptor::translate(key, text, mods, scan));
    }
    void release(int key, const QString& text, uint32_t scan, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        filter.keyUp(KeyAdaptor::translate(key, text, mods, scan));
    }
    // The key messages written since the last call, as "+keysym" / "-keysym" in hex.
    QStringList keys()
    {
        QStringList out;
        const QByteArray w = h.takeWritten();
        for (qsizetype i = 0; i + 8 <= w.size(); i += 8) {
            EXPECT_EQ(w[i], 4) << w.toHex().constData();
            const auto* p = reinterpret_cast<const uint8_t*>(w.constData() + i + 4);
            const uint32_t keysym = (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            out << QString("%1%2").arg(w[i + 1] ? '+' : '-').arg(keysym, 0, 16);
        }
        return out;
    }
};

} // namespace

TEST(KeyInput, AReleaseSendsTheKeysymItsPressSentWhateverIsHeldBy)
{
    Wire w;
    // Shift+1 is "!"; Shift goes up first, and the key's release still says "!".
    w.press(Qt::Key_Shift, "", 50, Qt::ShiftModifier);
    w.press(Qt::Key_Exclam, "!", 10, Qt::ShiftModifier);
    w.release(Qt::Key_Shift, "", 50);
    w.release(Qt::Key_1, "1", 10);
    EXPECT_EQ(w.keys(), QStringList({"+ffe1", "+21", "-ffe1", "-21"}));
    EXPECT_EQ(w.filter.pressedKeyCount(), 0u);
    EXPECT_EQ(w.filter.pressedModifiers(), 0u);
    // A release whose press was never sent (typed before the window had focus) sends nothing.
    w.release(Qt::Key_A, "a", 38);
    w.release(Qt::Key_Control, "", 37);
    EXPECT_TRUE(w.keys().isEmpty());
}

TEST(KeyInput, KeysymsOfTheKeyboardsKeys)
{
    struct Case {
        const char* what;
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        QStringList sent;
    };
    const Case cases[] = {
        // Caps Lock goes through as the lock key; the layout already typed the capital.
        {"caps lock", Qt::Key_CapsLock, "", Qt::NoModifier, {"+ffe5", "-ffe5"}},
        {"A with caps lock on", Qt::Key_A, "A", Qt::NoModifier, {"+41", "-41"}},
        {"Ctrl+C: the key's letter, not the control character", Qt::Key_C, "\x03", Qt::ControlModifier, {"+63", "-63"}},
        {"Ctrl+Shift+C", Qt::Key_C, "\x03", Qt::ControlModifier | Qt::ShiftModifier, {"+43", "-43"}},
        {"e acute stays Latin-1", Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier, {"+e9", "-e9"}},
        {"the euro sign has its own keysym", Qt::Key_unknown, QString::fromUtf8("€"), Qt::NoModifier, {"+20ac", "-20ac"}},
        {"CJK: a Unicode keysym", Qt::Key_unknown, QString::fromUtf8("中"), Qt::NoModifier, {"+1004e2d", "-1004e2d"}},
        {"outside the BMP", Qt::Key_unknown, QString::fromUtf8("😀"), Qt::NoModifier, {"+101f600", "-101f600"}},
        {"Return", Qt::Key_Return, "\r", Qt::NoModifier, {"+ff0d", "-ff0d"}},
        {"Tab", Qt::Key_Tab, "\t", Qt::NoModifier, {"+ff09", "-ff09"}},
        {"F5", Qt::Key_F5, "", Qt::NoModifier, {"+ffc2", "-ffc2"}},
        {"left arrow", Qt::Key_Left, "", Qt::NoModifier, {"+ff51", "-ff51"}},
    };
    for (const Case& c : cases) {
        Wire w;
        w.press(c.key, c.text, 90, c.mods);
        w.release(c.key, c.text, 90, c.mods);
        EXPECT_EQ(w.keys(), c.sent) << c.what;
    }
}

TEST(KeyInput, CtrlAltDelTypedAndTheHeldKeysGoUpAtTheEnd)
{
    Wire w;
    // Alt sends the profile's Command keysym (Alt_L by default), Control Control_L.
    w.press(Qt::Key_Control, "", 37, Qt::ControlModifier);
    w.press(Qt::Key_Alt, "", 64, Qt::ControlModifier | Qt::AltModifier);
    w.press(Qt::Key_Delete, "", 119, Qt::ControlModifier | Qt::AltModifier);
    w.release(Qt::Key_Delete, "", 119, Qt::ControlModifier | Qt::AltModifier);
    w.release(Qt::Key_Alt, "", 64, Qt::ControlModifier);
    w.release(Qt::Key_Control, "", 37);
    EXPECT_EQ(w.keys(), QStringList({"+ffe3", "+ffe9", "+ffff", "-ffff", "-ffe9", "-ffe3"}));

    // Both Shift keys hold Shift: it goes up with the second.
    w.press(Qt::Key_Shift, "", 50);
    w.press(Qt::Key_Shift, "", 62);
    w.release(Qt::Key_Shift, "", 50);
    EXPECT_EQ(w.keys(), QStringList({"+ffe1"}));
    // What is still held when the connection ends is released: key, then the modifier.
    w.press(Qt::Key_X, "X", 53, Qt::ShiftModifier);
    w.keys();
    w.filter.synthesizeRemainingEvents();
    EXPECT_EQ(w.keys(), QStringList({"-58", "-ffe1"}));
}

TEST(KeyInput, PastedTextIsTypedCharacterByCharacter)
{
    Wire w;
    w.filter.pasteString(QString::fromUtf8("x\n中"));
    EXPECT_EQ(w.keys(), QStringList({"+78", "-78", "+ff0d", "-ff0d", "+1004e2d", "-1004e2d"}));
    w.filter.setViewOnly(true);
    w.filter.pasteString("y");
    w.press(Qt::Key_Y, "y", 29);
    EXPECT_TRUE(w.keys().isEmpty());
}

TEST(PointerInput, ButtonsWheelAndTheEndReleaseAtTheCorner)
{
    Wire w;
    auto pointer = [&] {
        QStringList out;
        const QByteArray b = w.h.takeWritten();
        for (qsizetype i = 0; i + 6 <= b.size(); i += 6) {
            const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + i);
            out << QString("%1@%2,%3").arg(p[1]).arg((p[2] << 8) | p[3]).arg((p[4] << 8) | p[5]);
        }
        return out;
    };
    // View points have y up: y = 50 - row.
    w.filter.mouseDown(1, QPointF(10, 40));
    w.filter.mouseDown(3, QPointF(10, 40));
    w.filter.mouseDown(4, QPointF(10, 40)); // no such button from the view
    EXPECT_EQ(pointer(), QStringList({"1@10,10", "5@10,10"}));
    w.filter.scrollWheel(0, QPointF(20, 40));
    w.filter.scrollWheel(-360, QPointF(20, 40));
    EXPECT_EQ(pointer(), QStringList({"21@20,10", "5@20,10"}));
    w.filter.synthesizeRemainingEvents();
    EXPECT_EQ(pointer(), QStringList({"4@0,49", "0@0,49"}));
}

TEST(KeyEquivalents, TheScenarioOfTheFrontWindowTakesItsKeysOnly)
{
    KeyEquivalentManager manager;
    manager.takeScenariosFromPropertyList(KeyEquivalentManager::builtInScenarios());
    QMenu menu;
    QMenu* sub = menu.addMenu("远程");
    int fullscreen = 0;
    QObject::connect(sub->addAction(QString::fromUtf8("全屏")), &QAction::triggered, [&] { ++fullscreen; });
    const KeyEquivalent ctrlAltShiftF{"F", kControlFlag | kCommandFlag | kShiftFlag};
    // No scenario yet, and then a window that is not a viewer: the key goes to the server.
    EXPECT_FALSE(manager.performEquivalent(ctrlAltShiftF, menu.actions()));
    manager.otherWindowDidBecomeKey();
    EXPECT_FALSE(manager.performEquivalent(ctrlAltShiftF, menu.actions()));
    for (bool full : {false, true}) {
        manager.viewerWindowDidBecomeKey(full);
        EXPECT_TRUE(manager.performEquivalent(ctrlAltShiftF, menu.actions())) << full;
    }
    EXPECT_EQ(fullscreen, 2);
    // Without Shift it is another combination; a title no menu has never takes a key.
    EXPECT_FALSE(manager.performEquivalent({"f", kControlFlag | kCommandFlag}, menu.actions()));
    manager.takeScenariosFromPropertyList(
        {{"ConnectionFullscreenScenario", QVariantList{QVariantMap{{"Characters", "Q"}, {"Modifiers", 0x40000}, {"Title", "Gone"}},
                                                        QVariantMap{{"Characters", ""}, {"Title", "全屏"}}}}});
    EXPECT_FALSE(manager.performEquivalent({"Q", kControlFlag}, menu.actions()));
    EXPECT_FALSE(manager.performEquivalent(ctrlAltShiftF, menu.actions()));
}
