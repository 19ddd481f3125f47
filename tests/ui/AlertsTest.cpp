/*
 * Checks how alert and sheet answers come back as numbers, whether a button is clicked on a real
 * QMessageBox, a registered answerer decides, or the owning window is closed from outside. The
 * tests share the Alerts and window registry singletons, so whatever a test installs there has to
 * be taken out again before its locals go. An alert is answered by the time showAlert returns,
 * while a sheet stays open until something ends it.
 */
#include "ui/Alerts.h"
#include "ui/VLWindowControllersManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velune;

namespace {
// Presses the button with that title on the box that is up once the event loop runs.
void pressLater(const QString& title)
{
    // The zero timer cannot fire until an event loop runs, so the click lands inside the loop that
    // the alert itself spins.
    QTimer::singleShot(0, [title] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == title)
                        b->click();
            }
        }
    });
}
} // namespace

TEST(AlertsTest, ModalAlertAnswersThousandPlusButtonIndex)
{
    int response = 0;
    // Must be queued before showAlert, which does not return until the box is answered.
    pressLater(QStringLiteral("取消"));
    Alerts::instance().showAlert(QString(), QStringLiteral("正在进行会议，您确定要退出吗？"),
                                 QStringList{QStringLiteral("确定"), QStringLiteral("取消")}, [&](int r) { response = r; });
    // The second button has index 1, so the answer is 1000 + 1.
    EXPECT_EQ(response, 1001);
}

TEST(AlertsTest, SheetIsWindowModalAndCompletesWithTheButton)
{
    QWidget window;
    window.show();
    int response = 0;
    Alerts::instance().showSheet(QStringLiteral("温馨提示"), QStringLiteral("text"),
                                 QStringList{QStringLiteral("确定"), QStringLiteral("取消")}, &window, [&](int r) { response = r; });
    // showSheet has already returned with the sheet open; the box is found as a descendant of the
    // window it was given.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The alert's title becomes the box's main text, not its window title.
    EXPECT_EQ(box->text(), QStringLiteral("温馨提示"));
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("确定"));
    box->buttons().first()->click();
    EXPECT_EQ(response, 1000);
}

TEST(AlertsTest, AnswererStandsInForAPerson)
{
    QStringList seen;
    Alerts::instance().setAnswerer([&](const AlertRequest& r) {
        seen << r.title << r.text << r.buttons;
        return Alerts::kFirstButton + 1;
    });
    int response = 0;
    Alerts::instance().showAlert(QStringLiteral("温馨提示"), QStringLiteral("t"), QStringList{QStringLiteral("a"), QStringLiteral("b")},
                                 [&](int r) { response = r; });
    // The answerer holds a reference to the local list and lives in a singleton, so it is removed
    // before the test ends.
    Alerts::instance().setAnswerer({});
    EXPECT_EQ(response, 1001);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("温馨提示"), QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("b")}));
}

// A logout or a forced logout ends the sheets of every registered window. A notice was only
// seen; a question was not answered, so it must not come back as its first button.
TEST(AlertsTest, SheetsEndedByTheCloseAllAnswerOnlyWhenThereWasNothingToChoose)
{
    const struct {
        QStringList buttons;
        int response;
    } cases[] = {
        {{QStringLiteral("确定")}, Alerts::kFirstButton},
        {{QStringLiteral("清理"), QStringLiteral("取消")}, Alerts::kDismissed},
        {{QStringLiteral("退出"), QStringLiteral("结束会议"), QStringLiteral("取消")}, Alerts::kDismissed},
    };
    auto& registry = VLWindowControllersManager::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char(',')).toStdString());
        QWidget window;
        window.show();
        registry.addWindow(&window, QStringLiteral("AlertsTest"));
        int response = -1;
        int calls = 0;
        Alerts::instance().showSheet(QStringLiteral("温馨提示"), QStringLiteral("text"), c.buttons, &window, [&](int r) {
            response = r;
            ++calls;
        });
        // No event loop turn follows, so the completion has to run inside this call, and just
        // once.
        registry.removeAllWindows();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(response, c.response);
    }
}
