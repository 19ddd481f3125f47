#pragma once

#include "model/MTUserEntity.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// A department record of the user centre.
struct GKDepartment {
    QString ID;
    QString parentID;
    QString title;
    QString description;
    QString leader;
    qint64 status = 0;
    qint64 count = 0;

    static GKDepartment departmentFromDic(const QJsonObject& dic);
};

// The department trees of the signed-in user's companies, fetched on demand from the user
// centre and kept by company id. Main thread only.
class VLDepartmentManager {
public:
    using Completion = std::function<void(std::optional<QJsonArray> list, bool transportFailed)>;
    static constexpr qint64 kStaleSeconds = 43200;

    static VLDepartmentManager& shareInstance();
    VLDepartmentManager();

    // The login record's company list and the local clock in seconds (tests replace both).
    void setCompanyList(std::function<QVariantList()> companies);
    void setNow(std::function<qint64()> now);

    // From the cache at once, else fetched for a company of the list; none for another id.
    void getCompanyDepartmentsWithComId(const QString& companyId, Completion completion);
    void getWorkDepts(const QString& employeeId, const QString& companyId, Completion completion);
    void startGetDepartments();

    const QHash<QString, QJsonArray>& departments() const { return m_departmentsDic; }
    qint64 updateTime() const { return m_updateTime; }
    void removeDepartments();
    // True when the first fetch since the last clear is more than 12 hours old.
    bool isStale() const;
    qint64 now() const { return m_now(); }

private:
    QHash<QString, QJsonArray> m_departmentsDic;
    qint64 m_updateTime = 0;
    std::function<QVariantList()> m_companies;
    std::function<qint64()> m_now;
};

// The company list of the login record followed by the friends.
struct GKIntranetEntry {
    std::shared_ptr<GKIntranetEntity> company;
    MTUserEntityPtr user;
};
QList<GKIntranetEntry> loadIntranets(const QVariantList& companyList, const QList<MTUserEntityPtr>& friends);

} // namespace velune
