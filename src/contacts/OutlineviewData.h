#pragma once

#include "model/ModelServices.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velune {

// One friend request of the friend service; every field optional.
struct OBXFriendRqModel {
    QString c_id;
    QString c_uid;
    QString c_imid;
    QString c_name;
    QString c_photo;
    QString c_apply_remark;
    qint64 state = 0; // 3 waiting, 2 added, 1 no state text
    QString c_sex;
    QString c_mobile;
    QString c_email;
    QStringList c_remark; // earlier messages
    QString dt_editdatestr;
    QString stateStr;
    QString remarkName;
    QString simpPy;
    QString pyRemark;

    static std::shared_ptr<OBXFriendRqModel> fromJson(const QJsonObject& o);
};
using OBXFriendRqModelPtr = std::shared_ptr<OBXFriendRqModel>;

class OutlineviewData;
using OutlineviewDataPtr = std::shared_ptr<OutlineviewData>;

// A node of the organisation tree: a top row, a department, a person, a group or a request.
class OutlineviewData {
public:
    enum Type : quint64 { Department = 0, Colleague = 1, Friend = 2, Group = 3, TopRow = 4, FriendRequest = 5 };

    static OutlineviewDataPtr create() { return std::make_shared<OutlineviewData>(); }
    static OutlineviewDataPtr make(const QString& name, const QString& iD, quint64 type);
    // A department object of the web back end: "id" → iD, "children" → array, other keys by name.
    static OutlineviewDataPtr fromDepartment(const QJsonObject& o);
    static QList<OutlineviewDataPtr> fromDepartments(const QJsonArray& list);

    QString name;
    QString iD;
    QString deptid;
    QString companyid;
    QList<OutlineviewDataPtr> array;
    quint64 type = 0;
    MTUserEntityPtr user;
    MTGroupEntityPtr group;
    OBXFriendRqModelPtr model;
    // The department's own name before the count was added.
    QString title;
};

} // namespace velune
