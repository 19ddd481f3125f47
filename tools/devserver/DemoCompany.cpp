/*
 * Turns the demo fixture's JSON into a DemoCompany and answers look-ups on it. Parsing runs in
 * dependency order: companies, users, friendships, groups, messages, service accounts, so that a
 * section can check its ids against those read before it; the first bad entry ends it with a
 * message and no company. A finished company carries an index of list positions, which the user
 * and group look-ups use while the list sizes still match and otherwise replace by a linear
 * search. The pointers they return lead into the lists, so they must not be kept across a change
 * to those.
 */
#include "devserver/DemoCompany.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace velune::devserver {

namespace {

// An item that is no whole number becomes 0. No accepted user has IM id 0, so the friend and group
// checks turn such an item away.
QList<quint32> idList(const QJsonValue& v)
{
    QList<quint32> ids;
    for (const auto& item : v.toArray())
        ids.append(quint32(item.toInteger()));
    return ids;
}

// Goes depth first and adds a node before its children, which gives the parents-first order. A
// root "1" with a child "11" yields 1 with parent "0", then 11 with parent "1".
void flatten(const QJsonObject& node, const QString& parent, QList<DemoDepartment>& out)
{
    out.append({node.value(u"id").toString(), node.value(u"name").toString(), parent});
    for (const auto& child : node.value(u"children").toArray())
        flatten(child.toObject(), node.value(u"id").toString(), out);
}

// Callers may pass no error string; the message is then dropped.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

std::optional<DemoCompany> DemoCompany::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(json, &parseError);
    // Valid JSON with another root, such as an array, is turned away here too.
    if (!doc.isObject()) {
        fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const auto root = doc.object();
    DemoCompany c;
    const auto company = root.value(u"company").toObject();
    c.companyId = company.value(u"companyId").toString();
    c.companyName = company.value(u"companyName").toString();
    c.ctaxnum = company.value(u"ctaxnum").toString();
    c.departmentTree = company.value(u"departments").toObject();
    if (!c.departmentTree.isEmpty())
        flatten(c.departmentTree, QStringLiteral("0"), c.departments);
    // The main company enters the list before the further ones, so org() finds it and the check
    // below also catches a further company that repeats its id.
    c.companies.append({c.companyId, c.companyName, c.ctaxnum, c.departmentTree, c.departments});
    for (const auto& item : root.value(u"moreCompanies").toArray()) {
        const auto o = item.toObject();
        DemoOrg org{o.value(u"companyId").toString(), o.value(u"companyName").toString(),
                    o.value(u"ctaxnum").toString(), o.value(u"departments").toObject(), {}};
        if (org.companyId.isEmpty() || c.org(org.companyId)) {
            fail(error, QStringLiteral("a company lacks an id or is listed twice"));
            return std::nullopt;
        }
        if (!org.departmentTree.isEmpty())
            flatten(org.departmentTree, QStringLiteral("0"), org.departments);
        c.companies.append(org);
    }

    QSet<quint32> imIds;
    QSet<QString> accounts;
    for (const auto& item : root.value(u"users").toArray()) {
        const auto o = item.toObject();
        DemoUser u;
        u.account = o.value(u"account").toString();
        u.password = o.value(u"password").toString();
        u.userId = o.value(u"userId").toString();
        u.imId = quint32(o.value(u"imId").toInteger());
        u.realName = o.value(u"realName").toString();
        u.pinyin = o.value(u"pinyin").toString();
        u.mobile = o.value(u"mobile").toString();
        u.sex = o.value(u"sex").toString();
        u.email = o.value(u"email").toString();
        u.avatar = o.value(u"avatar").toString();
        u.companyId = o.value(u"companyId").toString();
        u.employeeId = o.value(u"employeeId").toString();
        for (const auto& d : o.value(u"departments").toArray())
            u.departments.append(d.toString());
        u.post = o.value(u"post").toString();
        // The main post goes in ahead of the "alsoIn" ones, which keeps it first in the list. A
        // friend from outside gets no entry here.
        if (!u.companyId.isEmpty())
            u.memberships.append({u.companyId, u.employeeId, u.departments, u.post});
        for (const auto& m : o.value(u"alsoIn").toArray()) {
            const auto mo = m.toObject();
            DemoMembership membership{mo.value(u"companyId").toString(), mo.value(u"employeeId").toString(), {},
                                      mo.value(u"post").toString()};
            for (const auto& d : mo.value(u"departments").toArray())
                membership.departments.append(d.toString());
            // An extra employer must already be in the company list, which is why the companies
            // are read before the users.
            if (!c.org(membership.companyId)) {
                fail(error, QStringLiteral("user %1 works for an unknown company").arg(u.account));
                return std::nullopt;
            }
            u.memberships.append(membership);
        }
        // IM id 0 is what a missing or unreadable number turns into, so it cannot belong to a
        // user.
        if (u.imId == 0 || u.userId.isEmpty() || u.account.isEmpty()) {
            fail(error, QStringLiteral("user %1 lacks an IM id, user id or account").arg(u.realName));
            return std::nullopt;
        }
        // Both values are keys of the index, where a second user with the same key would take the
        // place of the first.
        if (imIds.contains(u.imId) || accounts.contains(u.account)) {
            fail(error, QStringLiteral("user %1 is listed twice").arg(u.account));
            return std::nullopt;
        }
        imIds.insert(u.imId);
        accounts.insert(u.account);
        c.users.append(u);
    }
    for (const auto& item : root.value(u"friends").toArray()) {
        const auto pair = idList(item);
        // A friendship is exactly two known ids. It is stored once, and friendsOf() reads it from
        // either side.
        if (pair.size() != 2 || !imIds.contains(pair[0]) || !imIds.contains(pair[1])) {
            fail(error, QStringLiteral("a friendship names an unknown user"));
            return std::nullopt;
        }
        c.friends.append({pair[0], pair[1]});
    }
    for (const auto& item : root.value(u"groups").toArray()) {
        const auto o = item.toObject();
        DemoGroup g;
        g.groupId = quint32(o.value(u"groupId").toInteger());
        g.name = o.value(u"name").toString();
        g.type = o.value(u"type").toInt(2);
        g.creator = quint32(o.value(u"creator").toInteger());
        g.managers = idList(o.value(u"managers"));
        g.members = idList(o.value(u"members"));
        g.version = quint32(o.value(u"version").toInteger(1));
        // A creator left out reads as 0 and fails here, so a group needs a known creator even when
        // its member and manager lists are empty.
        for (auto id : g.members + g.managers + QList<quint32>{g.creator}) {
            if (!imIds.contains(id)) {
                fail(error, QStringLiteral("group %1 names the unknown user %2").arg(g.name).arg(id));
                return std::nullopt;
            }
        }
        c.groups.append(g);
    }
    for (const auto& item : root.value(u"messages").toArray()) {
        const auto o = item.toObject();
        DemoMessage m;
        m.from = quint32(o.value(u"from").toInteger());
        m.toUser = quint32(o.value(u"to").toInteger());
        m.toGroup = quint32(o.value(u"group").toInteger());
        m.text = o.value(u"text").toString();
        m.minutesAgo = o.value(u"minutesAgo").toInteger();
        m.read = o.value(u"read").toBool(true);
        // A non-zero group id makes this a group message, and "to" is then not checked. c.group()
        // searches the list at this point, as the index is not built yet.
        const bool known = imIds.contains(m.from) && (m.toGroup ? c.group(m.toGroup) != nullptr : imIds.contains(m.toUser));
        if (!known) {
            fail(error, QStringLiteral("a message names an unknown sender, user or group"));
            return std::nullopt;
        }
        c.messages.append(m);
    }
    for (const auto& item : root.value(u"serviceAccounts").toArray()) {
        const auto o = item.toObject();
        DemoServiceAccount a;
        a.imId = quint32(o.value(u"imId").toInteger());
        a.name = o.value(u"name").toString();
        a.image = o.value(u"image").toString();
        a.groups = idList(o.value(u"groups"));
        // An empty list passes, which is the case of an account that serves the whole company.
        const bool groupsKnown = std::all_of(a.groups.begin(), a.groups.end(), [&c](quint32 id) { return c.group(id); });
        if (a.imId == 0 || imIds.contains(a.imId) || !groupsKnown) {
            fail(error, QStringLiteral("service account %1 has no IM id of its own or names an unknown group").arg(a.name));
            return std::nullopt;
        }
        c.serviceAccounts.append(a);
    }
    c.serverSettings = root.value(u"serverSettings").toObject();
    c.version = root.value(u"version").toObject();
    // Runs once the lists are final. The index holds positions and not pointers, so it stays right
    // when the company is copied or moved.
    c.buildIndex();
    return c;
}

std::optional<DemoCompany> DemoCompany::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return fromJson(file.readAll(), error);
}

