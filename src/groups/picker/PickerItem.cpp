/*
 * Gives picker entries their ids and builds department trees from JSON records. Both id methods
 * test user, then group, then session, and return an empty string for a tree node or a null item.
 */
#include "groups/picker/PickerItem.h"

#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velune {

namespace {
// Ids may arrive as strings or numbers: 42 becomes "42", and a fraction is cut off, so 42.9 also
// gives "42". Null, missing and other types give an empty string.
QString textOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}
} // namespace

QString PickerItem::selectionKey() const
{
    if (user)
        return user->ID();
    if (group)
        return QStringLiteral("group_") + group->ID();
    // No prefix is added here, since a group chat's session id already carries it; the chat and
    // its group thus share one key.
    if (session)
        return session->sessionID();
    return QString();
}

QString PickerItem::plainId() const
{
    if (user)
        return user->ID();
    if (group)
        return group->ID();
    if (session)
        return session->sessionID();
    return QString();
}

GKAddChatGroupPtr GKAddChatGroup::fromRecord(const QJsonObject& record)
{
    auto node = std::make_shared<GKAddChatGroup>();
    node->departmentID = textOf(record.value(QStringLiteral("id")));
    node->parentDepartmentID = textOf(record.value(QStringLiteral("deptid")));
    node->name = textOf(record.value(QStringLiteral("name")));
    // Recursion builds each subtree before it is appended, keeping the record's order. A missing
    // "children" yields an empty array and so a leaf; entries that aren't objects are dropped.
    for (const QJsonValue& child : record.value(QStringLiteral("children")).toArray())
        if (child.isObject())
            node->users.append(PickerItem::of(fromRecord(child.toObject())));
    return node;
}

} // namespace velune
