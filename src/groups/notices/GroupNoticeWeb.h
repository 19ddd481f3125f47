#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace velune::notices {

// The four notice calls of the business back end, each with its parameters in "c_data". The
// reply arrives on the main queue, or none when the request failed.
class GroupNoticeWeb {
public:
    using Reply = std::function<void(const std::optional<QJsonObject>& reply)>;

    static void queryByPage(const QString& groupId, int page, Reply done);
    static void update(const QJsonObject& params, Reply done);
    static void updateTop(const QString& groupId, const QString& updater, bool pin, const QJsonValue& id, Reply done);
    static void remove(const QString& groupId, const QString& updater, const QJsonValue& id, Reply done);

    static bool accepted(const QJsonObject& reply);
    static QString message(const QJsonObject& reply);
};

} // namespace velune::notices
