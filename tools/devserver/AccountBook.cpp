/*
 * Holds the demo users' credentials, avatars and friendships in memory, seeded from the demo
 * company by the constructor. Signing in and issuing a security token both draw random hex and
 * pass it to noteIssued, so issuedSecrets can list it even after it has expired or been replaced.
 * Friendship records are marked removed and stay in their list, which keeps ids unique and lets
 * revisions describe each change. There is no locking, so calls must not overlap across threads.
 */
#include "devserver/AccountBook.h"

#include "core/Clock.h"

#include <QRandomGenerator>

namespace velune::devserver {

// Fills whole 32-bit words, so bytes must be a multiple of 4. The calls here pass 16, which gives
// 32 hex digits.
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
    // Ids are the list size plus one, so the first is 1. They stay unique because entries are
    // never erased.
    for (const auto& [a, b] : m_company.friends)
        m_friendships.append({quint32(m_friendships.size() + 1), a, b, false});
}

QList<quint32> AccountBook::friendsOf(quint32 imId) const
{
    QList<quint32> out;
    for (const auto& f : m_friendships)
        if (!f.removed && (f.a == imId || f.b == imId))
            out.append(f.a == imId ? f.b : f.a);
    return out;
}

bool AccountBook::areFriends(quint32 a, quint32 b) const
{
    return friendsOf(a).contains(b);
}

QList<AccountBook::Friendship> AccountBook::friendshipsOf(quint32 imId) const
{
    QList<Friendship> out;
    for (const auto& f : m_friendships)
        if (f.a == imId || f.b == imId)
            out.append(f);
    return out;
}

// The pointer leads into the list and may dangle once addFriendship appends, so don't keep it.
const AccountBook::Friendship* AccountBook::friendship(quint32 id) const
{
    for (const auto& f : m_friendships)
        if (f.id == id)
            return &f;
    return nullptr;
}

// An active friendship is found in either direction and its id returned without touching the
// revision. After a removal, the same pair gets a new record and id.
quint32 AccountBook::addFriendship(quint32 a, quint32 b)
{
    for (const auto& f : m_friendships)
        if (!f.removed && ((f.a == a && f.b == b) || (f.a == b && f.b == a)))
            return f.id;
    const quint32 id = quint32(m_friendships.size() + 1);
    m_friendships.append({id, a, b, false});
    ++m_friendRevision;
    return id;
}

// Returns false for an unknown or already removed id, so the revision moves only on a real change.
bool AccountBook::removeFriendship(quint32 id)
{
    for (auto& f : m_friendships) {
        if (f.id == id && !f.removed) {
            f.removed = true;
            ++m_friendRevision;
            return true;
        }
    }
    return false;
}

bool AccountBook::areColleagues(quint32 a, quint32 b) const
{
    const auto* x = m_company.userByImId(a);
    const auto* y = m_company.userByImId(b);
    if (!x || !y)
        return false;
    for (const auto& m : x->memberships)
        if (y->membership(m.companyId))
            return true;
    return false;
}

QString AccountBook::signIn(const QString& userId)
{
    // The insert overwrites the previous token, which stops matching at once.
    const auto token = randomHex(16);
    m_tokens.insert(userId, token);
    noteIssued(token);
    return token;
}

QString AccountBook::avatar(quint32 imId) const
{
    // A URL that was set wins even when it is empty. An unknown user without one gets an empty
    // string.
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

void AccountBook::noteIssued(const QString& secret)
{
    if (!secret.isEmpty() && !m_issued.contains(secret))
        m_issued.append(secret);
}

QStringList AccountBook::issuedSecrets() const
{
    // IM keys and fixture passwords are not recorded by noteIssued here, so they are added at call
    // time, skipping duplicates.
    QStringList all = m_issued;
    for (const QString& key : m_imKeys)
        if (!all.contains(key))
            all.append(key);
    for (const auto& user : m_company.users)
        if (!user.password.isEmpty() && !all.contains(user.password))
            all.append(user.password);
    return all;
}

bool AccountBook::tokenMatches(const QString& userId, const QString& token) const
{
    const auto it = m_tokens.constFind(userId);
    return it != m_tokens.cend() && !token.isEmpty() && *it == token;
}

QString AccountBook::issueSecurityToken(const QString& userId)
{
    const auto token = randomHex(16);
    // The expiry is fixed at issue: 7200 seconds become 7200000 ms. Changing the lifetime affects
    // later tokens only, and earlier ones stay valid beside the new one.
    m_securityTokens[userId].insert(token, Clock::instance().nowMs() + m_securityLifetime * 1000);
    noteIssued(token);
    return token;
}

bool AccountBook::securityTokenValid(const QString& userId, const QString& securityToken) const
{
    const auto user = m_securityTokens.constFind(userId);
    if (user == m_securityTokens.cend())
        return false;
    const auto it = user->constFind(securityToken);
    // A token is already invalid in the very millisecond of its expiry.
    return it != user->cend() && *it > Clock::instance().nowMs();
}

void AccountBook::expireSecurityTokens(const QString& userId)
{
    m_securityTokens.remove(userId);
}

} // namespace velune::devserver
