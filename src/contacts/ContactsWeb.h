#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

enum class ContactsHost { UserCenter, Business };

// The web calls of the contacts: a form POST to a path of a host; the reply, or nullopt when
// the request did not complete. Exactly one reply, on the main queue.
class ContactsWeb {
public:
    using Reply = std::function<void(std::optional<QJsonObject>)>;
    using Poster = std::function<void(ContactsHost, const QString& path, const QVariantMap& params, Reply)>;

    static void post(ContactsHost host, const QString& path, const QVariantMap& params, Reply reply);
    // Tests route the calls elsewhere; an empty poster restores the web layer.
    static void setPoster(Poster poster);

    static bool resultIsTrue(const std::optional<QJsonObject>& reply);

    // Paths of the friend service and the remarks.
    static QString friendPath(const QString& path) { return QStringLiteral("velune/allow/") + path; }
    static inline const QString kApplyList = QStringLiteral("buddy/queryApplyList.do");
    static inline const QString kAddApply = QStringLiteral("buddy/addApply.do");
    static inline const QString kUpdateApply = QStringLiteral("buddy/updateApply.do");
    static inline const QString kDeleteBuddy = QStringLiteral("buddy/deleteBuddy.do");
    static inline const QString kRemarkList = QStringLiteral("remark/list.do");
    static inline const QString kRemarkUpdate = QStringLiteral("remark/update.do");
    static inline const QString kDepartments = QStringLiteral("usercenter/app/IM/allow/getDeptsWithHierarchy.do");
};

} // namespace velune