void DemoCompany::buildIndex()
{
    // Starting from an empty index drops the keys of users and groups that are gone since the last
    // build.
    index = Index{};
    for (qsizetype i = 0; i < users.size(); ++i) {
        const auto& u = users[i];
        index.byImId.insert(u.imId, i);
        index.byUserId.insert(u.userId, i);
        if (!u.account.isEmpty())
            index.byAccount.insert(u.account, i);
    }
    // A second pass, so that the accounts are in place before the first mobile goes in: a mobile
    // that equals somebody's account leads to the account's holder, and of two users who share a
    // mobile the first is kept.
    for (qsizetype i = 0; i < users.size(); ++i)
        if (!users[i].mobile.isEmpty() && !index.byAccount.contains(users[i].mobile))
            index.byAccount.insert(users[i].mobile, i);
    for (qsizetype i = 0; i < groups.size(); ++i)
        index.groupById.insert(groups[i].groupId, i);
    // The company id is part of the key because two companies may use the same department id:
    // "C1/11" and "C2/11" are separate entries. The first name found for a key stays.
    for (const auto& o : companies)
        for (const auto& d : o.departments)
            if (!index.departmentNames.contains(o.companyId + u'/' + d.id))
                index.departmentNames.insert(o.companyId + u'/' + d.id, d.name);
    // The sizes tell the look-ups whether the index still fits. With 5 users indexed and a sixth
    // appended, 5 differs from 6 and they search the list. Replacing a user in place keeps the
    // size, so it needs a new buildIndex().
    index.users = users.size();
    index.groups = groups.size();
}

