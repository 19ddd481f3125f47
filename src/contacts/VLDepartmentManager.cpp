/*
 * Serves department lists of the user's companies from a cache and builds the rows of a company
 * list. A lookup by company id answers from the hash if it can; otherwise it finds the employee id
 * in the company list and posts a request, whose reply fills the hash before the completion runs.
 * The time of the first request since the last clear is the age of the whole cache, not of one
 * entry. The row builder is separate from that cache and only joins what its two source functions
 * return.
 */
#include "contacts/VLDepartmentManager.h"

#include "contacts/ContactsWeb.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "web/UserData.h"

#include <QDateTime>

namespace velune {

namespace mj = modeljson;

GKDepartment GKDepartment::departmentFromDic(const QJsonObject& dic)
{
    GKDepartment d;
    auto text = [&](const char* key) {
        const QString v = mj::text(dic, QString::fromLatin1(key));
        return v.isNull() ? QString() : v;
    };
    d.ID = text("departID");
    d.title = text("title");
    d.description = text("description");
    d.leader = text("leader");
    d.parentID = text("parentID");
    d.status = mj::integer(dic, QStringLiteral("status"));
    d.count = mj::integer(dic, QStringLiteral("departCount"));
    return d;
}

VLDepartmentManager& VLDepartmentManager::shareInstance()
{
    static VLDepartmentManager shared;
    return shared;
}

// Both sources are functions, so the company list and the time are read anew at each use and not
// fixed when the manager is built.
VLDepartmentManager::VLDepartmentManager()
    : m_companies([] { return UserData::instance().companyList; })
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

void VLDepartmentManager::setCompanyList(std::function<QVariantList()> companies)
{
    m_companies = std::move(companies);
}

void VLDepartmentManager::setNow(std::function<qint64()> now)
{
    m_now = std::move(now);
}

void VLDepartmentManager::getCompanyDepartmentsWithComId(const QString& companyId, Completion completion)
{
    // A hit runs the completion before this call returns, while a fetched list comes with the
    // reply, so callers must cope with both orders.
    if (m_departmentsDic.contains(companyId)) {
        if (completion)
            completion(m_departmentsDic.value(companyId), false);
        return;
    }
    for (const QVariant& entry : m_companies()) {
        const QVariantMap company = entry.toMap();
        if (company.value(QStringLiteral("companyId")).toString() == companyId) {
            getWorkDepts(company.value(QStringLiteral("employeeId")).toString(), companyId, std::move(completion));
            return;
        }
    }
    // An id that is not in the company list is reported without a request, and the false flag
    // tells it apart from a failed transport.
    if (completion)
        completion(std::nullopt, false);
}

void VLDepartmentManager::getWorkDepts(const QString& employeeId, const QString& companyId, Completion completion)
{
    // Only the first fetch sets the time. With fetches at 1000 and 5000 it stays 1000, so the
    // cache counts as old by its earliest request.
    if (m_updateTime == 0)
        m_updateTime = m_now();
    ContactsWeb::post(ContactsHost::UserCenter, ContactsWeb::kDepartments,
                      {{QStringLiteral("employeeId"), employeeId}, {QStringLiteral("companyId"), companyId}},
                      [this, companyId, completion](std::optional<QJsonObject> reply) {
                          if (!reply) {
                              if (completion)
                                  completion(std::nullopt, true);
                              return;
                          }
                          if (!ContactsWeb::resultIsTrue(reply)) {
                              if (completion)
                                  completion(std::nullopt, false);
                              return;
                          }
                          const QJsonArray list = reply->value(QLatin1String("departmentList")).toArray();
                          if (list.isEmpty())
                              return;
                          // Empty lists returned above, so an id found in the hash has at least
                          // one department. A later fetch for the same id replaces its list.
                          m_departmentsDic.insert(companyId, list);
                          if (completion)
                              completion(list, false);
                      });
}

void VLDepartmentManager::startGetDepartments()
{
    for (const QVariant& entry : m_companies()) {
        const QVariantMap company = entry.toMap();
        const QString id = company.value(QStringLiteral("companyId")).toString();
        // Goes straight to the request and past the cache, so lists already held are fetched
        // again; the empty completion makes this a silent preload.
        if (!id.isEmpty())
            getWorkDepts(company.value(QStringLiteral("employeeId")).toString(), id, {});
    }
}

void VLDepartmentManager::removeDepartments()
{
    m_updateTime = 0;
    m_departmentsDic.clear();
}

bool VLDepartmentManager::isStale() const
{
    // Zero means nothing was requested since the last clear, which is not stale. The comparison is
    // strict: a first fetch at 1000 is still fresh at 44200 and stale from 44201.
    return m_updateTime > 0 && m_now() - m_updateTime > kStaleSeconds;
}

GKIntranetModule::GKIntranetModule(std::function<QVariantList()> companies, std::function<QList<MTUserEntityPtr>()> friends)
    : m_companies(std::move(companies))
    , m_friends(std::move(friends))
{
}

void GKIntranetModule::loadIntranetsCompletion(const std::function<void()>& completion)
{
    if (m_companies) {
        // Each row fills one of its two pointers and leaves the other null, which is how a reader
        // tells a company from a friend.
        for (const QVariant& entry : m_companies())
            m_intranets << GKIntranetEntry{GKIntranetEntity::initWithInfo(QJsonObject::fromVariantMap(entry.toMap())), nullptr};
    }
    if (m_friends) {
        for (const auto& f : m_friends())
            m_intranets << GKIntranetEntry{nullptr, f};
    }
    if (completion)
        completion();
}

} // namespace velune
