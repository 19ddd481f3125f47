#pragma once

#include "groups/panel/GroupPanelLayout.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velune {


// One row of up to five member tiles: an avatar button with the member's name in the group
// below, or an operation tile. A click posts the row's entries with the tile's index.
class VLChatUserCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 5;
    explicit VLChatUserCell(QWidget* parent = nullptr);

    void setUsers(const QList<PanelTile>& users) { m_users = users; }
    const QList<PanelTile>& users() const { return m_users; }
    // Session id of the group whose nicknames name the members; also sent with a click.
    void setGroupId(const QString& sessionId) { m_groupId = sessionId; }
    // Slots 0 to 4; a null entry hides the slot; other indexes are ignored.
    void setUserAtIndex(int index, const std::optional<PanelTile>& entry);
    void clickTheUser(int index);
    // Tighter spacing and names no wider than the avatars, for a narrow column.
    void setCompact();

    QPushButton* button(int index) const { return m_buttons.value(index); }
    QLabel* textField(int index) const { return m_names.value(index); }

private:
    QList<PanelTile> m_users;
    QString m_groupId;
    QList<QPushButton*> m_buttons;
    QList<QLabel*> m_names;
};

} // namespace velune
