/*
 * Builds the picker's tree of candidates, filters it by typed text and keeps track of what is
 * chosen. A load fills m_groups from the source callbacks, each tested before it is called, and
 * copies it to m_showGroups. A search replaces only m_showGroups, so clearing the text brings the
 * tree back without a new load. The choice lives in selectUsers and selectUserIds, two lists that
 * must change together. dataType and groupEntity have to be set before loading, because they
 * decide which sections appear and who is left out.
 */
#include "groups/picker/GKAddChatGroupModel.h"

#include "core/util/StringAddition.h"
#include "groups/picker/PickerTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace velune {

namespace pt = pickertexts;

namespace {

// The pinyin of a name with capitalised syllables ("李四" gives "LiSi") and its initials
// ("ls"), through ICU; remembered per name.
struct NamePinyin {
    QString capitalised;
    QString initials;
};

NamePinyin pinyinOfName(const QString& name)
{
    // One cache shared by every model and used without a lock, so calls must stay on one thread.
    static QHash<QString, NamePinyin> cache;
    if (name.isEmpty())
        return {};
    if (const auto it = cache.constFind(name); it != cache.constEnd())
        return it.value();
    NamePinyin p;
    for (const QString& syllable : StringAddition::transliterate(name).split(u' ', Qt::SkipEmptyParts)) {
        // A part that does not begin with a letter, such as a digit or a sign, adds nothing to
        // either form. "li si 2" therefore gives "LiSi" and "ls".
        if (!syllable.at(0).isLetter())
            continue;
        p.capitalised += syllable.at(0).toUpper() + syllable.mid(1).toLower();
        p.initials += syllable.at(0).toLower();
    }
    // Past 20000 names the whole cache is dropped and fills up again, which bounds its memory. The
    // result is returned by value, so emptying the cache leaves earlier results intact.
    if (cache.size() > 20000)
        cache.clear();
    return cache.insert(name, p).value();
}

// The text begins a syllable of a field stored with capitalised syllables.
bool startsSyllable(const QString& field, const QString& text)
{
    // The text must already be in lower case. In "LiSi", "si" is found at 2, where the field has a
    // capital S, so it matches; "i" is found at 1, inside a syllable, and does not.
    const qsizetype at = field.toLower().indexOf(text);
    if (at < 0)
        return false;
    // Read from the field as stored, since the lower-cased form used for the search has lost the
    // syllable marks.
    const QChar c = field.at(at);
    return c >= u'A' && c <= u'Z';
}

// Gives the bare id whichever kind of entry it is, so isFixed can compare a person with a chat. An
// entry that holds none of the three gives an empty string.
QString idOfFixed(const PickerItem& entry)
{
    if (entry.user)
        return entry.user->ID();
    if (entry.group)
        return entry.group->ID();
    if (entry.session)
        return entry.session->sessionID();
    return QString();
}

} // namespace

GKAddChatGroupModel::GKAddChatGroupModel(PickerSources sources) : m_sources(std::move(sources))
{
    // Read from m_sources because the parameter has been moved from by now. The signed-in user
    // joins the fixed entries, which isFixed reports.
    if (m_sources.myUser)
        if (const auto me = m_sources.myUser())
            canNotOpearteMembers.append(PickerItem::of(me));
}

GKAddChatGroupModel::~GKAddChatGroupModel() = default;

QString GKAddChatGroupModel::groupId() const { return groupEntity ? groupEntity->ID() : QString(); }

bool GKAddChatGroupModel::isFileHelper(const MTUserEntityPtr& user) const
{
    // False for every user unless NoFileHelper is set, so callers need not test the bit
    // themselves.
    return (dataType & NoFileHelper) && user && user->cType() == 1;
}

// ---- loaders

