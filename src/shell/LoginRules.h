#pragma once

#include <QString>
#include <QStringList>

// The login window's decisions, apart from its widgets.
namespace velune::LoginRules {

inline constexpr int kMinPasswordForReturn = 6;
inline constexpr int kMaxListedAccounts = 10;
inline constexpr int kAccountListWidth = 220;
inline constexpr int kAccountRowHeight = 30;
inline constexpr int kAccountListFullHeight = 212;
inline constexpr int kErrorBarMs = 2000;
inline constexpr int kLoginFailureHudMs = 2000;
inline constexpr int kAccountButtonReenableMs = 300;
inline constexpr int kLoginRecordDelayMs = 500;
inline constexpr int kVersionCheckDelayMs = 1000;
inline constexpr int kAvatarTopForm = 53;
inline constexpr int kAvatarTopLoggingIn = 81;

// Every space, line feed and carriage return removed.
QString cleanAccount(const QString& text);

// Return signs in when a password field holds at least 6 characters and the account is not empty.
bool returnStartsLogin(const QString& securePassword, const QString& plainPassword, const QString& account);

// The first remembered account (most recent first) that starts with the text, case-sensitive;
// null when none does or the text is empty.
QString autocomplete(const QStringList& accounts, const QString& text);

// The remembered accounts the list shows: the first 10.
QStringList listedAccounts(const QStringList& accounts);
// Height of the list for that many accounts: 30 per row and 2, or 212 for more than 6.
int accountListHeight(int count);

// After an edit the login button follows the password fields alone.
bool loginButtonEnabledAfterEdit(const QString& securePassword, const QString& plainPassword);
// After a fill: the account and one password field must be non-empty.
bool loginButtonEnabledAfterFill(const QString& account, const QString& securePassword, const QString& plainPassword);

// What the eye button does after an edit: Show (shown again, and the whole-selection mark
// cleared), Hide, or Keep. A remembered password cannot be revealed until it is erased or
// typed over.
enum class EyeChange { Keep, Show, Hide };
EyeChange eyeAfterEdit(const QString& account, const QString& password, bool isAllSelected);

QString userLoginFailureText(const QString& message);
QString imLoginFailureText(const QString& message);

} // namespace velune::LoginRules
