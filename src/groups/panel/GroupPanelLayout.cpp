/*
 * Works out what the panel shows from a group's kind, the user's role and the member list.
 * setMembers puts the operation tiles ahead of the members, recompute derives the collapsed tiles
 * and the row count, and rows turns the result into row heights. The role and the availability of
 * the operations are read while setMembers builds the grid, so they have to be set before it; a
 * later setRole leaves the tiles as they are. The functions at the end set a switch in the avatar
 * text and measure or cut text by visible characters.
 */
#include "groups/panel/GroupPanelLayout.h"

#include "groups/panel/GroupPanelTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace velune {

namespace pt = paneltexts;

GroupPanelRole GroupPanelRole::forGroup(const MTGroupEntity& group, bool manager, qint64 isPrivacyGroup)
{
    GroupPanelRole role;
    role.isGroup = true;
    role.type = group.vlGroupType();
    role.manager = manager;
    // Any value but 0 counts as private, a negative one included.
    role.privacyGroup = isPrivacyGroup != 0;
    // Without the extra record the count is 0, which hides the quit row, as showQuitGroupView
    // needs more than one manager.
    role.managerCount = group.groupExtend() ? int(group.groupExtend()->managerIds().size()) : 0;
    role.managerInvite = group.managerInviteStatus();
    return role;
}

// A manager of a kind 4 group gets the quit text, like an ordinary member.
QString GroupPanelRole::quitText() const { return managerNotTaxEnterprise() ? pt::kDismissGroup : pt::kQuitGroup; }

QList<MTUserEntityPtr> GroupPanelLayout::orderMembers(const QStringList& memberIds, const QStringList& managerIds,
                                                      const UserLookup& roster, const UserLookup& temporary)
{
    QList<MTUserEntityPtr> members;
    QStringList unknown;
    // Inserting at the front turns the managers round: members a, M1, b, M2 come out as M2, M1, a,
    // b. The order follows memberIds; managerIds only tells who is a manager.
    const auto place = [&](const MTUserEntityPtr& user, const QString& id, int front) {
        if (managerIds.contains(id))
            members.insert(front, user);
        else
            members.append(user);
    };
    for (const QString& id : memberIds) {
        // An empty lookup counts as knowing nobody, since calling an empty std::function throws.
        if (const auto user = roster ? roster(id) : nullptr)
            place(user, id, 0);
        else
            unknown << id;
    }
    // Temporary managers go before every other member, temporary others to the end.
    for (const QString& id : unknown)
        if (const auto user = temporary ? temporary(id) : nullptr)
            place(user, id, 0);
    return members;
}

QList<MTUserEntityPtr> GroupPanelLayout::orderManagers(const QStringList& managerIds, const UserLookup& roster,
                                                       const UserLookup& temporary)
{
    QList<MTUserEntityPtr> managers;
    QStringList unknown;
    // Both passes keep the stored order: for A, B, C with B missing from the roster, the result is
    // A, C, B.
    for (const QString& id : managerIds) {
        if (const auto user = roster ? roster(id) : nullptr)
            managers << user;
        else
            unknown << id;
    }
    for (const QString& id : unknown)
        if (const auto user = temporary ? temporary(id) : nullptr)
            managers << user;
    return managers;
}

QList<PanelTile::Kind> GroupPanelLayout::operationItems(const GroupPanelRole& role)
{
    if (!role.isGroup)
        return {PanelTile::Add};
    // Tested before the manager flag, so even a manager gets no operation tiles here.
    if (role.type == 1)
        return {};
    if (role.manager)
        return {PanelTile::Add, PanelTile::Delete};
    if ((role.type == 2 || role.type == 6) && !role.managerInvite)
        return {PanelTile::Add};
    return {};
}

void GroupPanelLayout::setMembers(const QList<MTUserEntityPtr>& members)
{
    m_allMembersTemp.clear();
    m_allMembers.clear();
    m_partMembers.clear();
    m_operateNum = 0;
    m_usersRowNumber = 0;
    if (members.isEmpty())
        return;
    m_allMembersTemp = members;
    const auto operations = m_operationsAvailable ? operationItems(m_role) : QList<PanelTile::Kind>();
    for (const auto kind : operations)
        m_allMembers.append(PanelTile{kind, nullptr});
    for (const auto& user : members)
        m_allMembers.append(PanelTile{PanelTile::Member, user});
    // The offset from a member's index to its tile: with add and delete in front, member 0 is tile
    // 2. removeMembers relies on it.
    m_operateNum = int(operations.size());
    recompute();
}

