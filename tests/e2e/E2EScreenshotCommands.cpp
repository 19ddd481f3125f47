// Remote-control commands of the screenshot family: the chat pane's screenshot button, what the
// capture window shows (its state, selection and toolbar in screen coordinates), the clipboard's
// picture, the pictures in the chat input and the screenshot hot key. The mouse itself comes
// from the X server (the test drives it with xdotool).

#include "E2ERemote.h"

#include "chat/input/GKChattingInputView.h"
#include "chat/input/InputAttachment.h"
#include "chat/pane/GKChattingViewController.h"
#include "login/GKUserPreferences.h"
#include "screenshot/CaptureWindow.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "screenshot/PaintBackgroudView.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/SmallViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

using namespace velune;
using namespace velune::e2e;

namespace {

QJsonArray rectJson(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QJsonArray centreOf(const QWidget* w)
{
    const QPoint c = w->mapToGlobal(w->rect().center());
    return {c.x(), c.y()};
}

int picturesIn(const QTextDocument& document)
{
    int pictures = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto attachment = InputAttachments::fromFormat(it.fragment().charFormat());
            if (attachment && attachment->kind == InputAttachment::Kind::Changeable)
                pictures += it.fragment().length();
        }
    return pictures;
}

const bool registered = [] {
    // Presses the chat pane's screenshot button.
    addCommand("shot.button", [](const QJsonObject& r) {
        auto* p = pane();
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("screenButton")) : nullptr;
        if (!button)
            return fail(r, "no chat pane");
        if (!button->isVisible())
            return fail(r, "the screenshot button is hidden");
        button->click();
        answer(r, {});
    });
    // The capture window as the user sees it; positions in screen coordinates.
    addCommand("shot.state", [](const QJsonObject& r) {
        CaptureWindow* w = MTScreenCaptureModule::shareInstance().myWindow();
        if (!w)
            return answer(r, {{"window", false}});
        const QPoint origin = w->captureFrame().topLeft();
        QJsonObject buttons;
        for (const char* name : {"rect", "ellipse", "arrow", "graffiti", "revoke", "cancel", "ok"})
            if (QAbstractButton* b = w->toolbarButton(QLatin1String(name)))
                buttons.insert(QLatin1String(name), centreOf(b));
        QJsonObject reply{{"window", true},
                          {"state", w->captureState()},
                          {"visible", w->isVisible()},
                          {"active", w->isActiveWindow()},
                          {"frame", rectJson(w->captureFrame())},
                          {"selection", rectJson(w->captureWindowRect().translated(origin))},
                          {"shapes", w->myView() ? int(w->myView()->drawInfos().size()) : 0},
                          {"buttons", buttons},
                          {"panelShown", w->paintBackgroudView() && w->paintBackgroudView()->isVisible()}};
        if (w->backgroundView())
            reply.insert("toolbar", rectJson(QRectF(w->backgroundView()->geometry()).translated(origin)));
        if (auto* main = mainWindow())
            reply.insert("mainWindow", rectJson(main->window()->frameGeometry()));
        answer(r, reply);
    });
    // The whole screen as the X server shows it (the capture window covers it).
    addCommand("shot.grabScreen", [](const QJsonObject& r) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, "grab failed");
        answer(r, {});
    });
    // The clipboard's picture: its size and how much of it carries the pen's red.
    addCommand("shot.clipboard", [](const QJsonObject& r) {
        const QImage image = QApplication::clipboard()->image();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 80;
            }
        QJsonObject reply{{"width", image.width()}, {"height", image.height()}, {"redPixels", red}};
        if (r.contains("at")) {
            const QJsonArray at = r.value("at").toArray();
            const QRgb c = image.valid(at[0].toInt(), at[1].toInt()) ? image.pixel(at[0].toInt(), at[1].toInt()) : 0;
            reply.insert("pixel", QJsonArray{qRed(c), qGreen(c), qBlue(c)});
        }
        answer(r, reply);
    });
    // The pictures now in the chat input.
    addCommand("shot.input", [](const QJsonObject& r) {
        auto* p = pane();
        if (!p)
            return fail(r, "no chat pane");
        QWidget* focus = QApplication::focusWidget();
        answer(r, {{"pictures", picturesIn(*p->inputView()->document())},
                   {"focused", p->inputView()->hasFocus()},
                   {"focus", focus ? focus->objectName() : QString()},
                   {"activeWindow", QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString()}});
    });
    // Records the screenshot hot key as the preferences' recorder does.
    addCommand("shot.hotkey", [](const QJsonObject& r) {
        const QKeySequence keys = QKeySequence::fromString(r.value("keys").toString(), QKeySequence::PortableText);
        if (keys.isEmpty() || !GKUserPreferences::hasShortcutAction(GKUserPreferences::kCaptureScreenShortcut))
            return fail(r, "no screenshot hot key");
        GKUserPreferences::setStoredShortcut(GKUserPreferences::kCaptureScreenShortcut, keys);
        answer(r, {});
    });
    return true;
}();

} // namespace
