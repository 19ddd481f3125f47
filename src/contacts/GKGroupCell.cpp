/*
 * Builds the outline's row widgets and fills them from a group or a friend request. The
 * constructor lays out one fixed set of labels and the two config methods only change their
 * contents, so a cell can be filled again for another row. What one kind of row does not use is
 * hidden or cleared: a group hides the state text, a request removes the kind icon. Selection is
 * kept apart from the contents and changes only colours.
 */
#include "contacts/GKGroupCell.h"

#include "contacts/ContactsTexts.h"
#include "contacts/OutlineviewData.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegion>
#include <QVBoxLayout>

namespace velune {

namespace ct = contactstexts;
namespace gt = grouptexts;

namespace {

// A null image gives an empty pixmap. The aspect ratio is kept, so the result can be smaller than
// the size asked for: a 52x20 image for a 26x14 label becomes 26x10.
QPixmap namedPixmap(const QString& name, const QSize& size)
{
    const QImage image = RemoteImageSources::instance().named(name);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QLabel* plainLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Group names and greetings are written by other people: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

GKGroupCell::GKGroupCell(QWidget* parent)
    : QWidget(parent)
    , m_avatar(new VLDefaultAvatorImageView(this))
    , m_groupType(new QLabel(this))
    , m_count(plainLabel(QStringLiteral("countLabel"), this))
    , m_name(plainLabel(QStringLiteral("nameTextField"), this))
    , m_state(plainLabel(QStringLiteral("stateLabel"), this))
{
    setObjectName(QStringLiteral("GKGroupCell"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_avatar->setObjectName(QStringLiteral("avatorImageView"));
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    m_avatar->setScaledContents(true);
    // The mask cuts the square to a circle. It is computed once and does not follow a resize, so
    // it relies on the fixed size set above.
    m_avatar->setMask(QRegion(QRect(0, 0, kAvatarSize, kAvatarSize), QRegion::Ellipse));
    m_avatar->defaultNameLabel()->setGeometry(0, 0, kAvatarSize, kAvatarSize);
    m_groupType->setObjectName(QStringLiteral("groupType"));
    m_groupType->setFixedSize(26, 14);
    m_groupType->hide();
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(14);
    m_name->setFont(nameFont);
    QFont small = m_count->font();
    small.setPixelSize(12);
    m_count->setFont(small);
    m_state->setFont(small);
    m_state->hide();

    auto* nameLine = new QHBoxLayout;
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(4);
    nameLine->addWidget(m_name, 0);
    nameLine->addWidget(m_groupType, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the icon right beside the name.
    nameLine->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addStretch(1);
    text->addLayout(nameLine);
    text->addWidget(m_count);
    text->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 1);
    row->setSpacing(10);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    row->addWidget(m_state, 0, Qt::AlignVCenter);
    // Called directly, because setSelected(false) on a new cell returns early and would leave the
    // labels without their colours.
    applyColours();
}

// The raw type wins: a group with groupType 1 and vlGroupType 5 gets quanyuanqun, not
// Group_typeTax. Kinds outside 3 to 6 give an empty name, which makes setKindImage hide the icon.
QString GKGroupCell::kindImage(const MTGroupEntity& group)
{
    if (group.groupType() == 1)
        return QStringLiteral("quanyuanqun");
    switch (group.vlGroupType()) {
    case 5: return QStringLiteral("Group_typeTax");
    case 3: return QStringLiteral("Group_typeEnterprise");
    case 4: return QStringLiteral("Group_TaxEnterprise");
    case 6: return QStringLiteral("Group_typeInternel");
    default: return {};
    }
}

// Keeps the stored name and the label's visibility in step, so groupTypeImage() can tell whether
// the icon is hidden.
void GKGroupCell::setKindImage(const QString& image)
{
    m_groupTypeImage = image;
    if (image.isEmpty()) {
        m_groupType->clear();
        m_groupType->hide();
        return;
    }
    m_groupType->setPixmap(namedPixmap(image, m_groupType->size()));
    m_groupType->show();
}

void GKGroupCell::configWithGroup(const MTGroupEntityPtr& group)
{
    // The cell may still show an earlier row, so the old picture goes before anything else, also
    // when there is no group.
    m_avatar->ClearProfileContent();
    m_state->hide();
    if (!group) {
        setKindImage({});
        m_count->clear();
        m_name->clear();
        return;
    }
    m_avatar->setGroup(*group);
    setKindImage(kindImage(*group));

    // The members this client knows: the roster, then outside users already fetched (the
    // others are asked for and count on a later redraw).
    QList<MTUserEntityPtr> users;
    QStringList others;
    for (const QString& id : group->groupUserIds()) {
        if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
            users << user;
        else
            others << id;
    }
    if (!others.isEmpty())
        users << VLTempUserModule::shareInstance().getTempUsersForLocalWirhImids(others);
    // Counts the users found, not the ids: with five ids, three in the roster and one of the other
    // two already fetched, the row says 4人.
    m_count->setText(QStringLiteral("%1人").arg(users.size()));
    // A group that still has the default name gets one made from the users found above, so this
    // name can also change on a later redraw.
    m_name->setText(group->name() == gt::kDefaultGroupName ? GKGroupVCModule::creatGroupName(users, group->ID()) : group->name());
    peertext::setToolTip(m_name, m_name->text());
}

// The labels change their roles here: the name label prefers the remark name over the applicant's
// own, and the count label carries the text sent with the request.
void GKGroupCell::configWithModel(const OBXFriendRqModel& request)
{
    m_state->show();
    m_avatar->ClearProfileContent();
    m_avatar->profileImageWithURLString(request.c_photo, request.c_name, request.simpPy);
    setKindImage({});
    m_name->setText(!request.remarkName.isEmpty() ? request.remarkName : request.c_name);
    m_count->setText(request.c_apply_remark);
    if (request.state == 3)
        m_state->setText(ct::kWaiting);
    else if (request.state == 2)
        m_state->setText(ct::kAdded);
    else if (request.state == 1)
        m_state->clear();
}

void GKGroupCell::setSelected(bool selected)
{
    // Setting a style sheet makes Qt style the label again, so an unchanged state stops here.
    if (m_selected == selected)
        return;
    m_selected = selected;
    applyColours();
}

void GKGroupCell::applyColours()
{
    m_name->setStyleSheet(m_selected ? QStringLiteral("color: white;") : QStringLiteral("color: rgb(3,3,3);"));
    const QString grey = m_selected ? QStringLiteral("color: white;") : QStringLiteral("color: rgb(151,151,151);");
    m_count->setStyleSheet(grey);
    m_state->setStyleSheet(grey);
}

// The name takes the spare width and pushes the count to the right edge. The column has no
// margins, so the line runs across the full width below the row.
GKGroupExpendCell::GKGroupExpendCell(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_count(plainLabel(QStringLiteral("countLabel"), this))
    , m_name(plainLabel(QStringLiteral("nameLabel"), this))
    , m_line(new QLabel(this))
{
    setObjectName(QStringLiteral("GKGroupExpendCell"));
    m_icon->setObjectName(QStringLiteral("iconImageV"));
    m_icon->setFixedSize(20, 20);
    m_line->setObjectName(QStringLiteral("lineLabel"));
    m_line->setFixedHeight(1);
    m_line->setStyleSheet(QStringLiteral("background: rgb(236,236,236);"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(m_icon);
    row->addWidget(m_name, 1);
    row->addWidget(m_count);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row, 1);
    column->addWidget(m_line);
}

} // namespace velune
