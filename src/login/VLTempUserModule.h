#pragma once

#include "model/ModelServices.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velune {

// Users who are neither friends nor colleagues, by IM id: cached, fetched from the user
// centre in batches of 500 and stored. Main thread only.
class VLTempUserModule {
public:
    static constexpr int kBatchSize = 500;

    // One user-centre request: the "imids" value and the reply (nullopt when not delivered).
    using Request = std::function<void(const QString& imids, std::function<void(std::optional<QJsonObject>)>)>;
    using ListCompletion = std::function<void(QList<MTUserEntityPtr>, bool failed)>;
    using MapCompletion = std::function<void(QHash<QString, MTUserEntityPtr>, bool failed)>;
    using NameCompletion = std::function<void(QHash<QString, QString>, bool failed)>;

    static VLTempUserModule& shareInstance();
    VLTempUserModule();

    void setRequest(Request request);
    void setIsRobot(std::function<bool(const QString&)> isRobot);
    void setIsCompanyAccount(std::function<bool()> isCompany);
    void setStore(std::function<void(const QList<MTUserEntityPtr>&)> store);

    void addTempUser(const MTUserEntityPtr& user);
    MTUserEntityPtr getTempUserByImId(const QString& imId) const;
    QString getTempUserNameByObjId(const QString& imId) const;
    bool isRobotByImid(const QString& imId) const;
    static QList<MTUserEntityPtr> getTempEntityArray(const QJsonArray& records);
    // The "imids" values of the batches: at most 500 ids each, "user_" removed.
    static QStringList batchParameters(const QStringList& imIds);

    void getUserInfoWithImid(const QStringList& imIds, ListCompletion completion);
    void getTempUsersForImids(const QStringList& imIds, MapCompletion completion);
    void getTempUserForImid(const QString& imId, MapCompletion completion);
    void getTempUserNameForImids(const QStringList& imIds, NameCompletion completion);
    void getTempUserNameForImid(const QString& imId, NameCompletion completion);
    QList<MTUserEntityPtr> getTempUsersForLocalWirhImids(const QStringList& imIds);
    void getTempUserNameForImids(const QStringList& imIds);
    void clearAllTempUser();

    bool isQuerying(const QString& imId) const { return m_queryingArray.contains(imId); }
    bool isNotFound(const QString& imId) const { return m_notFoundUserIds.contains(imId); }

private:
    QHash<QString, MTUserEntityPtr> m_allTempUsers;
    QStringList m_queryingArray;
    QStringList m_notFoundUserIds;
    QSet<QString> m_inFlight; // asked for, the answer still on its way
    Request m_request;
    std::function<bool(const QString&)> m_isRobot;
    std::function<bool()> m_isCompany;
    std::function<void(const QList<MTUserEntityPtr>&)> m_store;
};

} // namespace velune
