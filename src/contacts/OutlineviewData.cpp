/*
 * Turns JSON objects from the web back end into friend-request records and department nodes.
 * Departments nest: fromDepartment hands its children to fromDepartments, which calls
 * fromDepartment for each object, so one call on the outer list builds the whole tree. Nodes are
 * held by shared pointer, and a parent owns its children through array.
 */
#include "contacts/OutlineviewData.h"

#include "model/ModelJson.h"

#include <QJsonArray>

namespace velune {

namespace mj = modeljson;

std::shared_ptr<OBXFriendRqModel> OBXFriendRqModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<OBXFriendRqModel>();
    auto text = [&](const char* key) {
        const QString value = mj::text(o, QString::fromLatin1(key));
        return value.isNull() ? QString() : value;
    };
    m->c_id = text("c_id");
    m->c_uid = text("c_uid");
    m->c_imid = text("c_imid");
    m->c_name = text("c_name");
    m->c_photo = text("c_photo");
    m->c_apply_remark = text("c_apply_remark");
    m->state = mj::integer(o, QStringLiteral("state"));
    m->c_sex = text("c_sex");
    m->c_mobile = text("c_mobile");
    m->c_email = text("c_email");
    // An entry may be an object with a "remark" key or a plain value. Each entry adds exactly one
    // string, in order, even an empty one, because the request card picks its layout by the size
    // of this list.
    for (const QJsonValue& v : o.value(QLatin1String("c_remark")).toArray())
        m->c_remark << (v.isObject() ? mj::text(v.toObject(), QStringLiteral("remark")) : v.toVariant().toString());
    m->dt_editdatestr = text("dt_editdatestr");
    m->stateStr = text("stateStr");
    m->remarkName = text("remarkName");
    m->simpPy = text("simpPy");
    m->pyRemark = text("pyRemark");
    return m;
}

OutlineviewDataPtr OutlineviewData::make(const QString& name, const QString& iD, quint64 type)
{
    auto node = create();
    node->name = name;
    node->iD = iD;
    node->type = type;
    return node;
}

OutlineviewDataPtr OutlineviewData::fromDepartment(const QJsonObject& o)
{
    auto node = create();
    node->iD = mj::text(o, QStringLiteral("id"));
    node->name = mj::text(o, QStringLiteral("name"));
    node->title = node->name;
    node->deptid = mj::text(o, QStringLiteral("deptid"));
    node->companyid = mj::text(o, QStringLiteral("companyid"));
    node->type = quint64(mj::integer(o, QStringLiteral("type")));
    // A missing "children" key reads as an empty array, which ends the recursion at a leaf.
    node->array = fromDepartments(o.value(QLatin1String("children")).toArray());
    return node;
}

// Entries that are not objects are skipped, so the result can be shorter than the list; the order
// of the rest is kept.
QList<OutlineviewDataPtr> OutlineviewData::fromDepartments(const QJsonArray& list)
{
    QList<OutlineviewDataPtr> nodes;
    for (const QJsonValue& v : list)
        if (v.isObject())
            nodes << fromDepartment(v.toObject());
    return nodes;
}

} // namespace velune
