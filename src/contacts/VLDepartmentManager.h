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

// One row of the company list: a company or a friend.
struct GKIntranetEntry {
    std::shared_ptr<GKIntranetEntity> company;
    MTUserEntityPtr user;
};

// The rows of the company list view, made by the view and living with it: the login record's
// companies in their order, then the friends.
class GKIntranetModule {
public:
    GKIntranetModule(std::function<QVariantList()> companies, std::function<QList<MTUserEntityPtr>()> friends);

    // Appends one row per company, then the friends; each call appends again. The list is
    // complete when this returns, and the completion runs then.
    void loadIntranetsCompletion(const std::function<void()>& completion = {});

    const QList<GKIntranetEntry>& intranets() const { return m_intranets; }
    void setIntranets(QList<GKIntranetEntry> intranets) { m_intranets = std::move(intranets); }

private:
    std::function<QVariantList()> m_companies;
    std::function<QList<MTUserEntityPtr>()> m_friends;
    QList<GKIntranetEntry> m_intranets;
};

} // namespace velune
