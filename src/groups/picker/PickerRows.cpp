/*
 * Builds the three row widgets of the picker: candidate, tree node and picked entry. They share
 * helpers for the round avatar, the elastic name label and scaled icons, and take their names from
 * pickerRowName. Rows can be filled again, so avatar content is cleared before new content goes
 * in. A row's groupId has to be set before it is filled, because the name is worked out at that
 * moment.
 */
#include "groups/picker/PickerRows.h"

#include "core/cloud/CloudTools.h"
#include "groups/GKGroupVCModule.h"
#include "groups/picker/PickerTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>

namespace velune {

namespace pt = pickertexts;

namespace {

constexpr int kAvatar = 30;

VLDefaultAvatorImageView* roundAvatar(QWidget* parent)
{
    auto* avatar = new VLDefaultAvatorImageView(parent);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(kAvatar, kAvatar);
    avatar->setScaledContents(true);
    // The elliptical mask clips the square label to a circle; it depends on the fixed size set
    // above, as it doesn't follow a resize.
    avatar->setMask(QRegion(0, 0, kAvatar, kAvatar, QRegion::Ellipse));
    return avatar;
}

QLabel* nameLabel(QWidget* parent)
{
    auto* name = new QLabel(parent);
    name->setObjectName(QStringLiteral("name"));
    // Names of people, departments and groups: never read as markup.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: rgb(3,3,3); font-size: 13px;"));
    // Ignored drops the text's width from the layout's reckoning, so a long name can't widen the
    // row or push the icon or button out; the stretch factor gives the label the remaining space.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return name;
}

QPixmap iconNamed(const QString& name, int side)
{
    const QImage image = RemoteImageSources::instance().named(name);
    // Scales to twice the display side, so a 30 pixel avatar gets an image of up to 60 pixels,
    // which stays sharp on dense screens; the labels' scaled contents bring it back to size. An
    // unknown name gives a null pixmap, which leaves the label blank.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image.scaled(side * 2, side * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void fillAvatar(VLDefaultAvatorImageView* avatar, const PickerItem& item)
{
    // Clearing comes first so that an item with no user, session or group doesn't keep the picture
    // of the one shown before.
    avatar->ClearProfileContent();
    if (item.user)
        avatar->setUser(*item.user);
    else if (item.session)
        avatar->setSession(*item.session);
    else if (item.group)
        avatar->setGroup(*item.group);
}

} // namespace

QString pickerRowName(const PickerItem& item, const QString& groupId)
{
    // The user's name is looked up per session: group id "7" asks for "group_7", while an empty
    // group id asks with an empty session id and not with a bare "group_".
    if (item.user)
        return item.user->showNickNameBySessionId(groupId.isEmpty() ? QString() : QStringLiteral("group_") + groupId);
    if (item.session)
        return GKGroupVCModule::groupNameBySession(item.session);
    if (item.group)
        return GKGroupVCModule::groupNameByGroup(item.group);
    if (item.node)
        return item.node->name;
    return QString();
}

// ---- candidate row

GKAddChatGroupCell::GKAddChatGroupCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKAddChatGroupCell"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 12, 0);
    row->setSpacing(10);
    m_avatar = roundAvatar(this);
    m_name = nameLabel(this);
    m_selectIcon = new QLabel(this);
    m_selectIcon->setObjectName(QStringLiteral("selectIcon"));
    m_selectIcon->setFixedSize(18, 18);
    m_selectIcon->setScaledContents(true);
    row->addWidget(m_avatar);
    row->addWidget(m_name, 1);
    row->addWidget(m_selectIcon);
}

void GKAddChatGroupCell::setItem(const PickerItem& item)
{
    // Tree nodes have no entity to draw an avatar from, so they take the placeholder picture and
    // their own name, and return before the entity path.
    if (item.node) {
        m_avatar->ClearProfileContent();
        m_avatar->setPixmap(iconNamed(QStringLiteral("man_placeholder"), kAvatar));
        m_name->setText(item.node->name);
        return;
    }
    if (!item.isEntity()) {
        m_avatar->ClearProfileContent();
        return;
    }
    fillAvatar(m_avatar, item);
    m_name->setText(pickerRowName(item, groupId));
}

void GKAddChatGroupCell::setSelectIcon(const QString& imageName)
{
    // The name is kept next to the pixmap because the pixmap alone can't tell which state the row
    // shows.
    m_iconName = imageName;
    m_selectIcon->setPixmap(iconNamed(imageName, 18));
}

// ---- tree node row

GKAddGroupMemberDepartmentCell::GKAddGroupMemberDepartmentCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKAddGroupMemberDepartmentCell"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 12, 0);
    m_name = nameLabel(this);
    m_name->setStyleSheet(QStringLiteral("color: rgb(3,3,3); font-size: 13px; font-weight: 500;"));
    row->addWidget(m_name, 1);
}

void GKAddGroupMemberDepartmentCell::setItem(const GKAddChatGroupPtr& node)
{
    // A null node blanks the label, so a reused row doesn't keep its former title.
    m_name->setText(node ? node->name : QString());
}

// ---- picked row

GKAddGroupSelectedCell::GKAddGroupSelectedCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKAddGroupSelectedCell"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    m_avatar = roundAvatar(this);
    m_name = nameLabel(this);
    m_remove = new QPushButton(QStringLiteral("✕"), this);
    m_remove->setObjectName(QStringLiteral("cancelSelected"));
    m_remove->setFixedSize(20, 20);
    m_remove->setFlat(true);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setStyleSheet(QStringLiteral("QPushButton { color: rgb(151,151,151); border: none; }"
                                           "QPushButton:hover { color: rgb(3,3,3); }"));
    // The click goes through cancelSelected(), so the button and a direct call behave alike. The
    // callback is looked up at click time, which lets configeWithUser replace it without
    // reconnecting.
    connect(m_remove, &QPushButton::clicked, this, [this] { cancelSelected(); });
    row->addWidget(m_avatar);
    row->addWidget(m_name, 1);
    row->addWidget(m_remove);
}

void GKAddGroupSelectedCell::configeWithUser(const PickerItem& item, std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    // The button shows only when there is something to call; refilling the row with an empty
    // callback hides it again.
    m_remove->setVisible(bool(m_cancel));
    m_avatar->ClearProfileContent();
    // Groups leave the shared avatar path here: their picture is loaded from a 50 by 50 thumbnail
    // address, with "group44" passed along as the image name.
    if (item.group) {
        const QString thumb = UtilTools::imageUrlStrForThumb(item.group->avatarUrl(), QString(), 50, 50);
        m_avatar->setImageWithURL(thumb, QStringLiteral("group44"), false, true);
        m_name->setText(GKGroupVCModule::groupNameByGroup(item.group));
        return;
    }
    // An item that is a tree node or null ends up with an empty name and a cleared avatar.
    if (!item.user && !item.session) {
        m_name->setText(QString());
        return;
    }
    fillAvatar(m_avatar, item);
    m_name->setText(pickerRowName(item, groupId));
}

void GKAddGroupSelectedCell::cancelSelected()
{
    // Calling an empty std::function throws, so a row without a callback ignores the request.
    if (m_cancel)
        m_cancel();
}

} // namespace velune
