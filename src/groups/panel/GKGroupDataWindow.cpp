/*
 * Shows a group's members in a window of their own, six avatars to a row.
 * GKGroupInfoManager::showGroup creates the window at first use, connects it to the module and
 * then sets the group there. The module rebuilds its user list and signals, and the window answers
 * by queuing a reload on the main queue, which redraws the title and all rows. A click carries
 * only row and slot and is looked up in the module again. The window holds the module by plain
 * pointer, so the module has to outlive its use.
 */
#include "groups/panel/GKGroupDataWindow.h"

#include "core/MainQueue.h"
#include "groups/GroupTexts.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velune {

namespace gt = grouptexts;

// The users are rebuilt before the signal, so a listener finds the new list. Setting the same
// group again also signals, which refreshes the window after a member change.
void GKGroupDataModule::setShowGroup(const MTGroupEntityPtr& group)
{
    m_showGroup = group;
    updateGroupUsers();
    emit showGroupChanged();
}

// Ids the roster lacks are skipped and repeated ones count once: A, B, A with B unknown gives just
// A.
void GKGroupDataModule::updateGroupUsers()
{
    m_groupUsers.clear();
    if (!m_showGroup)
        return;
    QStringList seen;
    for (const QString& id : m_showGroup->groupUserIds()) {
        if (seen.contains(id))
            continue;
        if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id)) {
            seen << id;
            m_groupUsers << user;
        }
    }
}

QString GKGroupDataModule::windowTitle() const
{
    if (!m_showGroup)
        return QString();
    return m_showGroup->name() == gt::kDefaultGroupName ? gt::kGroupChat : m_showGroup->name();
}

// Rounds up: 13 users give (13 + 5) / 6 = 3 rows, and no users give 0.
int GKGroupDataModule::rowNumber() const { return int((m_groupUsers.size() + kPerRow - 1) / kPerRow); }

// The last row may be shorter, as mid stops at the end: row 2 of 13 users starts at 12 and holds
// one.
QList<MTUserEntityPtr> GKGroupDataModule::usersForRow(int row) const { return m_groupUsers.mid(qsizetype(row) * kPerRow, kPerRow); }

GKGroupDataWindow::GKGroupDataWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("GKGroupDataWindow"));
    resize(6 * 64 + 40, 420);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleTextField"));
    m_title->setAlignment(Qt::AlignCenter);
    m_table = new QTableWidget(0, 1, this);
    m_table->setObjectName(QStringLiteral("usersDataTableView"));
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_title);
    column->addWidget(m_table, 1);
}

void GKGroupDataWindow::setModule(GKGroupDataModule* module)
{
    if (!m_module && module)
        connect(module, &GKGroupDataModule::showGroupChanged, this, [this] {
            // The reload runs later, when the window may already be deleted; the QPointer is null
            // then and nothing happens.
            MainQueue::async([self = QPointer<GKGroupDataWindow>(this)] {
                if (self)
                    self->reload();
            });
        });
    m_module = module;
    reload();
}

void GKGroupDataWindow::reload()
{
    peertext::setLabel(m_title, m_module ? m_module->windowTitle() : QString());
    peertext::setWindowTitle(this, m_title->text());
    // Emptied before the module is checked, so a window without one shows no members of the former
    // group.
    m_table->setRowCount(0);
    if (!m_module)
        return;
    m_table->setRowCount(m_module->rowNumber());
    for (int row = 0; row < m_module->rowNumber(); ++row) {
        m_table->setRowHeight(row, 76);
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 4, 8, 4);
        const auto users = m_module->usersForRow(row);
        for (int slot = 0; slot < GKGroupDataModule::kPerRow; ++slot) {
            auto* tile = new QWidget(cell);
            auto* tileLayout = new QVBoxLayout(tile);
            tileLayout->setContentsMargins(0, 0, 0, 0);
            auto* avatar = new RemoteImageButton(tile);
            avatar->setFixedSize(44, 44);
            avatar->setIconSize(QSize(44, 44));
            avatar->setFlat(true);
            auto* name = new QLabel(tile);
            name->setAlignment(Qt::AlignCenter);
            name->setFixedWidth(56);
            tileLayout->addWidget(avatar, 0, Qt::AlignHCenter);
            tileLayout->addWidget(name);
            if (slot < users.size()) {
                avatar->profileImageWithUser(*users.at(slot), QStringLiteral("avatar_default.jpg_48x48"));
                peertext::setLabel(name, name->fontMetrics().elidedText(users.at(slot)->showName(), Qt::ElideRight, 56));
                connect(avatar, &QPushButton::clicked, this, [this, row, slot] { groupInfoCellSelectUserIndex(row, slot); });
            } else {
                // Only the contents are hidden. The empty tile keeps its share of the row, so the
                // users of a short last row are not spread over the full width.
                avatar->hide();
                name->hide();
            }
            layout->addWidget(tile);
        }
        m_table->setCellWidget(row, 0, cell);
    }
}

// Looks the user up in the module's current list; a row past the end gives no users, so its slots
// are refused like those past a short row.
void GKGroupDataWindow::groupInfoCellSelectUserIndex(int row, int slot)
{
    if (!m_module)
        return;
    const auto users = m_module->usersForRow(row);
    if (slot < 0 || slot >= users.size() || !GKMainWindowController::hasInstance())
        return;
    GKMainWindowController::instance().showUserInfoWindowInObj(this, users.at(slot));
}

GKGroupInfoManager& GKGroupInfoManager::instance()
{
    static GKGroupInfoManager manager;
    return manager;
}

void GKGroupInfoManager::showGroup(const MTGroupEntityPtr& group)
{
    if (!m_window) {
        m_window = new GKGroupDataWindow;
        // Closing must only hide the window, because m_window is a plain pointer and is used again
        // at the next call.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->setModule(&m_module);
    }
    // Set after setModule, so the signal is already connected at the first call too.
    m_module.setShowGroup(group);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void GKGroupInfoManager::hideGroupUserInfo()
{
    // Before the first showGroup there is no window, and the call does nothing.
    if (m_window)
        m_window->hide();
}

} // namespace velune
