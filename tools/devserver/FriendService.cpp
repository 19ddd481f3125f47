/*
 * Handles friend requests and remark names for the business host, keeping both in memory while
 * users and friendships live in the account book. A request starts in state 3 and moves to state 2
 * when accepted, which is also when the friendship is created. Remarks are kept per owner and
 * friend, each stamped from one counter shared by all owners, so that a client can ask for the
 * changes since its last mark. Seeding writes to the same lists as the web calls, but without
 * their checks.
 */
#include "devserver/FriendService.h"

#include "core/Clock.h"
#include "core/util/StringAddition.h"
#include "devserver/AccountBook.h"
#include "devserver/WebBackend.h"

#include <QJsonArray>

namespace velune::devserver {

// The routes capture this, so the service must outlive their use by the web back end.
void FriendService::addRoutes(WebBackend& web)
{
    using W = WebHost;
    web.route(W::Business, QStringLiteral("velune/allow/buddy/queryApplyList.do"), [this](const WebCall& c) { return applyList(c); });
    web.route(W::Business, QStringLiteral("velune/allow/buddy/addApply.do"), [this](const WebCall& c) { return addApply(c); });
    web.route(W::Business, QStringLiteral("velune/allow/buddy/updateApply.do"), [this](const WebCall& c) { return updateApply(c); });
    web.route(W::Business, QStringLiteral("velune/allow/buddy/deleteBuddy.do"), [this](const WebCall& c) { return deleteBuddy(c); });
    web.route(W::Business, QStringLiteral("remark/list.do"), [this](const WebCall& c) { return remarkList(c); });
    web.route(W::Business, QStringLiteral("remark/update.do"), [this](const WebCall& c) { return remarkUpdate(c); });
}

// Lists the requests addressed to the user in c_uid. In each row of the reply the same key names
// the person who asked.
QJsonObject FriendService::applyList(const WebCall& call)
{
    const auto& company = m_accounts.company();
    const auto* user = company.userByUserId(call.params.value(QStringLiteral("c_uid")));
    if (!user)
        return refused(QStringLiteral("用户不存在"));
    QJsonArray list;
    // Newest first, as the service lists them.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (it->to != user->imId)
            continue;
        // A request whose sender is not in the company is left out, as there would be no name or
        // contact data to show.
        const auto* from = company.userByImId(it->from);
        if (!from)
            continue;
        QJsonArray earlier;
        for (const auto& e : it->earlier)
            earlier.append(e);
        list.append(QJsonObject{
            {QStringLiteral("c_id"), QString::number(it->id)},
            {QStringLiteral("c_uid"), from->userId},
            {QStringLiteral("c_imid"), QString::number(from->imId)},
            {QStringLiteral("c_name"), from->realName},
            {QStringLiteral("c_photo"), m_accounts.avatar(from->imId)},
            {QStringLiteral("c_apply_remark"), it->greeting},
            {QStringLiteral("state"), it->state},
            {QStringLiteral("stateStr"), it->state == 3 ? QStringLiteral("等待验证") : QStringLiteral("已添加")},
            {QStringLiteral("c_sex"), from->sex == u"M" ? QStringLiteral("0") : QStringLiteral("1")},
            {QStringLiteral("c_mobile"), from->mobile},
            {QStringLiteral("c_email"), from->email},
            {QStringLiteral("c_remark"), earlier},
            {QStringLiteral("dt_editdatestr"), QString::number(it->time)},
        });
    }
    return ok({{QStringLiteral("applyList"), list}});
}

// The checks run in order: both users exist, they differ, they are not friends yet, and the
// greeting fits. Nothing is stored until all have passed.
QJsonObject FriendService::addApply(const WebCall& call)
{
    const auto& company = m_accounts.company();
    const auto* from = company.userByUserId(call.params.value(QStringLiteral("c_uid")));
    const auto* to = company.userByUserId(call.params.value(QStringLiteral("c_fuid")));
    if (!from || !to)
        return refused(QStringLiteral("用户不存在"));
    if (from->imId == to->imId)
        return refused(QStringLiteral("不能添加自己为好友"));
    if (m_accounts.areFriends(from->imId, to->imId))
        return refused(QStringLiteral("对方已经是您的好友"));
    const QString greeting = call.params.value(QStringLiteral("c_remark"));
    // The size counts UTF-16 units, so exactly 30 still passes and a character outside the basic
    // plane counts as two.
    if (greeting.size() > 30)
        return refused(QStringLiteral("验证信息最多30个字"));
    for (auto& r : m_requests) {
        // Asking again keeps one request and remembers the earlier greeting.
        if (r.from == from->imId && r.to == to->imId && r.state == 3) {
            // Prepending puts the latest of the earlier greetings first: after asking with A, B
            // and C, the greeting is C and the earlier ones are B, A. An accepted request does not
            // match the test above, so asking again once the friendship is gone creates a new
            // request.
            r.earlier.prepend(r.greeting);
            r.greeting = greeting;
            r.time = Clock::instance().nowMs();
            return ok();
        }
    }
    m_requests.append({m_nextRequest++, from->imId, to->imId, greeting, {}, 3, Clock::instance().nowMs()});
    return ok();
}

