// The screenshot tool through the whole client: 李静 (A, 20002) presses the chat pane's
// screenshot button, clicks her chat window to pick it, draws a red rectangle and an arrow,
// confirms, and sends the picture to 王晓明 (B, 20001), whose page shows it. Then the screenshot
// hot key opens a capture and Escape closes it. The mouse and keys come from the X server
// (xdotool). With VELUNE_SCREENSHOT_DIR set, the capture overlay with its toolbar is saved.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using ScreenshotTest = TwoClientsFixture;

bool xdo(const VirtualDisplay& display, const QStringList& arguments) { return runXdotool(display, arguments); }

QStringList at(double x, double y) { return {"mousemove", QString::number(qRound(x)), QString::number(qRound(y))}; }

// A press at from, a drag in steps and the release at to.
bool dragOn(const VirtualDisplay& display, QPointF from, QPointF to)
{
    QStringList steps = at(from.x(), from.y()) + QStringList{"mousedown", "1"};
    for (int i = 1; i <= 5; ++i) {
        const QPointF p = from + (to - from) * i / 5;
        steps += at(p.x(), p.y());
    }
    steps += QStringList{"mouseup", "1"};
    return xdo(display, steps);
}

QRectF rectOf(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 4 ? QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()) : QRectF();
}

QPointF pointOf(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 2 ? QPointF(a[0].toDouble(), a[1].toDouble()) : QPointF();
}

