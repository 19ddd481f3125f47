/*
 * Grows a small demo company to the size a CompanyScale asks for. Departments, colleagues, groups
 * and messages are built in that order, since people are placed in squads, groups are filled with
 * people, and messages need both. The figures for colleagues, groups, recent sessions and waiting
 * messages are totals, so what the company already holds is subtracted first. Names, ids and texts
 * come from loop counters and fixed tables, and group members from a seeded generator, so equal
 * input gives equal output. The index is rebuilt after the groups and again after the messages.
 */
#include "devserver/LargeCompany.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <random>

namespace velune::devserver {

namespace {

struct Syllable {
    const char16_t* text;
    const char* pinyin;
};

// Thirty surnames and thirty-six given names make 1080 pairs before one repeats.
const Syllable kSurnames[] = {
    {u"王", "wang"}, {u"李", "li"},   {u"张", "zhang"}, {u"刘", "liu"},  {u"陈", "chen"}, {u"杨", "yang"},
    {u"赵", "zhao"}, {u"黄", "huang"}, {u"周", "zhou"}, {u"吴", "wu"},   {u"徐", "xu"},   {u"孙", "sun"},
    {u"胡", "hu"},   {u"朱", "zhu"},  {u"高", "gao"},   {u"林", "lin"},  {u"何", "he"},   {u"郭", "guo"},
    {u"马", "ma"},   {u"罗", "luo"},  {u"梁", "liang"}, {u"宋", "song"}, {u"郑", "zheng"}, {u"谢", "xie"},
    {u"韩", "han"},  {u"唐", "tang"}, {u"冯", "feng"},  {u"于", "yu"},   {u"董", "dong"}, {u"萧", "xiao"},
};
const Syllable kGiven[] = {
    {u"伟", "wei"},   {u"芳", "fang"}, {u"娜", "na"},    {u"敏", "min"},   {u"静", "jing"},  {u"丽", "li"},
    {u"强", "qiang"}, {u"磊", "lei"},  {u"军", "jun"},   {u"洋", "yang"},  {u"勇", "yong"},  {u"艳", "yan"},
    {u"杰", "jie"},   {u"涛", "tao"},  {u"明", "ming"},  {u"超", "chao"},  {u"秀", "xiu"},   {u"霞", "xia"},
    {u"平", "ping"},  {u"刚", "gang"}, {u"桂", "gui"},   {u"华", "hua"},   {u"辉", "hui"},   {u"鹏", "peng"},
    {u"宇", "yu"},    {u"晨", "chen"}, {u"欣", "xin"},   {u"悦", "yue"},   {u"博", "bo"},    {u"琳", "lin"},
    {u"浩", "hao"},   {u"然", "ran"},  {u"思", "si"},    {u"雨", "yu"},    {u"泽", "ze"},    {u"佳", "jia"},
};
const char16_t* const kDivisions[] = {u"华北事业部", u"华东事业部", u"华南事业部", u"西南事业部",
                                      u"西北事业部", u"东北事业部", u"海外事业部", u"平台事业部"};
const char16_t* const kDepartments[] = {u"产品部", u"研发部", u"测试部", u"销售部", u"运营部", u"客服部"};
const char16_t* const kTeams[] = {u"一组", u"二组", u"三组", u"四组", u"五组"};
const char16_t* const kPosts[] = {u"工程师", u"高级工程师", u"产品经理", u"销售代表", u"运营专员",
                                  u"客服专员", u"项目经理", u"设计师", u"测试工程师", u"主管"};
const char16_t* const kGroupTopics[] = {u"项目群", u"周会", u"技术交流", u"需求评审", u"值班", u"读书会",
                                        u"客户对接", u"发布小组", u"午餐约饭", u"跑步俱乐部"};
const char16_t* const kTexts[] = {
    u"这个需求今天能评审完吗？", u"好的，我下午看一下。",       u"会议改到明天上午十点。",
    u"报价单已经发到邮箱了。",   u"测试环境又不稳定了。",       u"谢谢，辛苦了！",
    u"客户那边确认了方案。",     u"周报记得周五前交。",         u"新版本已经发布。",
    u"麻烦帮我看一下这个问题。", u"收到，马上处理。",           u"合同今天需要盖章。",
    u"下周出差的行程定了吗？",   u"接口文档更新在共享盘里。",   u"晚上聚餐，别忘了。",
};

QString text16(const char16_t* s)
{
    return QString::fromUtf16(s);
}

QJsonObject departmentNode(const QString& id, const QString& name, const QJsonArray& children = {})
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("children"), children}};
}

// Lists a node before its children, each with its parent's id, so a parent comes ahead of
// everything under it. A node without children ends the recursion.
void flatten(const QJsonObject& node, const QString& parent, QList<DemoDepartment>& out)
{
    out.append({node.value(u"id").toString(), node.value(u"name").toString(), parent});
    for (const auto& child : node.value(u"children").toArray())
        flatten(child.toObject(), node.value(u"id").toString(), out);
}