// The state parameter is a command and not the stored state: "1" accepts, "2" deletes. Accepting
// stores state 2 in the request, so the two sets of numbers must not be mixed up.
QJsonObject FriendService::updateApply(const WebCall& call)
{
    const quint32 id = call.params.value(QStringLiteral("c_id")).toUInt();
    const QString state = call.params.value(QStringLiteral("state"));
    for (qsizetype i = 0; i < m_requests.size(); ++i) {
        Request& r = m_requests[i];
        if (r.id != id)
            continue;
        if (state == u"1") {
            // A request can be accepted just once; a repeated call is refused before it reaches
            // the account book.
            if (r.state != 3)
                return refused(QStringLiteral("该请求已处理"));
            m_accounts.addFriendship(r.from, r.to);
            r.state = 2;
            return ok();
        }
        if (state == u"2") {
            // Only the person asked may delete a request.
            const auto* user = m_accounts.company().userByUserId(call.params.value(QStringLiteral("c_userid")));
            if (!user || user->imId != r.to)
                return refused(QStringLiteral("无权删除该请求"));
            // This invalidates the reference r, so the method has to return without touching it
            // again.
            m_requests.removeAt(i);
            return ok();
        }
        return refused(QStringLiteral("参数错误"));
    }
    return refused(QStringLiteral("请求不存在"));
}

// Here c_id is the id of a friendship in the account book, not that of a request.
QJsonObject FriendService::deleteBuddy(const WebCall& call)
{
    const quint32 id = call.params.value(QStringLiteral("c_id")).toUInt();
    if (!m_accounts.removeFriendship(id))
        return refused(QStringLiteral("好友关系不存在"));
    return ok();
}

QJsonObject FriendService::remarkList(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    if (!m_accounts.company().userByUserId(uid))
        return refused(QStringLiteral("用户不存在"));
    const QString dateStr = call.params.value(QStringLiteral("dateStr"));
    // Text that is not a number also converts to 0 and so asks for the full list.
    const quint64 since = dateStr.isEmpty() ? 0 : dateStr.toULongLong();
    QJsonArray data;
    for (const auto& r : m_remarks.value(uid)) {
        // A removed remark is reported with status 0 to a client that has a mark, because it may
        // still show the old name. With mark 0 there is nothing to take back, so it is skipped.
        if (r.revision <= since || (since == 0 && r.removed))
            continue;
        data.append(QJsonObject{{QStringLiteral("status"), r.removed ? 0 : 1},
                                {QStringLiteral("fuid"), r.fuid},
                                {QStringLiteral("remark"), r.remark},
                                {QStringLiteral("pymark"), r.pymark},
                                {QStringLiteral("imid"), QString::number(r.imId)}});
    }
    // The reply's dateStr is the newest revision of all owners, which may be higher than any row
    // returned. Example: if this owner's last change was 4 and another's was 6, the client gets 6,
    // and its next call skips everything up to there.
    return ok({{QStringLiteral("dateStr"), QString::number(m_remarkRevision)}, {QStringLiteral("data"), data}});
}

void FriendService::addRequest(Request request)
{
    // Any id set by the caller is overwritten, which keeps seeded requests in the same number
    // sequence as those from addApply.
    request.id = m_nextRequest++;
    if (request.time == 0)
        request.time = Clock::instance().nowMs();
    m_requests.append(request);
}

void FriendService::addRemark(const QString& uid, const QString& fuid, quint32 imId, const QString& remark)
{
    // Indexing creates the remark on first use and finds it again later, so there is one per owner
    // and friend, and a change replaces the old text.
    Remark& r = m_remarks[uid][fuid];
    r.fuid = fuid;
    r.imId = imId;
    r.remark = remark;
    r.pymark = StringAddition::pinyin(remark);
    // An empty remark stays in the map as a removal mark; erasing it would leave remarkList with
    // nothing to report to clients that still hold the name.
    r.removed = remark.isEmpty();
    r.revision = ++m_remarkRevision;
}

// Stores a remark the way addRemark does, after checking that both users exist and that the text
// has at most 10 UTF-16 units. The IM id comes from the company record, not from the caller.
QJsonObject FriendService::remarkUpdate(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString fuid = call.params.value(QStringLiteral("fuid"));
    const auto& company = m_accounts.company();
    const auto* other = company.userByUserId(fuid);
    if (!company.userByUserId(uid) || !other)
        return refused(QStringLiteral("用户不存在"));
    const QString remark = call.params.value(QStringLiteral("remark"));
    if (remark.size() > 10)
        return refused(QStringLiteral("备注最长为10位"));
    Remark& r = m_remarks[uid][fuid];
    r.fuid = fuid;
    r.imId = other->imId;
    r.remark = remark;
    r.pymark = StringAddition::pinyin(remark);
    r.removed = remark.isEmpty();
    // The new revision makes this change show up in the next remarkList call of a client with an
    // older mark.
    r.revision = ++m_remarkRevision;
    return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("fuid"), fuid},
                                                    {QStringLiteral("remark"), r.remark},
                                                    {QStringLiteral("pymark"), r.pymark}}}});
}

} // namespace velune::devserver
