#pragma once

#include "model/ModelServices.h"

#include <QWidget>

class QLabel;

namespace velune {

class VLDefaultAvatorImageView;
struct OBXFriendRqModel;

// One group row of the contacts outline: the group's avatar, the icon of its kind, how many
// members this client knows and the group's name. The same layout shows a friend request.
class GKGroupCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 30;

    explicit GKGroupCell(QWidget* parent = nullptr);

    void configWithGroup(const MTGroupEntityPtr& group);
    void configWithModel(const OBXFriendRqModel& request);
    // Drawn over the outline's selection colour.
    void setSelected(bool selected);

    VLDefaultAvatorImageView* avatorImageView() const { return m_avatar; }
    QLabel* groupType() const { return m_groupType; }
    // The image the kind icon shows; empty while it is hidden.
    QString groupTypeImage() const { return m_groupTypeImage; }
    QLabel* countLabel() const { return m_count; }
    QLabel* nameTextField() const { return m_name; }
    QLabel* stateLabel() const { return m_state; }

    // The kind icon of a group: by its raw type first, then by its kind; empty for none.
    static QString kindImage(const MTGroupEntity& group);

private:
    void setKindImage(const QString& image);
    void applyColours();

    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_groupType;
    QString m_groupTypeImage;
    QLabel* m_count;
    QLabel* m_name;
    QLabel* m_state;
    bool m_selected = false;
};

// A plain row of an icon, a count, a name and a separator line.
class GKGroupExpendCell : public QWidget {
    Q_OBJECT
public:
    explicit GKGroupExpendCell(QWidget* parent = nullptr);
    QLabel* iconImageV() const { return m_icon; }
    QLabel* countLabel() const { return m_count; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* lineLabel() const { return m_line; }

private:
    QLabel* m_icon;
    QLabel* m_count;
    QLabel* m_name;
    QLabel* m_line;
};

} // namespace velune