void GKAddChatGroupModel::loadAllWorkListSuccess(const std::function<void()>& success, const std::function<void()>&)
{
    // Emptied first, so loading again replaces the tree instead of doubling it.
    m_groups.clear();
    if (dataType & GroupMembersFirst)
        m_groups.append(PickerItem::of(geMembersGroup()));
    m_groups.append(PickerItem::of(getRecentSession()));

    auto friends = std::make_shared<GKAddChatGroup>();
    friends->name = pt::kSectionFriends;
    QList<MTUserEntityPtr> people = m_sources.friends ? m_sources.friends() : QList<MTUserEntityPtr>();
    if (dataType & NoFileHelper) {
        const auto helper = std::find_if(people.begin(), people.end(), [](const MTUserEntityPtr& u) { return u && u->cType() == 1; });
        // The search stops at the first user with type 1, so one entry is removed at most; with
        // none found, the list stays as it is.
        if (helper != people.end())
            people.erase(helper);
    }
    for (const auto& u : people)
        if (u)
            friends->users.append(PickerItem::of(u));
    m_groups.append(PickerItem::of(friends));

    const QVariantList companies = m_sources.companyList ? m_sources.companyList() : QVariantList();
    for (const QVariant& entry : companies) {
        const QVariantMap company = entry.toMap();
        if (!company.contains(QStringLiteral("companyId")))
            continue;
        auto node = std::make_shared<GKAddChatGroup>();
        node->name = company.value(QStringLiteral("companyName")).toString();
        // Not a department of its own: this id is passed to workUsers below to fetch the people
        // filed directly under the company.
        node->departmentID = QStringLiteral("-1");
        node->companyid = company.value(QStringLiteral("companyId")).toString();
        m_groups.append(PickerItem::of(node));
    }

    const QHash<QString, QJsonArray> departments = m_sources.departments ? m_sources.departments() : QHash<QString, QJsonArray>();
    for (auto it = departments.constBegin(); it != departments.constEnd(); ++it) {
        const QString companyId = it.key();
        // The first record is the root, and its children become the company's top departments. A
        // company with an empty array gets an empty object, hence no departments, but its direct
        // colleagues are still added.
        const QJsonObject root = it.value().isEmpty() ? QJsonObject() : it.value().first().toObject();
        for (const PickerItem& item : std::as_const(m_groups)) {
            // Sections such as the friends are given no company id. The test for an empty id keeps
            // a department entry with an empty key from being filled into them.
            if (!item.node || item.node->companyid != companyId || companyId.isEmpty())
                continue;
            // Every company node gets its own department nodes.
            QList<PickerItem> nodes;
            for (const QJsonValue& child : root.value(QStringLiteral("children")).toArray())
                if (child.isObject())
                    nodes.append(PickerItem::of(GKAddChatGroup::fromRecord(child.toObject())));
            // The items hold shared pointers, so the nodes added here are the same ones addUser
            // fills next. Departments go in before the direct colleagues and so stand above them.
            item.node->users.append(nodes);
            addUser(nodes, companyId);
            if (m_sources.workUsers)
                for (const auto& u : m_sources.workUsers(item.node->departmentID, companyId))
                    if (u)
                        item.node->users.append(PickerItem::of(u));
        }
    }
    m_showGroups = m_groups;
    if (success)
        success();
}

// Appends to the tree as it stands instead of clearing it first, so it is meant for a model that
// has not loaded anything yet.
void GKAddChatGroupModel::loadAllUsersWithTheDeleteGroupMembers(const QList<MTUserEntityPtr>& users)
{
    for (const auto& u : users)
        if (u)
            m_groups.append(PickerItem::of(u));
    m_showGroups = m_groups;
}

// Fills the departments from the bottom up. It is const because only the shared nodes change, not
// the model's own members.
void GKAddChatGroupModel::addUser(const QList<PickerItem>& nodes, const QString& companyId) const
{
    for (const PickerItem& item : nodes) {
        if (!item.node)
            continue;
        // Goes down before this department's people are added, so sub-departments come first in
        // the list. Entries without a node, such as people, are skipped above, which ends the
        // recursion.
        addUser(item.node->users, companyId);
        if (m_sources.workUsers)
            for (const auto& u : m_sources.workUsers(item.node->departmentID, companyId))
                if (u)
                    item.node->users.append(PickerItem::of(u));
    }
}

GKAddChatGroupPtr GKAddChatGroupModel::geMembersGroup() const
{
    auto section = std::make_shared<GKAddChatGroup>();
    section->name = pt::kSectionMembers;
    if (!groupEntity)
        return section;
    const QStringList managers = groupEntity->groupExtend() ? groupEntity->groupExtend()->managerIds() : QStringList();
    // Managers go to the front and others to the end. With managers M1 and M2, the members A, M1,
    // B, M2 come out as M2, M1, A, B: each later manager lands before the earlier one.
    const auto place = [&](const MTUserEntityPtr& u) {
        if (managers.contains(u->ID()))
            section->users.prepend(PickerItem::of(u));
        else
            section->users.append(PickerItem::of(u));
    };
    // Ids the roster does not know are held back for a second pass over the outside users, so
    // ordinary outside members follow the roster's. An id unknown to both is left out.
    QStringList unknown;
    for (const QString& id : groupEntity->groupUserIds()) {
        if (const auto u = m_sources.rosterUser ? m_sources.rosterUser(id) : nullptr)
            place(u);
        else
            unknown << id;
    }
    for (const QString& id : std::as_const(unknown))
        if (const auto u = m_sources.tempUser ? m_sources.tempUser(id) : nullptr)
            place(u);
    return section;
}

