// Another person's text in labels, tool tips, buttons, menu items and window titles shows as the
// characters typed.

#include "support/ShownText.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"
#include "ui/PeerText.h"
#include "ui/VLTextPopoverManager.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

using namespace velune;
using namespace velune::test;

namespace {

// The samples cover what Qt treats specially: markup, links and images, ampersands and ready-made
// entities, the [*] title marker and %1 placeholders. Plain text is among them to show that it
// passes through unchanged.
const QStringList& writtenTexts()
{
    static const QStringList texts{
        QStringLiteral("<b>粗</b><i>斜</i>"),
        QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><a href=\"http://127.0.0.1:9/\">链接</a>"),
        QStringLiteral("R&D & < > &amp; &lt;"),
        QStringLiteral("<font size=7 color=red>账号异常</font>"),
        QStringLiteral("a[*]b %1 %2"),
        QStringLiteral("纯文字"),
    };
    return texts;
}

// Qt's tip window is a private class, so it can be found only by its class name among the
// top-level widgets. Hidden ones are passed over, since a tip that was put away may still exist.
// Null means no tip is showing.
QLabel* shownTipLabel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

} // namespace

TEST(PeerText, LabelsTipsButtonsMenusAndTitlesShowTheTextAsTyped)
{
    QWidget window;
    window.resize(300, 100);
    window.show();
    QLabel label(&window);
    QPushButton button(&window);
    QAction action;
    for (const QString& text : writtenTexts()) {
        // The label first holds markup of our own, so setLabel() must also cope with a label that
        // was last used for rich text.
        label.setText(QStringLiteral("<b>ours</b>"));
        peertext::setLabel(&label, text);
        EXPECT_EQ(shownText(&label), text);

        peertext::setToolTip(&label, text);
        EXPECT_EQ(shownToolTip(label.toolTip()), text);
        // The tip Qt really shows, not only our reading of its rule.
        QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), label.toolTip(), &window);
        QLabel* tip = shownTipLabel();
        ASSERT_TRUE(tip) << qPrintable(text);
        EXPECT_EQ(shownText(tip), text);
        QToolTip::hideText();

        // Here the text goes into markup on purpose, so it must come out escaped: read as rich
        // text it has to give back the same characters.
        EXPECT_EQ(shownText(peertext::html(text), Qt::RichText), text);

        peertext::setButtonText(&button, text);
        // In buttons and menus a single & marks the next letter as a shortcut and is not drawn, so
        // an untreated R&D would show as RD.
        EXPECT_EQ(shownMnemonicText(button.text()), text);
        peertext::setActionText(&action, text);
        EXPECT_EQ(shownMnemonicText(action.text()), text);

        // The title the window system gets, after Qt took out its modified marker.
        peertext::setWindowTitle(&window, text);
        // A widget has a window handle only once it has a native window, which the show() above
        // brought about.
        ASSERT_TRUE(window.windowHandle());
        EXPECT_EQ(window.windowHandle()->title(), text);
    }
    EXPECT_TRUE(peertext::toolTip(QString()).isEmpty()) << "no text, no tip";
    peertext::setActionText(&action, QStringLiteral("a\tb"));
    EXPECT_EQ(action.text(), QStringLiteral("a b")) << "a tab would start a shortcut column";
}

// Alerts and the HUD carry names and texts of others (a chat's name, a page's message, a
// server's refusal): they show them as text.
TEST(PeerText, AlertsAndTheHudShowTheirTextsAsTyped)
{
    const QString text = writtenTexts().first();
    // The two texts differ by a question mark, so the checks below can tell which one is absent.
    QMessageBox* box = Alerts::makeBox(text, QImage(), text + QStringLiteral("?"), {QStringLiteral("好")}, nullptr);
    box->show();
    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            shown << shownText(label);
    EXPECT_TRUE(shown.contains(text)) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(text + QStringLiteral("?"))) << shown.join(u'|').toStdString();
    // The box was made without a parent, so nobody else deletes it.
    delete box;

    QWidget window;
    window.resize(400, 300);
    window.show();
    VLTextPopoverManager::instance().showHudWithText(text, &window);
    // The text is read only after the main queue has run, so a show that was queued has been
    // carried out.
    drainMainQueue();
    QLabel* hud = VLTextPopoverManager::instance().popText();
    EXPECT_EQ(shownText(hud), text);
    VLTextPopoverManager::instance().showPopoverWithText(text, &window);
    drainMainQueue();
    ASSERT_TRUE(VLTextPopoverManager::instance().popover());
    auto* popover = VLTextPopoverManager::instance().popover()->findChild<QLabel*>(QStringLiteral("textField"));
    ASSERT_TRUE(popover);
    EXPECT_EQ(shownText(popover), text);
    // The manager outlives this local window, so its box is put away while the window it was shown
    // in still exists.
    VLTextPopoverManager::instance().hiddenPopView();
}
