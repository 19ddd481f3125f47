/*
 * Sends the four notice requests to the group web back end, all through one helper that wraps the
 * parameters and posts them. Each answer reaches the caller's callback as a JSON object, or as
 * nullopt when the request itself failed.
 */
#include "groups/notices/GroupNoticeWeb.h"

#include "groups/GKGroupHttp.h"
#include "groups/notices/NoticeTexts.h"

namespace velune::notices {

namespace nt = noticetexts;

namespace {

void post(const QString& path, const QJsonObject& params, GroupNoticeWeb::Reply done)
{
    GKHttpModule::httpsPostWithUrl(
        GKGroupHttp::url(path), GKGroupHttp::indentedEnvelope(params),
        [done](const QJsonObject& reply) {
            if (done)
                done(reply);
        },
        [done](const WebError&) {
            // A refusal by the server still arrives as an object above, so callers need accepted()
            // as well as the check for nullopt.
            if (done)
                done(std::nullopt);
        });
}

} // namespace

void GroupNoticeWeb::queryByPage(const QString& groupId, int page, Reply done)
{
    post(nt::kQueryPath,
         {{QStringLiteral("groupId"), groupId}, {QStringLiteral("curpage"), page}, {QStringLiteral("lastTime"), QString()}},
         std::move(done));
}

void GroupNoticeWeb::update(const QJsonObject& params, Reply done) { post(nt::kUpdatePath, params, std::move(done)); }

// The id stays a QJsonValue, so a numeric or text id goes back in the type it came in.
void GroupNoticeWeb::updateTop(const QString& groupId, const QString& updater, bool pin, const QJsonValue& id, Reply done)
{
    post(nt::kUpdateTopPath,
         {{QStringLiteral("groupId"), groupId}, {QStringLiteral("updater"), updater}, {QStringLiteral("top"), pin ? 1 : 0},
          {QStringLiteral("id"), id}},
         std::move(done));
}

void GroupNoticeWeb::remove(const QString& groupId, const QString& updater, const QJsonValue& id, Reply done)
{
    post(nt::kDeletePath, {{QStringLiteral("groupId"), groupId}, {QStringLiteral("updater"), updater}, {QStringLiteral("id"), id}},
         std::move(done));
}

bool GroupNoticeWeb::accepted(const QJsonObject& reply) { return GKGroupHttp::accepted(reply); }

// Gives an empty string when the reply has no message or it is not text.
QString GroupNoticeWeb::message(const QJsonObject& reply) { return reply.value(QStringLiteral("message")).toString(); }

} // namespace velune::notices
