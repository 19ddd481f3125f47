#pragma once

#include "groups/picker/PickerItem.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velune {

class VLDefaultAvatorImageView;

// The rows of the member picker and of the managers list. groupId is the picker's (or the
// list's) group; a member's name is looked up in it.

// A person, chat or group of the candidate tree: round avatar, name, check image (set by the
// window: picked, not picked, or fixed).
class GKAddChatGroupCell : public QWidget {
public:
    explicit GKAddChatGroupCell(QWidget* parent = nullptr);
    QString groupId;
    void setItem(const PickerItem& item);
    void setSelectIcon(const QString& imageName);

    QLabel* name() const { return m_name; }
    QLabel* selectIcon() const { return m_selectIcon; }
    VLDefaultAvatorImageView* avatar() const { return m_avatar; }
    QString selectIconName() const { return m_iconName; }

private:
    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_name;
    QLabel* m_selectIcon;
    QString m_iconName;
};

// A section, company or department of the candidate tree.
class GKAddGroupMemberDepartmentCell : public QWidget {
public:
    explicit GKAddGroupMemberDepartmentCell(QWidget* parent = nullptr);
    void setItem(const GKAddChatGroupPtr& node);
    QLabel* name() const { return m_name; }

private:
    QLabel* m_name;
};

// A picked entry, or a manager in the managers list: round avatar, name and a remove button
// that runs the kept block (none: the button does nothing).
class GKAddGroupSelectedCell : public QWidget {
public:
    explicit GKAddGroupSelectedCell(QWidget* parent = nullptr);
    QString groupId;
    void configeWithUser(const PickerItem& item, std::function<void()> cancel);
    void cancelSelected();

    QLabel* name() const { return m_name; }
    QPushButton* removeButton() const { return m_remove; }
    VLDefaultAvatorImageView* avatar() const { return m_avatar; }

private:
    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_name;
    QPushButton* m_remove;
    std::function<void()> m_cancel;
};

// The name a row shows for an entry.
QString pickerRowName(const PickerItem& item, const QString& groupId);

} // namespace velune
