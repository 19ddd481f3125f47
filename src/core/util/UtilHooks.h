#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace velune::UtilTools {

// Services that live above core and reach the utilities through these hooks, installed by
// their owners at start-up. Each hook has a plain default so core works on its own.

// Server-corrected milliseconds since 1970; the time keeper installs itself after the first
// login. Until then (and with no source) the local clock answers.
void setServerTimeMillisecondSource(std::function<double()> source);
double serverTimeMillisecond();

// The signed-in user's user-centre id (not the IM id); empty while nobody is signed in.
void setUserCenterIdSource(std::function<QString()> source);
QString userCenterId();

// Shows a short text message on a view; without a presenter the text is dropped.
void setHudPresenter(std::function<void(const QString& text, QObject* view)> presenter);
void showHud(const QString& text, QObject* view);
bool hasHudPresenter();

// A modal alert with one button, for services below the user interface; without a presenter
// it is dropped.
void setAlertPresenter(std::function<void(const QString& title, const QString& text, const QString& button)> presenter);
void showAlert(const QString& title, const QString& text, const QString& button);
bool hasAlertPresenter();

} // namespace velune::UtilTools
