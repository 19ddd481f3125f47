/*
 * Stateless decisions for the login form: tidying the account text, when Return and the login
 * button work, which remembered accounts are offered, and which failure text is shown. Each result
 * depends only on the arguments and fixed constants, so callers pass in the current field
 * contents.
 */
#include "shell/LoginRules.h"

#include "shell/ShellTexts.h"

namespace velune::LoginRules {

QString cleanAccount(const QString& text)
{
    QString clean = text;
    clean.remove(QLatin1Char(' '));
    clean.remove(QLatin1Char('\n'));
    clean.remove(QLatin1Char('\r'));
    return clean;
}

bool returnStartsLogin(const QString& securePassword, const QString& plainPassword, const QString& account)
{
    // The two fields are measured separately, not added up: 3 characters in each do not reach 6.
    const bool longEnough = securePassword.size() >= kMinPasswordForReturn || plainPassword.size() >= kMinPasswordForReturn;
    return longEnough && !account.isEmpty();
}

QString autocomplete(const QStringList& accounts, const QString& text)
{
    if (text.isEmpty())
        return {};
    for (const QString& account : accounts) {
        // List order decides: with "anna2" before "anna1", typing "ann" yields "anna2".
        if (account.size() >= text.size() && account.startsWith(text, Qt::CaseSensitive))
            return account;
    }
    return {};
}

QStringList listedAccounts(const QStringList& accounts)
{
    return accounts.mid(0, kMaxListedAccounts);
}

int accountListHeight(int count)
{
    // Six rows give 30 * 6 + 2 = 182. The fixed 212 equals seven rows, so from eight on the rows
    // exceed the height.
    return count > 6 ? kAccountListFullHeight : kAccountRowHeight * count + 2;
}

bool loginButtonEnabledAfterEdit(const QString& securePassword, const QString& plainPassword)
{
    return !securePassword.isEmpty() || !plainPassword.isEmpty();
}

bool loginButtonEnabledAfterFill(const QString& account, const QString& securePassword, const QString& plainPassword)
{
    return !account.isEmpty() && loginButtonEnabledAfterEdit(securePassword, plainPassword);
}

EyeChange eyeAfterEdit(const QString& account, const QString& password, bool isAllSelected)
{
    if (!account.isEmpty() && (password.isEmpty() || isAllSelected))
        return EyeChange::Show;
    if (account.isEmpty() && password.isEmpty())
        return EyeChange::Hide;
    // Reached when a password is present without an account, or is partly edited beside one.
    return EyeChange::Keep;
}

QString userLoginFailureText(const QString& message)
{
    return message.isEmpty() ? ShellTexts::kUserLoginFailed : message;
}

QString imLoginFailureText(const QString& message)
{
    return message.isEmpty() ? ShellTexts::kImLoginFailed : message;
}

} // namespace velune::LoginRules
