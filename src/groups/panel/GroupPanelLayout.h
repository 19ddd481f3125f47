#pragma once

#include "model/ModelServices.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velune {

// What the user may see and do in the information panel of a chat, from the group's kind
// (1 all-staff, 2 ordinary, 3 enterprise, 4 tax-enterprise, 5 finance-and-tax, 6 internal) and
// the user's role. A one-to-one chat has no kind.
struct GroupPanelRole {
    bool isGroup = false;
    quint64 type = 0;
    bool manager = false;
    // Members stay hidden from ordinary members of a private group.
    bool privacyGroup = false;
    int managerCount = 0;
    // Only managers may invite (ordinary and internal groups).
    bool managerInvite = false;

    static GroupPanelRole forGroup(const MTGroupEntity& group, bool manager, qint64 isPrivacyGroup);
    static GroupPanelRole forSingle() { return {}; }

    bool managerNotTaxEnterprise() const { return isGroup && type != 4 && manager; }
    bool showQuitGroupView() const { return managerNotTaxEnterprise() && managerCount > 1; }
    bool showPrivacyBtn() const { return isGroup && manager && type == 3; }
    bool showJustManagerAddMemberView() const { return isGroup && manager && (type == 2 || type == 6); }
    bool showMembers() const { return !isGroup || manager || !privacyGroup; }
    bool showManagersView() const { return isGroup && type >= 2 && type <= 6; }
    bool showReviewModeView() const { return isGroup && type >= 3 && type <= 5; }
    // The review-mode row's arrow and editor: a manager of an enterprise or finance group.
    bool reviewModeEditable() const { return showReviewModeView() && manager && type != 4; }
    bool nameEditable() const { return isGroup && (type == 2 || type == 6 || ((type == 3 || type == 5) && manager)); }
    bool quitEnabled() const { return isGroup && type != 1; }
    QString quitText() const;
};

// One tile of the member grid: a member, or the add or delete operation.
struct PanelTile {
    enum Kind { Member, Add, Delete };
    Kind kind = Member;
    MTUserEntityPtr user;
    bool operator==(const PanelTile& o) const { return kind == o.kind && user == o.user; }
};

// The panel's rows from top to bottom, each with its height in points.
struct PanelRow {
    enum Kind { Spacer, Name, Grid, More, Settings };
    Kind kind = Spacer;
    int height = 0;
    int gridRow = -1; // grid rows from 0
};

// The panel's member lists, grid and rows. Main thread; no widgets.
class GroupPanelLayout {
public:
    using UserLookup = std::function<MTUserEntityPtr(const QString& imId)>;
    static constexpr int kTilesPerRow = 5;
    static constexpr int kCollapsedTiles = 10;
    static constexpr int kRowStep = 46;

    // The members as the grid shows them: roster users first (managers in front, in the reverse
    // of their stored order), then temporary users placed the same way; unknown ids are left out.
    static QList<MTUserEntityPtr> orderMembers(const QStringList& memberIds, const QStringList& managerIds,
                                               const UserLookup& roster, const UserLookup& temporary);
    // The managers as stored, roster users first, then temporary ones.
    static QList<MTUserEntityPtr> orderManagers(const QStringList& managerIds, const UserLookup& roster,
                                                const UserLookup& temporary);
    static QList<PanelTile::Kind> operationItems(const GroupPanelRole& role);

    void setRole(const GroupPanelRole& role) { m_role = role; }
    // Without the member picker the add and delete tiles have nothing to open.
    void setOperationsAvailable(bool available) { m_operationsAvailable = available; }
    const GroupPanelRole& role() const { return m_role; }
    // Builds the grid; an empty list leaves it empty.
    void setMembers(const QList<MTUserEntityPtr>& members);
    void setLookMore(bool expanded);
    bool isLookMore() const { return m_isLookMore; }
    // The removed users leave the members and the grid.
    void removeMembers(const QStringList& ids);

    const QList<MTUserEntityPtr>& allMembersTemp() const { return m_allMembersTemp; }
    const QList<PanelTile>& allMembers() const { return m_allMembers; }
    int operateNum() const { return m_operateNum; }
    int usersRowNumber() const { return m_usersRowNumber; }
    // The tiles of grid row r (from 0).
    QList<PanelTile> rowTiles(int row) const;
    // The tiles on show, grid row after grid row.
    const QList<PanelTile>& shownTiles() const { return m_isLookMore ? m_allMembers : m_partMembers; }

    // hasContent: a group or a peer is set.
    QList<PanelRow> rows(bool hasContent = true) const;
    int settingsHeight() const;
    // Where the clear-history row sits below the private and invite rows.
    int clearHistoryOffset() const;

private:
    void recompute();

    GroupPanelRole m_role;
    QList<MTUserEntityPtr> m_allMembersTemp;
    QList<PanelTile> m_allMembers;
    QList<PanelTile> m_partMembers;
    int m_operateNum = 0;
    int m_usersRowNumber = 0;
    bool m_isLookMore = false;
    bool m_operationsAvailable = true;
};

// A group's avatar text with one switch set ("ManagerInvite", "InternelGroupId").
QString avatarWithSwitch(const QString& avatar, const QString& key, const QString& value);

// Cuts a text to at most maxUnits UTF-16 units without splitting a character the user sees.
QString cutAtCharacterBoundary(const QString& text, int maxUnits);
// The number of characters as the user sees them.
int visibleCharacterCount(const QString& text);
// The first count characters as the user sees them.
QString firstVisibleCharacters(const QString& text, int count);

} // namespace velune

Q_DECLARE_METATYPE(velune::PanelTile)