GKAddChatGroupPtr GKAddChatGroupModel::getRecentSession() const
{
    auto section = std::make_shared<GKAddChatGroup>();
    section->name = pt::kSectionRecent;
    QList<MTSessionEntityPtr> candidates;
    // All chats win when both bits are set. With neither bit, the section is still returned, but
    // empty.
    if ((dataType & RecentAllSessions) && m_sources.allSessions)
        candidates = m_sources.allSessions();
    else if ((dataType & RecentPartners) && m_sources.sessionsOfType)
        candidates = m_sources.sessionsOfType(1);
    // Has to come before the sort, whose comparison reads both sessions without a null test.
    candidates.removeAll(nullptr);
    // Newest first; being stable, the sort keeps chats with equal times in the order they came in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MTSessionEntityPtr& a, const MTSessionEntityPtr& b) { return a->timeInterval() > b->timeInterval(); });
    for (const auto& session : std::as_const(candidates)) {
        const QString id = session->sessionID();
        const bool group = id.startsWith(QStringLiteral("group_"));
        bool numeric = false;
        const qint64 number = id.toLongLong(&numeric);
        // "999" is left out and "1000" stays. The numeric flag matters because an id that is no
        // number converts to 0 and would otherwise fall below the limit.
        if ((dataType & NoServiceAccounts) && !group && numeric && number < 1000)
            continue;
        if (dataType & RecentAllSessions) {
            // Group chats are kept without a look-up. A one-to-one chat appears only if its
            // partner is in the roster.
            if (!group && session->sessionType() != 2) {
                const auto partner = m_sources.rosterUser ? m_sources.rosterUser(session->originID()) : nullptr;
                if (!partner)
                    continue;
            }
            section->users.append(PickerItem::of(session));
            continue;
        }
        // Counts the partners added, not the chats looked at, so skipped chats do not use up the
        // limit and older ones can fill it.
        if (section->users.size() >= kRecentPartnerLimit)
            break;
        if (group || session->sessionType() == 2)
            continue;
        const auto partner = m_sources.rosterUser ? m_sources.rosterUser(session->originID()) : nullptr;
        // The row is the person rather than the chat, unlike in the all-chats branch above.
        if (partner && !isFileHelper(partner))
            section->users.append(PickerItem::of(partner));
    }
    return section;
}

// ---- search

void GKAddChatGroupModel::searchUser(const QString& text, const std::optional<QList<MTUserEntityPtr>>& users,
                                     std::function<void()> block)
{
    // Moved on before anything else, even for an empty text, so a group answer still on its way
    // can no longer overwrite what is shown now.
    const quint64 generation = ++*m_searchGeneration;
    if (text.isEmpty()) {
        m_showGroups = m_groups;
        if (block)
            block();
        return;
    }
    m_showGroups.clear();
    QList<PickerItem> candidates;
    // An empty list differs from no list: it finds nobody, while a missing one searches every
    // known person.
    if (users) {
        for (const auto& u : *users)
            if (u)
                candidates.append(PickerItem::of(u));
        m_showGroups.append(matchByUsers(candidates, text));
        if (block)
            block();
        return;
    }
    QList<MTUserEntityPtr> all = m_sources.allUsers ? m_sources.allUsers() : QList<MTUserEntityPtr>();
    if (dataType & NoFileHelper) {
        const auto helper = std::find_if(all.begin(), all.end(), [](const MTUserEntityPtr& u) { return u && u->cType() == 1; });
        if (helper != all.end())
            all.erase(helper);
    }
    for (const auto& u : all)
        if (u)
            candidates.append(PickerItem::of(u));
    QList<PickerItem> matches = matchByUsers(candidates, text);
    if (!(dataType & RecentAllSessions) || !m_sources.searchGroups) {
        m_showGroups.append(matches);
        if (block)
            block();
        return;
    }
    // The model holds the shared counter, so the lock fails once the model is gone. The callback
    // tests this before it touches any member through its raw this pointer.
    std::weak_ptr<quint64> alive = m_searchGeneration;
    // The people found travel along in matches and are shown together with the groups, so block
    // runs here when the answer arrives.
    m_sources.searchGroups(text.toLower(), [this, alive, generation, matches, block](QList<MTGroupEntityPtr> found) mutable {
        const auto current = alive.lock();
        // The picker closed, or a newer text was typed meanwhile.
        if (!current || *current != generation)
            return;
        for (const auto& g : found) {
            if (!g)
                continue;
            // The list grows inside this loop, so a group that occurs twice in the answer is added
            // once.
            const bool already = std::any_of(matches.begin(), matches.end(),
                                             [&](const PickerItem& m) { return m.group && m.group->ID() == g->ID(); });
            if (!already)
                matches.append(PickerItem::of(g));
        }
        m_showGroups.append(matches);
        if (block)
            block();
    });
}