const DemoUser* DemoCompany::userByImId(quint32 imId) const
{
    if (index.users == users.size()) {
        const auto i = index.byImId.value(imId, -1);
        return i < 0 ? nullptr : &users[i];
    }
    for (const auto& u : users)
        if (u.imId == imId)
            return &u;
    return nullptr;
}

const DemoUser* DemoCompany::userByUserId(const QString& userId) const
{
    if (index.users == users.size()) {
        const auto i = index.byUserId.value(userId, -1);
        return i < 0 ? nullptr : &users[i];
    }
    for (const auto& u : users)
        if (u.userId == userId)
            return &u;
    return nullptr;
}

const DemoUser* DemoCompany::userByAccount(const QString& accountOrMobile) const
{
    // Without this, the linear search would match an empty argument to the first user who has no
    // mobile.
    if (accountOrMobile.isEmpty())
        return nullptr;
    if (index.users == users.size()) {
        const auto i = index.byAccount.value(accountOrMobile, -1);
        return i < 0 ? nullptr : &users[i];
    }
    for (const auto& u : users)
        if (u.account == accountOrMobile || u.mobile == accountOrMobile)
            return &u;
    return nullptr;
}

const DemoGroup* DemoCompany::group(quint32 groupId) const
{
    if (index.groups == groups.size()) {
        const auto i = index.groupById.value(groupId, -1);
        return i < 0 ? nullptr : &groups[i];
    }
    for (const auto& g : groups)
        if (g.groupId == groupId)
            return &g;
    return nullptr;
}

// Searches the main company alone; the overload with a company id covers the further ones.
QString DemoCompany::departmentName(const QString& id) const
{
    for (const auto& d : departments)
        if (d.id == id)
            return d.name;
    return {};
}

const DemoOrg* DemoCompany::org(const QString& companyId) const
{
    for (const auto& o : companies)
        if (o.companyId == companyId)
            return &o;
    return nullptr;
}

QString DemoCompany::departmentName(const QString& companyId, const QString& id) const
{
    // Unlike the user and group look-ups, this relies on the index as soon as one was built,
    // whatever the sizes are now, so departments added later need a new buildIndex().
    if (index.users >= 0)
        return index.departmentNames.value(companyId + u'/' + id);
    if (const auto* o = org(companyId))
        for (const auto& d : o->departments)
            if (d.id == id)
                return d.name;
    return {};
}

const DemoMembership* DemoUser::membership(const QString& companyId) const
{
    for (const auto& m : memberships)
        if (m.companyId == companyId)
            return &m;
    return nullptr;
}

// With the pairs (1, 2) and (3, 1), friendsOf(1) gives 2 and 3, in the order of the pairs.
QList<quint32> DemoCompany::friendsOf(quint32 imId) const
{
    QList<quint32> out;
    for (const auto& [a, b] : friends) {
        if (a == imId)
            out.append(b);
        else if (b == imId)
            out.append(a);
    }
    return out;
}

} // namespace velune::devserver
