#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velune {

// The user's own logout, from the settings pane and from the left bar: it always asks first,
// on sheetWindow. While a remote-assistance session runs it refuses and offers to end that
// session instead (asked before anything else, so the session is never torn down under the
// user). Otherwise the question names the first of running downloads, uploads, a meeting or
// group-file tasks; on "确定" every transfer and the meeting are cancelled (not only the one
// named), the registered windows close, the logout clean-up runs, the login window shows and
// video downloads are cancelled. "取消" leaves everything as it was. Main thread only.
class VLLogoutProcedure {
public:
    struct Question {
        QString title;
        QString text;
        QStringList buttons;
        bool assistance = false; // the first button ends the assistance session, nothing else
    };
    // What clickLogout would ask now.
    static Question question();
    static void clickLogout(QWidget* sheetWindow);
    // What the first button of a logout question does, without asking.
    static void logoutNow();
};

} // namespace velune