QList<PickerItem> GKAddChatGroupModel::matchByUsers(const QList<PickerItem>& list, const QString& text)
{
    const QString t = text.toLower();
    QList<PickerItem> result;
    QSet<QString> taken;
    for (const PickerItem& item : list) {
        // The same person can be in the list more than once, for instance as a friend and as a
        // colleague. The id test comes before the costlier text match and the first occurrence
        // wins.
        if (!item.user || taken.contains(item.user->ID()) || !userMatches(*item.user, t))
            continue;
        taken.insert(item.user->ID());
        result.append(item);
    }
    return result;
}

bool GKAddChatGroupModel::userMatches(const MTUserEntity& user, const QString& t)
{
    // An empty text would be contained in every field, and the look at its first character below
    // needs at least one.
    if (t.isEmpty())
        return false;
    if (user.realName().toLower().contains(t) || user.remarkName().toLower().contains(t) || user.tel().contains(t)
        || user.empname().contains(t))
        return true;
    // Copies: a second look-up may grow the cache.
    const NamePinyin real = pinyinOfName(user.realName());
    const NamePinyin remark = pinyinOfName(user.remarkName());
    // The tabs keep the three sets of initials apart: with "ls" and "zw" side by side, "sz" must
    // not match across the border.
    const QString initials = user.simpPy().toLower() + u'\t' + real.initials + u'\t' + remark.initials;
    if (initials.contains(t))
        return true;
    // A syllable that starts with the text must have its first letter among the initials. For
    // "LiSi" with "ls", "si" goes on to the full comparison, while "an" is turned away cheaply.
    if (!initials.contains(t.at(0)))
        return false;
    for (const QString& field : {user.pyRealName(), user.pyRemark(), user.pyname(), real.capitalised, remark.capitalised})
        if (startsSyllable(field, t))
            return true;
    return false;
}

// ---- selection

bool GKAddChatGroupModel::exitInSelectedUsers(const PickerItem& item) const
{
    if (!item.isEntity())
        return false;
    // The two lists use different forms of id, the plain id for initial members and the selection
    // key for chosen entries, so each is asked with its own.
    return initialGroupUsersIDs.contains(item.plainId()) || selectUserIds.contains(item.selectionKey());
}

bool GKAddChatGroupModel::couldSelected(const PickerItem& item) const
{
    // Entries that are not a person, group or chat, such as section headings, count as selectable
    // here; selectItem itself ignores them.
    return !item.isEntity() || !initialGroupUsersIDs.contains(item.plainId());
}

bool GKAddChatGroupModel::isFixed(const PickerItem& item) const
{
    if (!item.isEntity())
        return false;
    // The last branch reads the session without a test and relies on isEntity having made sure
    // that one of the three is set.
    const QString id = item.user ? item.user->ID() : item.group ? item.group->ID() : item.session->sessionID();
    return std::any_of(canNotOpearteMembers.begin(), canNotOpearteMembers.end(),
                       [&](const PickerItem& entry) { return idOfFixed(entry) == id; });
}

void GKAddChatGroupModel::selectItem(const PickerItem& item)
{
    if (!item.isEntity() || initialGroupUsersIDs.contains(item.plainId()))
        return;
    const QString key = item.selectionKey();
    // The key decides, not the object, so clicking the same person in another section removes the
    // choice instead of adding it twice.
    if (!selectUserIds.contains(key))
        addUserToSelectUsersList(item);
    else
        removeExistItemById(key);
}

void GKAddChatGroupModel::addUserToSelectUsersList(const PickerItem& item)
{
    // Both lists are appended to together, which keeps them in the same order. Code that changes
    // one of these public lists directly must change the other too.
    selectUsers.append(item);
    selectUserIds.append(item.selectionKey());
}

void GKAddChatGroupModel::removeExistItemById(const QString& key)
{
    // The entry removed may be another object than the one clicked: the same person from
    // another section, or a group chosen through its chat.
    for (qsizetype i = 0; i < selectUsers.size(); ++i)
        if (selectUsers.at(i).selectionKey() == key) {
            // Leaving the loop right after the removal matters, since the later entries have moved
            // down by one index.
            selectUsers.removeAt(i);
            break;
        }
    selectUserIds.removeOne(key);
}

} // namespace velune
