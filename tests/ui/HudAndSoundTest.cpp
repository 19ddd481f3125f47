/*
 * Drives one shared HUD and popover manager on a clock that the test moves by hand, then the sound
 * player with a counting backend in place of real audio. The HUD cases show a text, let the event
 * loop run through settle(), move the clock and look at visibility, text, colour or geometry.
 * Because the manager is a singleton, whatever one case leaves behind would reach the next, so
 * TearDown() runs out pending hides and resets it. The caching and quitting cases likewise put a
 * backend into the GKSound singleton and take it out again with a null one at the end.
 */
#include "ui/GKSound.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/VoicePlayer.h"

#include "support/FakeClock.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velune;

namespace {
struct HudTest : ::testing::Test {
    // Hides come due by this clock, so a delay of seconds passes without a real wait.
    test::FakeClock clock;
    QWidget view;
    VLTextPopoverManager& hud = VLTextPopoverManager::instance();

    void SetUp() override
    {
        view.resize(600, 400);
        view.show();
    }
    // Twenty seconds is past the longest hide asked for here, ten seconds, so none is left to fall
    // in the next case. It runs while the view still exists, since fixture members are destroyed
    // after TearDown().
    void TearDown() override
    {
        clock.advance(20'000);
        settle();
        // The popover shows once per run; the next case in this process is a run of its own.
        hud.resetForTesting();
    }
    static void settle() { QApplication::processEvents(); }
    // The box belongs to the shared manager and moves between windows, so being visible is not
    // enough: it must also be a child of this case's own view.
    bool onScreen() const { return hud.popView()->parentWidget() == &view && hud.popView()->isVisible(); }
    // The event loop runs after the clock moves, so that work falling due is done before the next
    // expectation looks.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }
};
} // namespace

// Delays from 1 to 10 seconds are kept, both limits included. Outside them the delay does not go
// to the nearest limit: 0.5 and -3 become 2 seconds, while 11 becomes 5.
TEST_F(HudTest, DelayIsClampedBeforeTheHide)
{
    struct Case {
        double delay;
        qint64 hiddenAfterMs;
    };
    for (const Case c : {Case{0.5, 2000}, Case{1, 1000}, Case{10, 10'000}, Case{11, 5000}, Case{-3, 2000}}) {
        SCOPED_TRACE(c.delay);
        hud.showHudWithText(QStringLiteral("已复制"), &view, c.delay);
        settle();
        ASSERT_TRUE(onScreen());
        // Stopping one millisecond short and then adding it pins the hide to its exact moment, not
        // just to some time before it.
        advance(c.hiddenAfterMs - 1);
        EXPECT_TRUE(onScreen());
        advance(1);
        EXPECT_FALSE(onScreen());
    }
}

// With the default delay of 2 seconds the first hide is due at 2000 ms. The second text comes at
// 1000 and is due at 3000, so the box must still be there at 2500 and gone at 3000.
TEST_F(HudTest, NewestTextWinsAndOnlyItsHideCounts)
{
    hud.showHudWithText(QStringLiteral("first"), &view);
    settle();
    advance(1000);
    hud.showHudWithText(QStringLiteral("second"), &view);
    settle();
    EXPECT_EQ(hud.popText()->text(), QStringLiteral("second"));
    advance(1500); // the first one's hide would fall here
    EXPECT_TRUE(onScreen());
    advance(500);
    EXPECT_FALSE(onScreen());
}

TEST_F(HudTest, EmptyCallLeavesTheShownHudToItsOwnHide)
{
    hud.showHudWithText(QStringLiteral("shown"), &view);
    settle();
    hud.showHudWithText(QString(), &view);
    hud.showHudWithText(QStringLiteral("x"), nullptr);
    settle();
    EXPECT_EQ(hud.popText()->text(), QStringLiteral("shown"));
    // The two refused calls took no clock time, so these 2000 ms count from the first text, whose
    // hide must have stayed pending.
    advance(2000);
    EXPECT_FALSE(onScreen()); // not stuck
}

TEST_F(HudTest, BoxIsTwoHundredWideAndTextPlusInsetsHigh)
{
    const QString oneLine = QStringLiteral("ok");
    // Sixty wide letters without a space must still be broken within the 176 pixels left for text.
    const QString threeLines = QString(60, QLatin1Char('W'));
    const int line = VLTextPopoverManager::textHeight(oneLine);
    EXPECT_GE(VLTextPopoverManager::textHeight(threeLines), 3 * line - 2);
    for (const QString& text : {oneLine, threeLines}) {
        hud.showHudWithText(text, &view);
        settle();
        const QRect box = hud.popView()->geometry();
        EXPECT_EQ(box.width(), 200);
        EXPECT_EQ(box.height(), VLTextPopoverManager::textHeight(text) + 24);
        // One pixel of play is needed because an integer QRect has its centre half a pixel low: a
        // box from x 200 to 399 gives 299, while half the view's width is 300.
        EXPECT_NEAR(box.center().x(), view.width() / 2, 1);
        EXPECT_NEAR(box.center().y(), view.height() / 2, 1);
        EXPECT_EQ(hud.popText()->geometry(), QRect(12, 12, 176, VLTextPopoverManager::textHeight(text)));
    }
}

TEST_F(HudTest, OrangeVariantRecoloursAndThePlainOneRestores)
{
    hud.showOrangeHudWithText(QStringLiteral("会议提示"), &view);
    settle();
    EXPECT_EQ(hud.popText()->palette().color(QPalette::WindowText), QColor(44, 44, 44));
    EXPECT_TRUE(hud.popView()->styleSheet().contains(QStringLiteral("255, 240, 217")));
    // Both variants use the same label, so the plain call has to undo the orange one's colour
    // itself.
    hud.showHudWithText(QStringLiteral("plain"), &view);
    settle();
    EXPECT_EQ(hud.popText()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(HudTest, PopoverShowsOncePerRunAndAHudDoesNotKeepItOpen)
{
    QWidget button(&view);
    button.setGeometry(10, 10, 40, 20);
    button.show();
    hud.showPopoverWithText(QStringLiteral("麦克风默认关闭，可点击开启"), &button);
    settle();
    ASSERT_TRUE(hud.popover());
    EXPECT_TRUE(hud.popover()->isVisible());
    EXPECT_TRUE(hud.isShowed());
    QFont font;
    font.setPixelSize(13);
    EXPECT_EQ(hud.popover()->size(), QFontMetrics(font).size(0, QStringLiteral("麦克风默认关闭，可点击开启")) + QSize(26, 20));
    // The popover's geometry is in screen coordinates, so the button's lower edge is mapped to the
    // screen before the two are compared.
    EXPECT_EQ(hud.popover()->geometry().top(), button.mapToGlobal(QPoint(0, button.height())).y());
    hud.showHudWithText(QStringLiteral("between"), &view);
    // Three seconds is past the default two, and the HUD shown in between must not have put off
    // the popover's close.
    advance(3000);
    EXPECT_FALSE(hud.popover()->isVisible());

    hud.showPopoverWithText(QStringLiteral("again"), &button);
    settle();
    EXPECT_FALSE(hud.popover()->isVisible());
}

namespace {
// The counters are shared ints so that a clip can still count its own end, whichever of clip and
// backend goes first.
struct FakeSounds : SoundBackend {
    QStringList loads;
    std::shared_ptr<int> plays = std::make_shared<int>(0);
    std::shared_ptr<int> released = std::make_shared<int>(0);
    struct Clip : SoundClip {
        std::shared_ptr<int> plays;
        std::shared_ptr<int> released;
        ~Clip() override { ++*released; }
        void playFromStart() override { ++*plays; }
    };
    // A request is noted before it is answered, so the list shows how often the player had to ask,
    // failed names included. A null result stands for a sound that cannot be had.
    std::unique_ptr<SoundClip> load(const QString& name) override
    {
        loads << name;
        if (name != QStringLiteral("message.wav"))
            return nullptr;
        auto clip = std::make_unique<Clip>();
        clip->plays = plays;
        clip->released = released;
        return clip;
    }
};
} // namespace

TEST(GKSoundTest, CachesKnownSoundsRestartsThemAndIgnoresUnknownOnes)
{
    auto backend = std::make_unique<FakeSounds>();
    // The player owns the backend once it is moved in, so this pointer is good only until the next
    // setBackend(), which is why the counts are read before that.
    FakeSounds* fake = backend.get();
    GKSound::instance().setBackend(std::move(backend));
    GKSound::instance().playSoundByPath(QStringLiteral("message.wav"));
    GKSound::instance().playSoundByPath(QStringLiteral("message.wav"));
    GKSound::instance().playSoundByPath(QStringLiteral("missing.wav"));
    EXPECT_EQ(fake->loads, (QStringList{QStringLiteral("message.wav"), QStringLiteral("missing.wav")}));
    EXPECT_EQ(*fake->plays, 2); // one clip, restarted
    EXPECT_EQ(GKSound::instance().cachedCount(), 1);
    GKSound::instance().setBackend(nullptr);
}

TEST(GKSoundTest, TheCachedSoundsGoWhenTheApplicationQuitsNotAfterIt)
{
    // A Qt sound effect ends by posting a delete to the application, so it must go while the
    // application's loop still delivers one; after that the delete and its sample leak.
    auto backend = std::make_unique<FakeSounds>();
    // Taken before the move, so the count can be read without going through the backend.
    const auto released = backend->released;
    GKSound::instance().setBackend(std::move(backend));
    GKSound::instance().playSoundByPath(QStringLiteral("message.wav"));
    ASSERT_EQ(GKSound::instance().cachedCount(), 1);
    // Quitting does nothing before a loop runs, so it is queued for the first turn of exec(), and
    // the real shutdown sequence takes place.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_EQ(*released, 1);
    EXPECT_EQ(GKSound::instance().cachedCount(), 0);
    GKSound::instance().setBackend(nullptr);
}

TEST(GKSoundTest, QtBackendRefusesPathsAndMissingFilesAndHasItsOwnMessageSound)
{
    QtSoundBackend backend(QStringLiteral("/nonexistent"));
    EXPECT_EQ(backend.load(QStringLiteral("missing.wav")), nullptr);
    EXPECT_EQ(backend.load(QStringLiteral("../etc/passwd")), nullptr);
    // The new-message sound is built in, so it plays without a sounds folder.
    EXPECT_NE(backend.load(QStringLiteral("message.wav")), nullptr);
    QString error;
    QFile builtIn(QStringLiteral(":/sounds/message.wav"));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    // A clip from load() does not tell whether it holds samples, so the built-in file is parsed
    // here as well.
    const auto clip = parsePcmWav(builtIn.readAll(), &error);
    ASSERT_TRUE(clip) << error.toStdString();
    EXPECT_GT(clip->pcm.size(), 0);
}
