/*
 * Works out what a contact card shows as a plain CardState, without touching a widget. layout
 * starts from a fresh state and passes the node to layoutRequest or layoutUser; both look for an
 * existing friend first, and otherwise for a person who can be added. The roster, friends and
 * companies are reached through callbacks in CardContext, and each is tested before use because it
 * may be unset. afterDelete changes an existing state once a friend is removed, and remarkEdit
 * judges an edited remark.
 */
#include "contacts/UserCardLayout.h"

#include "contacts/ContactsTexts.h"
#include "model/MTUserEntity.h"

namespace velune::usercard {

namespace ct = contactstexts;

namespace {

QString orSpace(const QString& text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// 1 gives the girl icon and 0 the boy; any other value hides the icon and returns an empty name.
QString sexImageFor(qint64 value, bool& visible)
{
    visible = value == 0 || value == 1;
    return value == 1 ? QStringLiteral("sexIconGirl") : value == 0 ? QStringLiteral("sexIconBoy") : QString();
}

} // namespace

// Counts UTF-16 units: 10 stay as they are, while 11 become the first 10 and an ellipsis.
QString shortName(const QString& name)
{
    return name.size() > 10 ? QStringLiteral("%1…").arg(name.left(10)) : name;
}

// Breaks and tabs are removed, not replaced, so "a\nb" becomes "ab" and the message stays on one
// line. Both arguments go into a single arg call, so a "%2" inside the name is not taken for a
// placeholder.
QString messageLine(const QString& name, const QString& message)
{
    QString m = message;
    m.remove(QLatin1Char('\n'));
    m.remove(QLatin1Char('\r'));
    m.remove(QLatin1Char('\t'));
    return QStringLiteral("%1：%2").arg(name, m);
}

// Null means the person cannot be added: no IM id, the user's own id, nobody found, or a person
// without a user id. Callers show the add button exactly when the result is not null. A given
// avatar is set on the very object the lookup returned; an empty one leaves that object's avatar
// alone.
MTUserEntityPtr addFriendCandidate(const QString& imId, const QString& avatar, const CardContext& ctx)
{
    if (imId.isEmpty() || imId == ctx.ownImId)
        return nullptr;
    MTUserEntityPtr person = ctx.rosterOrTemporary ? ctx.rosterOrTemporary(imId) : nullptr;
    if (!person || person->userId().isEmpty())
        return nullptr;
    if (!avatar.isEmpty())
        person->setAvatar(avatar);
    return person;
}

// The user wins over the request here, while layout looks at the request first.
QString imIdOf(const OutlineviewData& node)
{
    if (node.user)
        return node.user->ID();
    return node.model ? node.model->c_imid : QString();
}

MTUserEntityPtr personOf(const OutlineviewData& node, const CardContext& ctx)
{
    if (node.user)
        return node.user;
    if (node.model && ctx.inRoster)
        return ctx.inRoster(node.model->c_imid);
    return nullptr;
}

static void layoutRequest(CardState& s, const OBXFriendRqModel& m, const CardContext& ctx)
{
    const MTUserEntityPtr f = ctx.friendOf ? ctx.friendOf(m.c_imid) : nullptr;
    if (f) {
        s.deleteFriend = true;
        // Here friendUser stays null although deleteFriend is set, since the request counts as
        // added but the friend lookup found nobody.
        s.friendUser = f;
    } else if (m.state == 2) {
        s.deleteFriend = true;
    } else {
        s.cardOfUser = addFriendCandidate(m.c_imid, m.c_photo, ctx);
        s.addFriendBtn = s.cardOfUser != nullptr;
    }
    s.name = m.c_name;
    s.avatarUrl = m.c_photo;
    s.avatarName = m.c_name;
    s.avatarPinyin = m.simpPy;
    // The request carries the sex as text, so it is compared as text: converting an empty string
    // to a number would give 0 and show the boy icon.
    s.sexVisible = m.c_sex == QLatin1String("0") || m.c_sex == QLatin1String("1");
    s.sexImage = m.c_sex == QLatin1String("1") ? QStringLiteral("sexIconGirl")
                 : m.c_sex == QLatin1String("0") ? QStringLiteral("sexIconBoy") : QString();
    // Everything is switched on first; the state branches below then switch off the rows they do
    // not use.
    s.firstTitle = s.secondTitle = s.verifyButton = s.markField = s.fName = true;
    s.sName = s.tName = s.fRemark = s.sRemark = s.tRemark = true;
    if (m.state == 3) {
        s.markEditable = false;
        s.verifyImage = QStringLiteral("tongGuoYanZhengNormal");
        s.firstTitleText = ct::kPhoneShortTitle;
        s.secondTitleText = ct::kMessageTitle;
        s.markText = orSpace(m.c_mobile);
        const QString n = shortName(m.c_name);
        // With no or one earlier message, the single line shows c_apply_remark. Two messages fill
        // two lines and hide the third row; from three on, the first three are shown and later
        // ones are left out. The button offset follows the number of lines: -40, 0 or 20.
        if (m.c_remark.size() < 2) {
            s.sName = s.tName = s.sRemark = s.tRemark = false;
            s.fNameText = QString();
            s.fRemarkText = messageLine(n, m.c_apply_remark);
            s.verityBtnTop = -40;
        } else {
            s.fNameText = s.sNameText = QString();
            s.fRemarkText = messageLine(n, m.c_remark[0]);
            s.sRemarkText = messageLine(n, m.c_remark[1]);
            if (m.c_remark.size() == 2) {
                s.tName = s.tRemark = false;
                s.verityBtnTop = 0;
            } else {
                s.tNameText = QString();
                s.tRemarkText = messageLine(n, m.c_remark[2]);
                s.verityBtnTop = 20;
            }
        }
    } else if (m.state == 2) {
        const MTUserEntityPtr p = ctx.inRoster ? ctx.inRoster(m.c_imid) : nullptr;
        s.markEditable = true;
        s.markText = p ? p->remarkName() : QString();
        s.firstTitleText = ct::kRemarkTitle;
        s.secondTitleText = ct::kPhoneTitle;
        s.fNameText = orSpace(m.c_mobile);
        s.sName = s.tName = false;
        s.fRemark = s.sRemark = s.tRemark = false;
        s.fRemarkText = s.sRemarkText = s.tRemarkText = QString();
        s.verityBtnTop = -40;
    } else if (m.state == 1) {
        s.sName = s.tName = s.fRemark = s.sRemark = s.tRemark = false;
    }
}

static void layoutUser(CardState& s, const MTUserEntity& u, const CardContext& ctx, bool isPersonCard)
{
    const MTUserEntityPtr f = ctx.friendOf ? ctx.friendOf(u.ID()) : nullptr;
    if (f) {
        s.deleteFriend = f->cType() != 1;
        s.friendUser = f;
    } else {
        s.cardOfUser = addFriendCandidate(u.ID(), u.avatar(), ctx);
        s.addFriendBtn = s.cardOfUser != nullptr;
    }
    s.name = u.realName();
    s.avatarUrl = u.avatar();
    s.avatarName = u.realName();
    s.avatarPinyin = u.simpPy();
    s.sexImage = sexImageFor(u.gender(), s.sexVisible);
    s.tableViewBottom = 20;
    // The two checks use different ids: the IM id hides the send button, the user id sets ownCard.
    // An empty own id matches nobody.
    const bool own = !ctx.ownImId.isEmpty() && u.ID() == ctx.ownImId;
    s.ownCard = !ctx.ownUserId.isEmpty() && u.userId() == ctx.ownUserId;
    const bool inRoster = ctx.inRoster && ctx.inRoster(u.ID()) != nullptr;
    if (own) {
        s.sendButton = false;
    } else if (!inRoster) {
        s.firstTitle = true;
        s.firstTitleText = ct::kPhoneTitle;
        s.markField = true;
        s.markEditable = false;
        s.markText = orSpace(u.tel());
        s.sendButton = false;
        return;
    } else {
        s.sendButton = true;
        s.tableViewBottom = 60;
    }
    if (f && f->cType() == 1) {
        s.firstTitle = s.sexVisible = s.markField = false;
        s.buttonTop = isPersonCard ? 15 : 265;
        return;
    }
    const QList<UserCompanyInfo> companies = ctx.companiesOf ? ctx.companiesOf(u.ID()) : QList<UserCompanyInfo>();
    QStringList titles, values;
    if (!companies.isEmpty()) {
        s.companyTable = true;
        s.firstTitle = s.markField = false;
        s.buttonTop = 15;
        // Titles and values run in parallel, seven entries per company. The remark appears only
        // with the first company; later ones put "0" in that slot of both lists, so with two
        // companies the lists hold 14 entries and the second starts at index 7. A company without
        // a user still adds its name and empty values, which keeps the lists aligned.
        for (qsizetype i = 0; i < companies.size(); ++i) {
            const MTUserEntityPtr& e = companies[i].user;
            if (i == 0) {
                titles << ct::kRemarkTitle;
                values << (e ? e->remarkName() : QString());
            } else {
                titles << QStringLiteral("0");
                values << QStringLiteral("0");
            }
            titles << ct::kCompanyTitle << ct::kDepartmentTitle << ct::kNameTitle << ct::kPositionTitle
                   << ct::kPhoneTitle << ct::kEmailTitle;
            values << companies[i].companyName << (e ? e->departmentName() : QString()) << (e ? e->empname() : QString())
                   << (e ? e->position() : QString()) << (e ? e->tel() : QString()) << (e ? e->email() : QString());
        }
    } else {
        s.firstTitle = s.secondTitle = s.markField = s.fName = true;
        s.markEditable = true;
        s.markText = u.remarkName();
        s.firstTitleText = ct::kRemarkTitle;
        s.secondTitleText = ct::kPhoneTitle;
        s.fNameText = orSpace(u.tel());
        s.buttonTop = isPersonCard ? 15 : 170;
    }
    s.titleArray = titles;
    s.stringArray = values;
}

// A node with neither a request nor a user, such as a department, yields the default state.
CardState layout(const OutlineviewData& node, const CardContext& ctx, bool isPersonCard)
{
    CardState s;
    if (node.model)
        layoutRequest(s, *node.model, ctx);
    else if (node.user)
        layoutUser(s, *node.user, ctx, isPersonCard);
    return s;
}

void afterDelete(CardState& s, const MTUserEntityPtr& person, const CardContext& ctx)
{
    s.deleteFriend = false;
    s.friendUser.reset();
    if (!person)
        return;
    // Still in the roster after the deletion, for instance as a colleague: the rows stay as they
    // were and only the add button replaces the delete one.
    if (auto still = ctx.inRoster ? ctx.inRoster(person->ID()) : nullptr) {
        s.cardOfUser = still;
        s.addFriendBtn = true;
        return;
    }
    s.sendButton = false;
    s.tableViewBottom = 20;
    s.firstTitle = true;
    s.firstTitleText = ct::kPhoneTitle;
    s.markField = true;
    s.markEditable = false;
    s.markText = orSpace(person->tel());
    // The state still holds what the earlier layout switched on, so these rows and the company
    // table must be turned off to reach the phone-only card.
    s.secondTitle = s.fName = false;
    s.companyTable = false;
    s.cardOfUser = addFriendCandidate(person->ID(), person->avatar(), ctx);
    s.addFriendBtn = s.cardOfUser != nullptr;
}

// The comparison comes before the length check, so an unchanged remark is NoChange even when it is
// over the limit. A text of exactly kRemarkLimit is sent, and so is an empty one that differs from
// the old remark.
RemarkEdit remarkEdit(const QString& text, const MTUserEntityPtr& person)
{
    if (person && text == person->remarkName())
        return RemarkEdit::NoChange;
    if (text.size() > kRemarkLimit)
        return RemarkEdit::TooLong;
    return RemarkEdit::Send;
}

} // namespace velune::usercard
