/*
 * Builds a row of five fixed slots, each a button with a name label below it, and fills or hides
 * them one at a time. Drawing a tile and storing the row's entries are separate steps:
 * setUserAtIndex draws the entry it is given, while setUsers keeps the list that a click sends
 * out. A caller does both with the entries in the same order. The group id and the compact widths
 * come first, because a name is looked up and cut at the moment its slot is filled.
 */
#include "groups/panel/VLChatUserCell.h"

#include "core/NotificationCenter.h"
#include "groups/panel/GroupPanelTexts.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QGridLayout>
#include <QLabel>

namespace velune {

namespace pt = paneltexts;

VLChatUserCell::VLChatUserCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLChatUserCell"));
    auto* grid = new QGridLayout(this);
    // With the names at 54, the row needs 12 + 5 × 54 + 4 × 8 + 12 = 326 pixels.
    grid->setContentsMargins(12, 8, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < kSlots; ++i) {
        auto* button = new QPushButton(this);
        button->setFixedSize(44, 44);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
        // The avatar is drawn over the button, which still takes the clicks.
        auto* avatar = new VLDefaultAvatorImageView(button);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setGeometry(0, 0, 44, 44);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setProperty("tag", i);
        button->setObjectName(QStringLiteral("tile%1").arg(i));
        connect(button, &QPushButton::clicked, this, [this, i] { clickTheUser(i); });
        auto* name = new QLabel(this);
        name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        name->setFixedWidth(54);
        name->setStyleSheet(QStringLiteral("font-size: 12px; color: #333333;"));
        // Empty slots of a last row keep their place, so tiles line up under the row above.
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(name)}) {
            QSizePolicy policy = w->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            w->setSizePolicy(policy);
        }
        grid->addWidget(button, 0, i, Qt::AlignHCenter);
        grid->addWidget(name, 1, i, Qt::AlignHCenter);
        m_buttons << button;
        m_names << name;
        // A slot stays hidden until setUserAtIndex gives it an entry.
        button->hide();
        name->hide();
    }
}

void VLChatUserCell::setUserAtIndex(int index, const std::optional<PanelTile>& entry)
{
    if (index < 0 || index >= kSlots)
        return;
    QPushButton* button = m_buttons.at(index);
    // The lookup uses the avatar's own object name, so it still works after the button has been
    // renamed to addTile or deleteTile.
    auto* avatar = button->findChild<AvatorImageView*>(QStringLiteral("avatar"));
    QLabel* name = m_names.at(index);
    if (!entry) {
        button->hide();
        name->hide();
        return;
    }
    button->show();
    name->show();
    if (entry->kind == PanelTile::Member && entry->user) {
        avatar->show();
        avatar->setUser(*entry->user);
        const QString shown = m_groupId.isEmpty() ? entry->user->showName() : entry->user->showNickNameBySessionId(m_groupId);
        // The label gets the cut name and the tooltip the full one, so a long name can still be
        // read.
        peertext::setLabel(name, name->fontMetrics().elidedText(shown, Qt::ElideRight, name->width()));
        peertext::setToolTip(name, shown);
        return;
    }
    const bool add = entry->kind == PanelTile::Add;
    // The sign is the button's own text, which the avatar on top would cover.
    avatar->hide();
    button->setText(add ? QStringLiteral("+") : QStringLiteral("−"));
    button->setStyleSheet(QStringLiteral("border: 1px dashed #BBBBBB; border-radius: 22px; font-size: 22px; color: #888888;"));
    button->setObjectName(add ? QStringLiteral("addTile") : QStringLiteral("deleteTile"));
    name->setText(add ? pt::kAdd : pt::kDelete);
}

// Brings the row down to 6 + 5 × 44 + 4 × 4 + 6 = 248 pixels. Names already set are not cut again,
// so this belongs before the slots are filled.
void VLChatUserCell::setCompact()
{
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->setContentsMargins(6, 6, 6, 2);
        grid->setHorizontalSpacing(4);
    }
    for (QLabel* name : std::as_const(m_names))
        name->setFixedWidth(44);
}

void VLChatUserCell::clickTheUser(int index)
{
    // The whole row is sent, so a receiver finds the clicked tile at position "tag" of the list.
    QVariantList entries;
    for (const auto& tile : m_users)
        entries << QVariant::fromValue(tile);
    NotificationCenter::defaultCenter().post(pt::kClickGroupInfoUserIcon, nullptr,
                                             {{QStringLiteral("object"), entries},
                                              {QStringLiteral("tag"), index},
                                              {QStringLiteral("sessionID"), m_groupId}});
}

} // namespace velune
