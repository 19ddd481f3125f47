/*
 * Keeps the signed-in user's record in one object that lasts as long as the process. A login fill
 * replaces the profile; a company switch then overwrites only the company fields, so these can
 * differ from what userDic still holds. Logout empties the fields but leaves the object in place.
 */
#include "web/UserData.h"

#include "core/Logging.h"
#include "core/cloud/CloudTools.h"
#include "core/util/UtilHooks.h"

namespace velune {

namespace {

// Missing, null, map and list values all become a null string, so a nested value never reaches a
// text field. A number 42 becomes "42".
QString text(const QVariantMap& dic, const char* key)
{
    const auto v = dic.value(QLatin1String(key));
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
        return {};
    return v.toString();
}

} // namespace

UserData& UserData::instance()
{
    // Never deleted, so the pointer held by the two hooks stays valid. The hooks read the fields
    // when called, so a later login or logout shows through without registering again.
    static UserData* record = [] {
        auto* r = new UserData();
        // Core's per-user helpers read the record through these hooks.
        UtilTools::setUserCenterIdSource([r] { return r->cUserId; });
        UtilTools::setUserTypeSource([r] { return r->cUserType; });
        return r;
    }();
    return *record;
}

UserData::UserData() = default;

void UserData::setUserDataWithDic(const QVariantMap& dic)
{
    token = text(dic, "token");
    sectokenInvalid = text(dic, "sectokenInvalid");
    cCompanyName = text(dic, "cCompanyName");
    cEmpSex = text(dic, "cEmpSex");
    cMobile = text(dic, "cMobile");
    cPhoto = text(dic, "cPhoto");
    cUserId = text(dic, "cUserId");
    cUserType = text(dic, "cUserType");
    companyList = dic.value(QStringLiteral("companyList")).toList();
    defCompanyId = text(dic, "defCompanyId");
    deptName = text(dic, "deptName");
    empName = text(dic, "empName");
    empPost = text(dic, "empPost");
    empType = text(dic, "empType");
    employeeId = text(dic, "employeeId");
    isSwitch = text(dic, "isSwitch");
    cTaxNum = text(dic, "cTaxNum");
    ctaxnum = text(dic, "ctaxnum");
    companyId = text(dic, "companyId");
    cUserName = text(dic, "cUserName");
    cLinkman = text(dic, "cLinkman");
    cRealName = text(dic, "cRealName");
    userDic = dic;
}

void UserData::changeDefCompanyIdWithDic(const QVariantMap& entry)
{
    if (entry.isEmpty())
        return;
    // The entry's keys differ from the field names: ctaxnum fills cTaxNum, while the fields
    // ctaxnum and companyId keep their login values. A key missing from a non-empty entry empties
    // its field.
    defCompanyId = text(entry, "companyId");
    employeeId = text(entry, "employeeId");
    cCompanyName = text(entry, "companyName");
    cTaxNum = text(entry, "ctaxnum");
    companyregistype = text(entry, "companyregistype");
}

void UserData::checkDefCompanyIdWithCompanyId(const QString& id)
{
    if (id.isEmpty() || id == defCompanyId)
        return;
    for (const auto& item : companyList) {
        const auto entry = item.toMap();
        if (text(entry, "companyId") == id) {
            changeDefCompanyIdWithDic(entry);
            return;
        }
    }
}

void UserData::outLogin()
{
    Log::info(QStringLiteral("outLogin"));
    resetPropertiesToNil();
}

void UserData::resetPropertiesToNil()
{
    userDic.clear();
    companyList.clear();
    vlMailArray.clear();
    // A QString field added to the class must also be added here, or its value outlasts the
    // logout.
    for (QString* field : {&token, &sectokenInvalid, &cCompanyName, &cEmpSex, &cMobile, &cPhoto, &cUserId, &cUserType,
                           &defCompanyId, &deptName, &empName, &empPost, &empType, &employeeId, &isSwitch, &cTaxNum,
                           &ctaxnum, &companyId, &cUserName, &cLinkman, &cRealName, &companyregistype, &imId, &imKey})
        *field = QString();
}

} // namespace velune