void GroupPanelLayout::setLookMore(bool expanded)
{
    m_isLookMore = expanded;
    recompute();
}

void GroupPanelLayout::removeMembers(const QStringList& ids)
{
    for (const QString& id : ids) {
        for (qsizetype i = 0; i < m_allMembersTemp.size(); ++i) {
            if (m_allMembersTemp.at(i)->ID() != id)
                continue;
            m_allMembersTemp.removeAt(i);
            const qsizetype at = i + m_operateNum;
            if (at < m_allMembers.size())
                m_allMembers.removeAt(at);
            // Only the first match for an id goes, and the index is not used again after the
            // removal has shifted the list.
            break;
        }
    }
    recompute();
}

// Has to follow a change to m_allMembers or m_isLookMore, because the row count depends on which
// list is on show.
void GroupPanelLayout::recompute()
{
    m_partMembers = m_allMembers.mid(0, kCollapsedTiles);
    const auto& shown = shownTiles();
    // Rounds up: 11 tiles take 3 rows expanded, but 2 when collapsed to 10.
    m_usersRowNumber = int((shown.size() + kTilesPerRow - 1) / kTilesPerRow);
}

QList<PanelTile> GroupPanelLayout::rowTiles(int row) const
{
    return shownTiles().mid(qsizetype(row) * kTilesPerRow, kTilesPerRow);
}

int GroupPanelLayout::settingsHeight() const
{
    if (!m_role.isGroup)
        return 256;
    int hidden = 0;
    hidden += m_role.showPrivacyBtn() ? 0 : 1;
    hidden += m_role.showManagersView() ? 0 : 1;
    hidden += m_role.showReviewModeView() ? 0 : 1;
    hidden += m_role.showQuitGroupView() ? 0 : 1;
    // Members are hidden only from non-managers, who have no invite row either, so 440 is 486 with
    // that one step already taken off.
    if (!m_role.showMembers())
        return 440 - kRowStep * hidden;
    hidden += m_role.showJustManagerAddMemberView() ? 0 : 1;
    return 486 - kRowStep * hidden;
}

int GroupPanelLayout::clearHistoryOffset() const
{
    const int shown = (m_role.showPrivacyBtn() ? 1 : 0) + (m_role.showJustManagerAddMemberView() ? 1 : 0);
    return shown == 2 ? 138 : shown == 1 ? 90 : 46;
}

QList<PanelRow> GroupPanelLayout::rows(bool hasContent) const
{
    QList<PanelRow> rows;
    if (!hasContent)
        return rows;
    if (!m_role.isGroup) {
        rows.append({PanelRow::Spacer, 20});
        for (int r = 0; r < m_usersRowNumber; ++r)
            rows.append({PanelRow::Grid, 90, r});
        rows.append({PanelRow::Settings, settingsHeight()});
        return rows;
    }
    if (!m_role.showMembers()) {
        rows.append({PanelRow::Name, 80});
        rows.append({PanelRow::Settings, settingsHeight()});
        return rows;
    }
    rows.append({PanelRow::Name, 130});
    // Operation tiles count too: 9 members with add and delete make 11 tiles and bring the More
    // row.
    const bool more = m_allMembers.size() > kCollapsedTiles;
    const int gridRows = !more || m_isLookMore || m_usersRowNumber < 2 ? m_usersRowNumber : 2;
    for (int r = 0; r < gridRows; ++r)
        rows.append({PanelRow::Grid, 90, r});
    if (more)
        rows.append({PanelRow::More, 43});
    rows.append({PanelRow::Settings, settingsHeight()});
    return rows;
}

QString avatarWithSwitch(const QString& avatar, const QString& key, const QString& value)
{
    // Text that is no JSON object parses to an empty one, so the result then holds just the new
    // switch; otherwise the other keys stay.
    QJsonObject json = QJsonDocument::fromJson(avatar.toUtf8()).object();
    json.insert(key, value);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

QString cutAtCharacterBoundary(const QString& text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype last = 0;
    // Keeps the last boundary within the limit. With a one-unit letter before a two-unit emoji and
    // a limit of 2, the boundaries are 1 and 3, so only the letter stays.
    for (qsizetype at = finder.toNextBoundary(); at != -1 && at <= maxUnits; at = finder.toNextBoundary())
        last = at;
    return text.left(last);
}

int visibleCharacterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The end of the text is a boundary as well, so "ab" stops at 1 and 2 and counts 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstVisibleCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        at = next;
    }
    return text.left(at);
}

} // namespace velune
