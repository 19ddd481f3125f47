#pragma once

#include "model/ModelServices.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace velune {

struct GKAddChatGroup;
using GKAddChatGroupPtr = std::shared_ptr<GKAddChatGroup>;

// One entry of the member picker: a person, a chat, a group, or a node of the candidate tree
// (a section, a company or a department). Exactly one pointer is set.
struct PickerItem {
    MTUserEntityPtr user;
    MTSessionEntityPtr session;
    MTGroupEntityPtr group;
    GKAddChatGroupPtr node;

    static PickerItem of(const MTUserEntityPtr& u) { return PickerItem{u, {}, {}, {}}; }
    static PickerItem of(const MTSessionEntityPtr& s) { return PickerItem{{}, s, {}, {}}; }
    static PickerItem of(const MTGroupEntityPtr& g) { return PickerItem{{}, {}, g, {}}; }
    static PickerItem of(const GKAddChatGroupPtr& n) { return PickerItem{{}, {}, {}, n}; }

    // A person, chat or group (what can be picked).
    bool isEntity() const { return user || session || group; }
    bool isNull() const { return !isEntity() && !node; }
    // One key per person and per group, whichever section the entry came from: a user's id,
    // "group_" + a group's id, a session's id (which is "group_" + id for a group chat).
    QString selectionKey() const;
    // The id compared with the initial ids: a user's id, a session's id, a group's bare id.
    QString plainId() const;
    bool sameObject(const PickerItem& other) const
    {
        return user == other.user && session == other.session && group == other.group && node == other.node;
    }
};

// A node of the candidate tree: a fixed section ("群成员", "最近聊天", "好友"), a company
// ("-1" as department id) or a department. Children: sub-departments first, then people; in
// the recent section people or chats.
struct GKAddChatGroup {
    QString name;
    QString departmentID;
    QString parentDepartmentID;
    QString companyid;
    QList<PickerItem> users;

    // A department node from a directory record: "id", "deptid", "name" and "children" (again
    // records); other keys are ignored.
    static GKAddChatGroupPtr fromRecord(const QJsonObject& record);
};

} // namespace velune

Q_DECLARE_METATYPE(velune::PickerItem)
