#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace velune {

// The one record of the signed-in user: the user-centre profile of the login reply, the
// companies with the one in use, the long-lived token, the security token's lifetime and the
// IM credentials. Read and written on the main thread.
class UserData {
public:
    static UserData& instance();

    // The login fill: the 22 profile fields from the same-named keys (a missing key empties
    // its field), then the dictionary itself as userDic. companyregistype, vlMailArray, imId
    // and imKey are left alone.
    void setUserDataWithDic(const QVariantMap& dic);
    void setUserDataWithDic(const QJsonObject& dic) { setUserDataWithDic(dic.toVariantMap()); }

    // Takes companyId, employeeId, companyName, ctaxnum and companyregistype of the entry;
    // an empty entry changes nothing.
    void changeDefCompanyIdWithDic(const QVariantMap& entry);
    // Switches to the first company of companyList with that id; empty, current or unknown
    // ids change nothing.
    void checkDefCompanyIdWithCompanyId(const QString& companyId);

    // Empties every field (logout).
    void outLogin();
    void resetPropertiesToNil();

    QVariantMap userDic;
    QString token;
    QString sectokenInvalid;
    QString cCompanyName;
    QString cEmpSex;
    QString cMobile;
    QString cPhoto;
    QString cUserId;
    QString cUserType;
    QVariantList companyList;
    QString defCompanyId;
    QString deptName;
    QString empName;
    QString empPost;
    QString empType;
    QString employeeId;
    QString isSwitch;
    QString cTaxNum;
    QString ctaxnum;
    QString companyId;
    QString cUserName;
    QString cLinkman;
    QString cRealName;
    QString companyregistype;
    QVariantList vlMailArray;
    QString imId;
    QString imKey;

private:
    UserData();
};

} // namespace velune
