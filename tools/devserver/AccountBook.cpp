#include "devserver/AccountBook.h"

#include "core/Clock.h"

#include <QRandomGenerator>

namespace velune::devserver {

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

AccountBook::AccountBook(DemoCompany company)
    : m_company(std::move(company))
{
    for (const auto& u : m_company.users)
        m_imKeys.insert(u.userId, randomHex(16));
    for (const auto& g : m_company.groups)
        m_managers.insert(g.groupId, g.managers);
}

QString AccountBook::signIn(const QString& userId)
{
    const auto token = randomHex(16);
    m_tokens.insert(userId, token);
    return token;
}

QString AccountBook::avatar(quint32 imId) const
{
    if (const auto it = m_avatars.constFind(imId); it != m_avatars.cend())
        return *it;
    const auto* user = m_company.userByImId(imId);
    return user ? user->avatar : QString();
}

void AccountBook::signOut(const QString& userId)
{
    m_tokens.remove(userId);
    m_securityTokens.remove(userId);
}

bool AccountBook::tokenMatches(const QString& userId, const QString& token) const
{
    const auto it = m_tokens.constFind(userId);
    return it != m_tokens.cend() && !token.isEmpty() && *it == token;
}

QString AccountBook::issueSecurityToken(const QString& userId)
{
    const auto token = randomHex(16);
    m_securityTokens[userId].insert(token, Clock::instance().nowMs() + m_securityLifetime * 1000);
    return token;
}

bool AccountBook::securityTokenValid(const QString& userId, const QString& securityToken) const
{
    const auto user = m_securityTokens.constFind(userId);
    if (user == m_securityTokens.cend())
        return false;
    const auto it = user->constFind(securityToken);
    return it != user->cend() && *it > Clock::instance().nowMs();
}

void AccountBook::expireSecurityTokens(const QString& userId)
{
    m_securityTokens.remove(userId);
}

} // namespace velune::devserver