// Group messages count by membership, whoever sent them, and an unknown group counts as no. Direct
// messages count when the user is at either end.
bool inSession(const DemoMessage& m, quint32 user, const DemoCompany& c)
{
    if (m.toGroup) {
        const auto* g = c.group(m.toGroup);
        return g && g->members.contains(user);
    }
    return m.from == user || m.toUser == user;
}

} // namespace

// Works on its own copy, so the caller's company stays as it was. Existing users, groups and
// messages are kept and new ones appended.
DemoCompany largeDemoCompany(DemoCompany c, const CompanyScale& scale)
{
    c.buildIndex();
    const quint32 me = scale.signedInUser;
    std::minstd_rand random(20261217);
    const auto pick = [&](int n) { return int(random() % unsigned(std::max(1, n))); };

    // Nested departments under the main company's root: divisions, departments, teams, squads.
    QJsonObject root = c.departmentTree;
    QJsonArray top = root.value(u"children").toArray();
    QStringList leaves;
    // Each node takes its id before its children do: the first division is 500001, its first
    // department 500002, the first team 500003 and that team's squads 500004 to 500007. Eight
    // divisions of 6 departments, 5 teams and 4 squads make 960 squads.
    int nextDepartment = 500000;
    for (const auto* division : kDivisions) {
        QJsonArray departments;
        const QString divisionId = QString::number(++nextDepartment);
        for (const auto* department : kDepartments) {
            QJsonArray teams;
            const QString departmentId = QString::number(++nextDepartment);
            for (const auto* team : kTeams) {
                QJsonArray squads;
                const QString teamId = QString::number(++nextDepartment);
                for (int squad = 1; squad <= 4; ++squad) {
                    const QString squadId = QString::number(++nextDepartment);
                    squads.append(departmentNode(squadId, QStringLiteral("第%1小队").arg(squad)));
                    leaves << squadId;
                }
                teams.append(departmentNode(teamId, text16(department).left(2) + text16(team), squads));
            }
            departments.append(departmentNode(departmentId, text16(department), teams));
        }
        top.append(departmentNode(divisionId, text16(division), departments));
    }
    root.insert(QStringLiteral("children"), top);
    c.departmentTree = root;
    // Rebuilt from the tree rather than extended, so the flat list and the tree describe the same
    // departments.
    c.departments.clear();
    flatten(root, QStringLiteral("0"), c.departments);
    if (!c.companies.isEmpty()) {
        c.companies[0].departmentTree = c.departmentTree;
        c.companies[0].departments = c.departments;
    }

    // Colleagues.
    int present = 0;
    for (const auto& u : c.users)
        if (u.membership(c.companyId))
            ++present;
    const int newPeople = std::max(0, scale.colleagues - present);
    QList<quint32> generated;
    generated.reserve(newPeople);
    for (int i = 0; i < newPeople; ++i) {
        // The surname changes with each person and the given name every 30 people: i = 31 takes
        // index 1 in both tables and gives 李芳.
        const auto& surname = kSurnames[i % std::size(kSurnames)];
        const auto& given = kGiven[(i / std::size(kSurnames)) % std::size(kGiven)];
        const auto& second = kGiven[(i / (std::size(kSurnames) * std::size(kGiven)) + i) % std::size(kGiven)];
        // The first 1080 people have one given character, the next 2160 have two, and then the
        // cycle repeats. Names can recur, while accounts and ids do not.
        const bool twoChars = (i / (std::size(kSurnames) * std::size(kGiven))) % 3 != 0;
        DemoUser u;
        u.account = QStringLiteral("staff%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        u.password = QStringLiteral("velune123");
        u.userId = QString::number(500001 + i);
        u.imId = quint32(100001 + i);
        u.realName = text16(surname.text) + text16(given.text) + (twoChars ? text16(second.text) : QString());
        u.pinyin = QString::fromLatin1(surname.pinyin) + QString::fromLatin1(given.pinyin) +
                   (twoChars ? QString::fromLatin1(second.pinyin) : QString());
        u.mobile = QStringLiteral("139%1").arg(10000000 + i);
        u.sex = i % 2 ? QStringLiteral("F") : QStringLiteral("M");
        u.email = u.account + QStringLiteral("@qinglan.example");
        u.companyId = c.companyId;
        u.employeeId = QStringLiteral("e%1").arg(500001 + i);
        u.departments = {leaves[i % leaves.size()]};
        u.post = text16(kPosts[i % std::size(kPosts)]);
        u.memberships.append({u.companyId, u.employeeId, u.departments, u.post});
        generated << u.imId;
        c.users.append(std::move(u));
    }

    // What the user already has in the small demo.
    QSet<quint64> baseSessions;
    int baseUnread = 0;
    for (const auto& m : c.messages) {
        if (!inSession(m, me, c))
            continue;
        // Bit 40 marks a group and lies above any 32-bit id, so group 60001 and a user with the
        // same number count as two sessions. A direct session is keyed by the other person.
        baseSessions.insert(m.toGroup ? (quint64(1) << 40) | m.toGroup : quint64(m.from == me ? m.toUser : m.from));
        if (!m.read && m.from != me)
            ++baseUnread;
    }
    const int newSessions = std::max(0, scale.recentSessions - int(baseSessions.size()));
    // Two fifths of the new sessions are groups, capped by how many groups will be created: 100
    // sessions with enough groups give 40 groups and 60 people.
    const int recentGroups = std::min(newSessions * 2 / 5, std::max(0, scale.groups - int(c.groups.size())));
    const int recentSingles = newSessions - recentGroups;

    // Groups: the user's recent ones first, then quiet ones of the user, then the rest.
    const int newGroups = std::max(0, scale.groups - int(c.groups.size()));
    QList<quint32> myRecentGroups;
    for (int g = 0; g < newGroups && !generated.isEmpty(); ++g) {
        DemoGroup group;
        group.groupId = quint32(60001 + g);
        group.name = text16(kDivisions[g % std::size(kDivisions)]).left(2) + text16(kGroupTopics[g % std::size(kGroupTopics)]) +
                     QString::number(g / int(std::size(kGroupTopics)) + 1);
        const bool mine = g < recentGroups + scale.quietGroups;
        const int size = 4 + pick(40);
        QSet<quint32> members;
        if (mine)
            members.insert(me);
        while (members.size() < size)
            members.insert(generated[pick(int(generated.size()))]);
        group.members = members.values();
        // A QSet has no stable order; sorting keeps the list, and the creator picked from it, the
        // same on each run.
        std::sort(group.members.begin(), group.members.end());
        group.creator = group.members.first() == me && group.members.size() > 1 ? group.members[1] : group.members.first();
        group.managers = {group.creator};
        group.version = 1;
        if (g < recentGroups)
            myRecentGroups << group.groupId;
        c.groups.append(std::move(group));
    }
    c.buildIndex();

    // History: per new session one older message of the user's, read, then the waiting ones.
    struct Session {
        quint32 peer = 0;
        quint32 group = 0;
    };
    QList<Session> sessions;
    // Of every five sessions the first two are groups and the other three people, until one kind
    // runs out and the other fills the rest.
    for (int s = 0, g = 0, p = 0; s < newSessions; ++s) {
        // Groups and people alternate through the list, most recent first.
        const bool group = g < myRecentGroups.size() && (p >= recentSingles || s % 5 < 2);
        // People are taken 61 apart: with 1000 generated, the first three sit at indexes 0, 61 and
        // 122.
        if (group)
            sessions << Session{0, myRecentGroups[g++]};
        else if (p < recentSingles && !generated.isEmpty())
            sessions << Session{generated[(p++ * 61) % generated.size()], 0};
    }
    const int waiting = std::max(0, scale.waitingMessages - baseUnread);
    QList<int> weights;
    int weightSum = 0;
    for (int s = 0; s < sessions.size(); ++s) {
        // Weights run from 1 to 13, starting 1, 8, 2, 9, 3, so the unread counts differ between
        // neighbouring sessions.
        weights << 1 + (s * 7) % 13;
        weightSum += weights.last();
    }
    QList<int> unread;
    int assigned = 0;
    for (int s = 0; s < sessions.size(); ++s) {
        // Shares are rounded down and the loop below deals out the rest, one each from the first
        // session. Ten waiting messages over weights 1, 8 and 2 give 0, 7 and 1, and the two left
        // over make that 1, 8 and 1.
        unread << int(qint64(waiting) * weights[s] / std::max(1, weightSum));
        assigned += unread.last();
    }
    for (int s = 0; assigned < waiting && !sessions.isEmpty(); s = (s + 1) % int(sessions.size()), ++assigned)
        ++unread[s];

    for (int s = 0; s < sessions.size(); ++s) {
        const Session& session = sessions[s];
        // A session's last message is newest + 1 minutes old whatever its unread count, so the
        // sessions keep their list order: 3, 10, 17. With three unread in session 0, the user's
        // own message is 6 minutes old and the unread ones 5, 4 and 3.
        const qint64 newest = 2 + qint64(s) * 7;
        DemoMessage mine;
        mine.from = me;
        mine.toUser = session.peer;
        mine.toGroup = session.group;
        mine.text = text16(kTexts[s % std::size(kTexts)]);
        mine.minutesAgo = newest + unread[s] + 1;
        mine.read = true;
        c.messages.append(mine);
        const auto* group = session.group ? c.group(session.group) : nullptr;
        for (int k = 0; k < unread[s]; ++k) {
            DemoMessage m;
            m.toUser = session.group ? 0 : me;
            m.toGroup = session.group;
            // New groups have at least four members, so there is another sender to find and the
            // draw can end.
            if (group) {
                do
                    m.from = group->members[pick(int(group->members.size()))];
                while (m.from == me);
            } else {
                m.from = session.peer;
            }
            m.text = text16(kTexts[(s + k + 1) % std::size(kTexts)]);
            m.minutesAgo = newest + unread[s] - k;
            m.read = false;
            c.messages.append(m);
        }
    }
    c.buildIndex();
    return c;
}

} // namespace velune::devserver