TEST_F(ScreenshotTest, ButtonPickDrawOkPasteAndSendThenTheHotKey)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is needed for this test (scripts/install-deps.sh)";
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const VirtualDisplay& displayA = pair.displayA;
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; }))
        << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << "A's page draws the conversation";

    // The button freezes the screen: the capture window covers it, choosing.
    ASSERT_TRUE(a.call({{"cmd", "shot.button"}}).value("ok").toBool()) << a.diagnostics();
    QJsonObject state;
    auto stateIs = [&](int wanted) {
        state = a.call({{"cmd", "shot.state"}});
        return state.value("state").toInt(-1) == wanted;
    };
    ASSERT_TRUE(a.until([&] { return stateIs(1) && state.value("visible").toBool(); }))
        << QJsonDocument(state).toJson().toStdString() << a.diagnostics();
    const QRectF frame = rectOf(state.value("frame"));
    const QRectF chat = rectOf(state.value("mainWindow"));
    EXPECT_EQ(frame, QRectF(0, 0, 1280, 860));
    // Away from the right and bottom edges the pick is the window's own rectangle.
    ASSERT_TRUE(chat.left() >= 0 && chat.top() >= 0 && chat.right() < frame.right() - 1 && chat.bottom() < frame.bottom() - 50)
        << QJsonDocument(state).toJson().toStdString();

    // A click on the chat window picks its rectangle.
    ASSERT_TRUE(xdo(displayA, at(chat.center().x(), chat.center().y())));
    ASSERT_TRUE(a.until([&] { return rectOf(a.call({{"cmd", "shot.state"}}).value("selection")) == chat; }, 15000))
        << "the window under the mouse is highlighted";
    ASSERT_TRUE(xdo(displayA, {"click", "1"}));
    ASSERT_TRUE(a.until([&] { return stateIs(2); }, 15000)) << QJsonDocument(state).toJson().toStdString();
    const QRectF selection = rectOf(state.value("selection"));
    EXPECT_EQ(selection, chat);
    const QRectF toolbar = rectOf(state.value("toolbar"));
    EXPECT_EQ(toolbar, QRectF(chat.right() - 269, chat.bottom() + 7, 269, 40));

    // A red rectangle and an arrow inside the selection.
    const QPointF s = selection.topLeft();
    const QPointF rectButton = pointOf(state.value("buttons").toObject().value("rect"));
    ASSERT_TRUE(xdo(displayA, at(rectButton.x(), rectButton.y()) + QStringList{"click", "1"}));
    ASSERT_TRUE(a.until([&] { return stateIs(6); }, 15000));
    const QRectF drawn(s + QPointF(60, 80), QSizeF(300, 200));
    ASSERT_TRUE(dragOn(displayA, drawn.topLeft(), drawn.bottomRight()));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "shot.state"}}).value("shapes").toInt() == 1; }, 15000));
    const QPointF arrowButton = pointOf(state.value("buttons").toObject().value("arrow"));
    ASSERT_TRUE(xdo(displayA, at(arrowButton.x(), arrowButton.y()) + QStringList{"click", "1"}));
    ASSERT_TRUE(a.until([&] { return stateIs(8); }, 15000));
    ASSERT_TRUE(dragOn(displayA, s + QPointF(500, 450), s + QPointF(700, 250)));
    ASSERT_TRUE(a.until([&] {
        state = a.call({{"cmd", "shot.state"}});
        return state.value("shapes").toInt() == 2;
    }, 15000)) << QJsonDocument(state).toJson().toStdString();
    EXPECT_TRUE(state.value("panelShown").toBool());
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "shot.grabScreen"}, {"path", dir + QStringLiteral("/screenshot-capture-overlay.png")}})
                        .value("ok").toBool());
    }

    // OK: the clipboard holds the selection's picture with the red strokes.
    const QPointF ok = pointOf(state.value("buttons").toObject().value("ok"));
    ASSERT_TRUE(xdo(displayA, at(ok.x(), ok.y()) + QStringList{"click", "1"}));
    ASSERT_TRUE(a.until([&] { return stateIs(2) && !state.value("visible").toBool(); }, 15000))
        << QJsonDocument(state).toJson().toStdString();
    const QJsonObject clipboard = a.call({{"cmd", "shot.clipboard"}, {"at", QJsonArray{60, 180}}});
    EXPECT_EQ(clipboard.value("width").toInt(), int(selection.width()));
    EXPECT_EQ(clipboard.value("height").toInt(), int(selection.height()));
    // The rectangle's left edge, 3 wide and 200 long, and the arrow.
    EXPECT_GT(clipboard.value("redPixels").toInt(), 1500) << QJsonDocument(clipboard).toJson().toStdString();
    const QJsonArray edge = clipboard.value("pixel").toArray();
    EXPECT_TRUE(edge[0].toInt() > 200 && edge[1].toInt() < 100 && edge[2].toInt() < 80)
        << QJsonDocument(clipboard).toJson().toStdString();

    // The picture lands in the chat input and goes to B as a picture.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "shot.input"}}).value("pictures").toInt() == 1; }, 15000))
        << QJsonDocument(a.call({{"cmd", "shot.input"}})).toJson().toStdString() << a.diagnostics();
    a.call({{"cmd", "send"}});
    b.call({{"cmd", "open"}, {"session", "20002"}});
    QJsonArray shown;
    ASSERT_TRUE(b.until([&] {
        shown = rows(b);
        if (shown.isEmpty())
            return false;
        const QJsonArray images = shown.last().toObject().value("images").toArray();
        return !images.isEmpty() && images.first().toObject().value("loaded").toBool() &&
               images.first().toObject().value("src").toString().contains("/NewImageCache/");
    })) << "B's page: " << QJsonDocument(shown).toJson().toStdString() << a.diagnostics() << b.diagnostics();
    EXPECT_FALSE(shown.last().toObject().value("own").toBool());

    // The screenshot hot key opens a new capture; Escape hides it again.
    ASSERT_TRUE(a.call({{"cmd", "shot.hotkey"}, {"keys", "Ctrl+Alt+A"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(xdo(displayA, {"key", "ctrl+alt+a"}));
    ASSERT_TRUE(a.until([&] { return stateIs(1) && state.value("visible").toBool(); }, 15000))
        << QJsonDocument(state).toJson().toStdString() << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "shot.state"}}).value("active").toBool(); }, 15000));
    ASSERT_TRUE(xdo(displayA, {"key", "Escape"}));
    EXPECT_TRUE(a.until([&] { return stateIs(2) && !state.value("visible").toBool(); }, 15000))
        << QJsonDocument(state).toJson().toStdString();
}

} // namespace
