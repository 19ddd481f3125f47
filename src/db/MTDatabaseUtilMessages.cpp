/*
 * Moves messages and favourites between the store's rows and the entities the client works with,
 * and runs the inserts, lookups, searches, recalls and deletes on them. Blocking calls run a block
 * through inDatabase and return what it left in a local; background calls copy their arguments
 * into a block for currentQueue, and those that report a result bring it back through MainQueue.
 * The id column of a message depends on its send state, so rowFromMessage and messageFromResult
 * must be changed together. Message inserts pass each message through messageFlow before its row
 * is made, because the row is a snapshot of the message at that moment.
 */
#include "db/MTDatabaseUtil.h"

#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "db/StoreTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace velune {

namespace mj = modeljson;

namespace {

// Looked for in a favourite's content by collectMessageFromResult: a text that contains it gets
// collect type 1 instead of 0.
const QString kImageMarker = QStringLiteral("&$#@~^@[{:");

// Gives one entity per row in the order of the rows, so the sorting done by the query is what the
// caller sees.
QList<MTMessageEntityPtr> messages(const QList<rows::MessageRow>& list)
{
    QList<MTMessageEntityPtr> result;
    result.reserve(list.size());
    for (const auto& row : list)
        result << MTDatabaseUtil::messageFromResult(row);
    return result;
}

// Reads on the store's queue without waiting for it; the rows become entities on the main
// queue, where completion gets them, in the order asked. Without an open store: no rows.
template <typename Rows, typename Result>
void readInBackground(const std::shared_ptr<DbQueue>& queue, std::function<Rows(DbConnection&)> read,
                      std::function<Result(const Rows&)> convert, std::function<void(Result)> completion)
{
    // Called on the store's queue or, without a store, on the caller's thread. It only posts to
    // the main queue; the rows are copied into the posted block because the originals end with the
    // read.
    const auto deliver = [convert = std::move(convert), completion = std::move(completion)](const Rows& rows) {
        MainQueue::async([convert, completion, rows] {
            // Without a completion the conversion is skipped as well, since nobody would receive
            // the entities.
            if (completion)
                completion(convert(rows));
        });
    };
    // The empty answer is posted too, not given inside the call, so completion runs later on the
    // main queue whether the store is open or not.
    if (!queue) {
        deliver(Rows());
        return;
    }
    queue->inDatabaseAsync([read = std::move(read), deliver](DbConnection& db) { deliver(read(db)); });
}

} // namespace

// The default flow leaves the message as it is; insertMessages and insertMessagesInBackground rely
// on this when no flow has been set.
void StoreMessageFlow::analysisMTMessageEntity(const MTMessageEntityPtr&) {}

// nullopt means that the flow has no id to offer for the session.
std::optional<qint64> StoreMessageFlow::getLastMessageIDForSessionID(const QString&) const
{
    return std::nullopt;
}

void MTDatabaseUtil::setMessageFlow(StoreMessageFlow* flow)
{
    // The store takes no ownership, so the flow must stay alive while it is set. Passing null
    // brings back the default flow from messageFlow().
    m_messageFlow = flow;
}

StoreMessageFlow& MTDatabaseUtil::messageFlow() const
{
    // One shared fallback, made on first use, lets callers use the returned reference without a
    // null check.
    static StoreMessageFlow none;
    return m_messageFlow ? *m_messageFlow : none;
}

QString MTDatabaseUtil::signedInUserID() const
{
    return GKClientState::shareInstance().userID();
}

// The msgId column holds the server id once the message is acknowledged (state 1) and the local id
// before that. With server id 900 and local id 12, state 1 gives msgId 900 and localId 12; state 0
// gives msgId 12 and localId 0.
rows::MessageRow MTDatabaseUtil::rowFromMessage(const MTMessageEntity& m)
{
    rows::MessageRow row;
    const bool acknowledged = m.sendState() == 1;
    row.msgId = qint64(acknowledged ? m.messageServerID() : m.messageID());
    row.localId = acknowledged ? qint64(m.messageID()) : 0;
    row.sessionId = m.sessionID();
    row.fromUserId = m.senderID();
    row.targetId = m.targetID();
    const QString content = m.getTextMessageContent();
    // Only a null text becomes a single space; a text that is empty but not null is stored empty.
    row.content = content.isNull() ? QStringLiteral(" ") : content;
    row.messageType = m.msgType();
    row.messageContentType = int(m.msgContentType());
    row.state = int(m.sendState());
    row.msgTime = qint64(m.messageTime());
    row.info = QString::fromUtf8(QJsonDocument(m.info()).toJson(QJsonDocument::Indented));
    row.jsonContent = m.storedJsonMsgContent();
    row.searchContent = m.getSearchTextWitMessageContent();
    return row;
}

// Reverses rowFromMessage by asking the state which kind of id msgId is. The localId column is not
// read back: a row with state 1, msgId 900 and localId 12 gives an entity with server id 900 and
// local id 0.
MTMessageEntityPtr MTDatabaseUtil::messageFromResult(const rows::MessageRow& row)
{
    const bool acknowledged = row.state == 1;
    // The masks keep the low byte of both types, so a stored 259 (256 + 3) comes back as 3.
    // Exactly one of the two ids is taken from the row; the other is 0.
    auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(
        acknowledged ? quint64(row.msgId) : 0, acknowledged ? 0 : quint64(row.msgId), row.messageType & 0xff,
        quint64(row.messageContentType & 0xff), quint64(row.msgTime), row.sessionId, row.fromUserId, row.targetId,
        row.content, quint64(row.state));
    m->setJsonMsgContent(row.jsonContent);
    // A null column leaves the entity's info as the initialiser made it. A text that is not a JSON
    // object is replaced by an empty object, so damaged info does not stop the message from
    // loading.
    if (!row.info.isNull()) {
        const QJsonValue info = mj::parse(row.info);
        m->setInfo(info.isObject() ? info.toObject() : QJsonObject());
    }
    return m;
}

// Stores the batch and waits for the result. Null entries are skipped, and a list with nothing
// else in it counts as success without a write or a signal.
bool MTDatabaseUtil::insertMessages(const QList<MTMessageEntityPtr>& list, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::MessageRow> pending;
    QList<MTMessageEntityPtr> present;
    pending.reserve(list.size());
    for (const auto& message : list) {
        if (!message)
            continue;
        // Outside the queue: the normalisation may store a session through the store.
        messageFlow().analysisMTMessageEntity(message);
        // Made after the flow has seen the message, so that what the flow changed in it is part of
        // the row.
        pending << rowFromMessage(*message);
        present << message;
    }
    if (pending.isEmpty())
        return true;
    const bool stored = writeRows(pending, &rows::insertMessage);
    // Listeners hear of the messages only after the write has succeeded, and get the entities
    // passed in, without the null entries.
    if (stored)
        emit messagesStored(present);
    return stored;
}

// The rows are built before the call returns, so later changes to the entities do not reach this
// write. The signal and the callback both come on the main queue, the signal first.
void MTDatabaseUtil::insertMessagesInBackground(const QList<MTMessageEntityPtr>& list, std::function<void(bool)> stored)
{
    QList<rows::MessageRow> pending;
    QList<MTMessageEntityPtr> present;
    pending.reserve(list.size());
    for (const auto& message : list) {
        if (!message)
            continue;
        messageFlow().analysisMTMessageEntity(message);
        pending << rowFromMessage(*message);
        present << message;
    }
    // The store may be destroyed before the write ends. The signal is then dropped, but the stored
    // callback still gets its answer.
    QPointer<MTDatabaseUtil> self(this);
    const auto finish = [self, present, stored = std::move(stored)](bool ok) {
        if (ok && self && !present.isEmpty())
            emit self->messagesStored(present);
        if (stored)
            stored(ok);
    };
    // Nothing to write is a success, as in insertMessages, but the answer is still posted, so the
    // callback does not run inside this call.
    if (pending.isEmpty()) {
        MainQueue::async([finish] { finish(true); });
        return;
    }
    // The result is passed on to the main queue, because finish emits a signal and calls the
    // caller's code.
    writeRowsInBackground(std::move(pending), &rows::insertMessage,
                          [finish](bool ok) { MainQueue::async([finish, ok] { finish(ok); }); });
}

// The id is compared with the msgId column, so it is a server id for an acknowledged message and a
// local id for another one. Null comes back when no row matches or the store is not open.
MTMessageEntityPtr MTDatabaseUtil::getMessageForMessageID(quint64 msgId, const QString& sessionId,
                                                          MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    std::optional<rows::MessageRow> row;
    inDatabase([&](DbConnection& db) { row = rows::messageById(db, qint64(msgId), sessionId); });
    return row ? messageFromResult(*row) : nullptr;
}

// Answers with one entry per requested pair, in the same order, and null where no row was found.
// Callers can therefore match answers to ids by position.
void MTDatabaseUtil::loadMessagesForMessageIDs(const QList<std::pair<quint64, QString>>& ids,
                                               std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    const auto deliver = [completion = std::move(completion)](const QList<std::optional<rows::MessageRow>>& found) {
        QList<MTMessageEntityPtr> list;
        for (const auto& row : found)
            list << (row ? messageFromResult(*row) : nullptr);
        if (completion)
            completion(list);
    };
    auto queue = currentQueue();
    if (!queue) {
        // A list of n empty optionals keeps the answer as long as the request: three ids without
        // an open store give three nulls, not an empty list.
        MainQueue::async([deliver, n = ids.size()] { deliver(QList<std::optional<rows::MessageRow>>(n)); });
        return;
    }
    // All ids are looked up in one block, so the request takes one trip through the queue and one
    // back to the main queue.
    queue->inDatabaseAsync([ids, deliver](DbConnection& db) {
        QList<std::optional<rows::MessageRow>> found;
        for (const auto& [msgId, sessionId] : ids)
            found << rows::messageById(db, qint64(msgId), sessionId);
        MainQueue::async([deliver, found = std::move(found)] { deliver(found); });
    });
}

MTMessageEntityPtr MTDatabaseUtil::getLastestMessageForSessionID(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    std::optional<rows::MessageRow> row;
    inDatabase([&](DbConnection& db) { row = rows::latestMessage(db, sessionId); });
    return row ? messageFromResult(*row) : nullptr;
}

// The counterpart of getLastestMessageForSessionID that does not wait; completion gets null for a
// session without messages and for a closed store.
void MTDatabaseUtil::loadLastestMessageForSessionID(const QString& sessionId,
                                                    std::function<void(MTMessageEntityPtr)> completion)
{
    using Found = std::optional<rows::MessageRow>;
    // The read runs after this call has returned, so the session id has to be captured by value
    // and not by reference.
    readInBackground<Found, MTMessageEntityPtr>(
        currentQueue(), [=](DbConnection& db) { return rows::latestMessage(db, sessionId); },
        [](const Found& row) { return row ? messageFromResult(*row) : nullptr; }, std::move(completion));
}

// Does the same read as queryMessageForSessionIDMessageID without blocking; a change to the query
// in rows::messagesUpTo affects both.
void MTDatabaseUtil::loadMessagesUpToMessageID(const QString& sessionId, quint64 msgId, quint64 count,
                                               std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    readInBackground<QList<rows::MessageRow>, QList<MTMessageEntityPtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::messagesUpTo(db, sessionId, qint64(msgId), qint64(count)); },
        &messages, std::move(completion));
}

QList<MTMessageEntityPtr> MTDatabaseUtil::queryMessageForSessionIDMessageID(const QString& sessionId, quint64 msgId,
                                                                            quint64 count, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::MessageRow> list;
    inDatabase([&](DbConnection& db) { list = rows::messagesUpTo(db, sessionId, qint64(msgId), qint64(count)); });
    return messages(list);
}

QList<MTMessageEntityPtr> MTDatabaseUtil::queryMessageForSessionIDAfterMessage(const QString& sessionId,
                                                                               const MTMessageEntityPtr&,
                                                                               MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::MessageRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allMessages(db, sessionId); });
    return messages(list);
}

// The count starts at 0 and keeps that value when the store is not open, so 0 does not prove that
// the session is empty.
quint64 MTDatabaseUtil::getMessagesCountForSessionID(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    quint64 count = 0;
    inDatabase([&](DbConnection& db) { count = rows::messagesCount(db, sessionId); });
    return count;
}

bool MTDatabaseUtil::deleteMessagesForSession(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    bool ok = false;
    inDatabase([&](DbConnection& db) { ok = rows::deleteMessagesForSession(db, sessionId); });
    return ok;
}

// Reports on the main queue if done is set; a closed store is reported as false.
void MTDatabaseUtil::deleteMessagesForSessionInBackground(const QString& sessionId, std::function<void(bool)> done)
{
    const auto report = [done = std::move(done)](bool removed) {
        if (done)
            MainQueue::async([done, removed] { done(removed); });
    };
    const auto queue = currentQueue();
    if (!queue) {
        report(false);
        return;
    }
    queue->writeAsync([sessionId](DbConnection& db) { return rows::deleteMessagesForSession(db, sessionId); }, report,
                      DbQueue::Undo::FailedStatement);
}

// Selects by the msgId column alone, with no session id. That column holds local ids as well as
// server ids, depending on each row's state.
bool MTDatabaseUtil::deleteMessagesForMessageID(quint64 msgId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    bool ok = false;
    inDatabase([&](DbConnection& db) { ok = rows::deleteMessagesWithId(db, qint64(msgId)); });
    return ok;
}

qint64 MTDatabaseUtil::p_getLastMessageIDForSessionID(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    qint64 id = 0;
    inDatabase([&](DbConnection& db) { id = rows::lastMessageId(db, sessionId); });
    return id;
}

// Starts from 0, which is also the answer when the store is not open.
qint64 MTDatabaseUtil::getMaxLocalMessageID(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    qint64 id = 0;
    inDatabase([&](DbConnection& db) { id = rows::maxLocalMessageId(db); });
    return id;
}

// Builds a map from session id to its latest message. Should the query yield two rows for one
// session, the later one replaces the earlier.
QHash<QString, MTMessageEntityPtr> MTDatabaseUtil::getLastestMessage(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::MessageRow> list;
    inDatabase([&](DbConnection& db) { list = rows::latestMessagePerSession(db); });
    QHash<QString, MTMessageEntityPtr> latest;
    for (const auto& row : list)
        latest.insert(row.sessionId, messageFromResult(row));
    return latest;
}

// Rewrites the stored row of a recalled message with the content, JSON and type that the entity
// now carries. The row is found by server id and session, so the message must already have its
// server id.
bool MTDatabaseUtil::updateCancelMessageForMessage(const MTMessageEntityPtr& message, const QString& sessionId,
                                                   MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (!message)
        return false;
    const quint64 type = message->msgContentType();
    // Only the content types 13 and 14 are kept; anything else is stored as 13. So 14 stays 14,
    // while 0 becomes 13.
    const int contentType = type == 13 || type == 14 ? int(type) : 13;
    // The statement gets an empty text instead of a null one when the message has no JSON.
    const QString json = message->storedJsonMsgContent().isNull() ? QStringLiteral("") : message->storedJsonMsgContent();
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        ok = rows::updateCancelMessage(db, message->getTextMessageContent(), json, contentType,
                                       qint64(message->messageServerID()), sessionId);
    });
    return ok;
}

// Applies the same type and JSON rules as updateCancelMessageForMessage; keep the two in step.
// Nothing is reported to the caller: a null message or closed store ends the call, and a failed
// write is only logged.
void MTDatabaseUtil::updateCancelMessageForMessageInBackground(const MTMessageEntityPtr& message,
                                                               const QString& sessionId)
{
    const auto queue = currentQueue();
    if (!message || !queue)
        return;
    const quint64 type = message->msgContentType();
    const int contentType = type == 13 || type == 14 ? int(type) : 13;
    const QString json = message->storedJsonMsgContent().isNull() ? QStringLiteral("") : message->storedJsonMsgContent();
    // The values are taken out of the message now, so the block neither holds the entity nor sees
    // later changes to it.
    queue->inDatabaseAsync([content = message->getTextMessageContent(), json, contentType,
                            id = qint64(message->messageServerID()), sessionId](DbConnection& db) {
        if (!rows::updateCancelMessage(db, content, json, contentType, id, sessionId))
            Log::warn(QStringLiteral("store: a recalled message was not rewritten"));
    });
}

void MTDatabaseUtil::loadMessageForSessionIDAfterMessage(const QString& sessionId, qint64 msgId, bool asc,
                                                         std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    readInBackground<QList<rows::MessageRow>, QList<MTMessageEntityPtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::pageFrom(db, sessionId, msgId, asc); }, &messages,
        std::move(completion));
}

void MTDatabaseUtil::loadMessageForSessionIDMessageID(const QString& sessionId, qint64 msgId, bool isContainThisId,
                                                      qint32 pageType,
                                                      std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    readInBackground<QList<rows::MessageRow>, QList<MTMessageEntityPtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::page(db, sessionId, msgId, isContainThisId, pageType); },
        &messages, std::move(completion));
}

// Loads one page together with the session's total count. Pages count from 1, and any page below 1
// asks for the last page, which the caller need not work out first.
void MTDatabaseUtil::loadMessagePage(const QString& sessionId, qint64 page, qint64 pageSize,
                                     std::function<void(MTMessagePage)> completion)
{
    // These defaults are also the answer without an open store: count 0, page 0 and no rows.
    struct Read {
        quint64 count = 0;
        qint64 page = 0;
        QList<rows::MessageRow> rows;
    };
    const auto convert = [](const Read& read) {
        return MTMessagePage{read.count, read.page, messages(read.rows)};
    };
    readInBackground<Read, MTMessagePage>(
        currentQueue(),
        [=](DbConnection& db) {
            Read read;
            read.count = rows::messagesCount(db, sessionId);
            // A page size below 1 is raised to 1, which keeps the division below from dividing by
            // zero.
            const qint64 size = std::max<qint64>(pageSize, 1);
            // Rounds up: 45 messages at 20 a page give (45 + 19) / 20 = 3 pages, and no messages
            // give 19 / 20 = 0.
            const qint64 pages = qint64((read.count + quint64(size) - 1) / quint64(size));
            // A requested page is reported back as asked, even past the end. With 45 messages and
            // size 20, page 0 becomes page 3, which is read from offset 40.
            read.page = page >= 1 ? page : pages;
            // The page is still 0 when the last page of an empty session was asked for; reading it
            // would give a negative offset.
            if (read.page >= 1)
                read.rows = rows::messagesInTimeOrder(db, sessionId, (read.page - 1) * size, size);
            return read;
        },
        convert, std::move(completion));
}

// Finds messages in the whole history and answers with pairs of a count and a message. The search
// is queued first, and the refresh of the copy in memory is started afterwards from the main
// queue.
void MTDatabaseUtil::searchHistory(const QString& text, std::function<void(QList<MTSearchHit>)> completion)
{
    using Found = QList<std::pair<int, rows::MessageRow>>;
    const auto hits = [](const Found& found) {
        QList<MTSearchHit> hits;
        for (const auto& [count, original] : found) {
            // A hit carries the row's id as its server id, whatever its state.
            rows::MessageRow row = original;
            row.state = 1;
            auto message = messageFromResult(row);
            // State 1 was set only to make messageFromResult treat the id as a server id; the
            // entity gets the row's real state back here.
            message->setSendState(quint64(original.state));
            hits << MTSearchHit{quint64(count), message};
        }
        return hits;
    };
    readInBackground<Found, QList<MTSearchHit>>(
        currentQueue(), [=](DbConnection& db) { return rows::searchHistory(db, text); }, hits, std::move(completion));
    // The copy in memory catches up, or is read anew when it was dropped (another connection
    // wrote, the schema changed, the connection was opened again), beside the next searches.
    MainQueue::async([this, weak = std::weak_ptr<CatchUp>(m_catchUp), queue = std::weak_ptr<DbQueue>(currentQueue())] {
        // The weak pointers keep this block from prolonging the life of the store or its queue.
        // The check of weak comes first, because the members may be touched through this only
        // while the store exists. A build starts only for the queue that is still current and when
        // no other build is running.
        const auto open = queue.lock();
        if (weak.lock() && open && open == currentQueue() && (!m_mirrorBuild || m_mirrorBuild->finished))
            startMessageSearchMirror(open);
    });
}

void MTDatabaseUtil::searchHistoryBySessionId(const QString& sessionId, const QString& key,
                                              std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    readInBackground<QList<rows::MessageRow>, QList<MTMessageEntityPtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::searchHistoryInSession(db, sessionId, key); },
        &messages, std::move(completion));
}

void MTDatabaseUtil::searchSystemNotification(const QString& text,
                                              std::function<void(QList<MTSessionEntityPtr>)> completion)
{
    readInBackground<QList<rows::SessionRow>, QList<MTSessionEntityPtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::searchServiceSessions(db, text); },
        [](const QList<rows::SessionRow>& list) {
            QList<MTSessionEntityPtr> sessions;
            for (const auto& row : list)
                sessions << sessionFromResult(row);
            return sessions;
        },
        std::move(completion));
}

// ---- favourites ----

QVariantMap MTDatabaseUtil::handleCollectMsgTypeByDic(const QJsonObject& source) const
{
    // Works on a copy, since a missing boundle_key may be added to it below.
    QJsonObject dic = source;
    const bool hasPreview = dic.contains(QStringLiteral("preview_media"));
    const bool previewHasImage =
        hasPreview && dic.value(QStringLiteral("preview_media")).toObject().contains(QStringLiteral("imgUrl"));
    // Combines two questions: does the record bring its own boundle_key, and what does its preview
    // hold? With a key the kinds are 5 (no preview), 6 (preview with imgUrl) and 7 (other
    // preview); without one they are 8, 9 and 10 in the same order.
    int kind = 0;
    if (dic.contains(QStringLiteral("boundle_key"))) {
        kind = !hasPreview ? 5 : previewHasImage ? 6 : 7;
    } else {
        kind = !hasPreview ? 8 : previewHasImage ? 9 : 10;
        const QString sessionType = mj::text(dic, QStringLiteral("boundle_session_type"));
        QStringList ids;
        for (const auto& id : dic.value(QStringLiteral("boundle_msgid_list")).toArray())
            ids << mj::text(id);
        // The same record must give the same key each time, so the order of the parts matters.
        // With a setting of K, session s9, type 1, user u7 and ids 3 and 4, the text is
        // Ks91u7_3,4; for any type other than 1, a 0 stands in place of the user id.
        const QString material = DeploymentSettings::instance().string(QStringLiteral("db.bundleKeySalt")) +
                                 mj::text(dic, QStringLiteral("boundle_session_id")) + sessionType +
                                 (sessionType == QLatin1String("1") ? signedInUserID() : QStringLiteral("0")) +
                                 u'_' + ids.join(u',');
        // The key is the SHA-1 of that text as 40 hexadecimal digits. It goes into the returned
        // dictionary, not into the caller's object.
        dic.insert(QStringLiteral("boundle_key"),
                   QString::fromLatin1(QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha1).toHex()));
    }
    return {{QStringLiteral("type"), kind}, {QStringLiteral("dic"), dic.toVariantMap()}};
}

// Rebuilds a favourite as a message: first the texts, then the content type derived from them,
// then the collect type and the favourite's own fields. Uses the signed-in user's id, so the
// result depends on who is signed in when it runs.
VLCollectMessagePtr MTDatabaseUtil::collectMessageFromResult(const rows::CollectRow& row) const
{
    auto m = std::make_shared<VLCollectMessage>();
    const QJsonValue parsed = mj::parse(row.msgContent);
    const QJsonObject content = parsed.toObject();
    // A JSON object supplies its content field, or an empty text without one. Anything else, such
    // as plain text or a JSON array, is shown as it was stored.
    QString text;
    if (parsed.isObject())
        text = mj::has(content, QStringLiteral("content")) ? mj::text(content, QStringLiteral("content"))
                                                           : QStringLiteral("");
    else
        text = row.msgContent.isNull() ? QStringLiteral("") : row.msgContent;
    m->setMessageServerID(quint64(row.msgId));
    m->setMsgType(1);
    m->setSessionType(1);
    // Converting a negative double to an unsigned integer is undefined in C++, so a time such as
    // -5 is raised to 0 first.
    m->setMessageTime(quint64(std::max(0.0, row.msgTime)));
    m->setSessionID(QStringLiteral("collect_") + signedInUserID());
    m->setSenderID(row.fromId);
    m->setTargetID(QStringLiteral(""));
    m->setMessageContent(text);
    m->setJsonMsgContent(row.msgContent);
    // Has to follow the setters above, because the type is worked out from the message itself.
    m->setMsgContentType(MTMessageEntity::msgContentTypeByMsg(m.get()));

    // Replies and group notices are kept as plain texts.
    const auto rewriteAsText = [&](const QStringList& drop, const std::function<void(QJsonObject&)>& edit) {
        // Type 0 is set before the JSON is looked at, so the message ends as plain text even when
        // there is no object to rewrite and false is returned.
        m->setMsgContentType(0);
        const QJsonValue json = mj::parse(m->jsonMsgContent());
        if (!json.isObject())
            return false;
        QJsonObject dic = json.toObject();
        // The edit runs before the keys are dropped, because the group notice takes its title from
        // notice_content, which is one of them.
        if (edit)
            edit(dic);
        for (const auto& key : drop)
            dic.remove(key);
        m->setMessageContent(mj::text(dic, QStringLiteral("content")));
        m->setJsonMsgContent(mj::compact(dic));
        return true;
    };
    // Collect types given below: 0 for text, 1 for text with the image marker, 2 for video, 3 for
    // a file, 4 for a location and 5 to 10 for chat records. Rewritten replies and notices keep 0.
    quint64 kind = 0;
    switch (m->msgContentType()) {
    case MsgContentReply:
        // Without its reply keys the message may be of another content type, so it is classified
        // again. A notice is not: it stays at type 0.
        if (rewriteAsText({"reply_msgid", "exttyp", "reply_summary", "reply_imid", "reply_name"}, nullptr))
            m->setMsgContentType(MTMessageEntity::msgContentTypeByMsg(m.get()));
        break;
    case MsgContentGroupNotice:
        rewriteAsText({"creator_id", "notice_type", "notice_content", "type", "notice_id", "createtime"},
                      [](QJsonObject& dic) {
                          const QString title = mj::text(dic.value(QStringLiteral("notice_content")).toObject(),
                                                         QStringLiteral("title"));
                          // The announcement text with the title filled in becomes the content, so
                          // the notice can still be read after its own keys are gone.
                          dic.insert(QStringLiteral("content"),
                                     storetexts::groupAnnouncement.arg(title.isNull() ? QStringLiteral("") : title));
                      });
        break;
    case MsgContentFile:
        kind = 3;
        break;
    case MsgContentVideo:
        kind = 2;
        break;
    case MsgContentLocation:
        kind = 4;
        break;
    case MsgContentChatRecord: {
        const QVariantMap handled = handleCollectMsgTypeByDic(content);
        kind = handled.value(QStringLiteral("type")).toULongLong();
        // Stores the dictionary that came back, not the original content, so that a derived
        // boundle_key is kept with the message.
        m->setJsonMsgContent(mj::compact(QJsonObject::fromVariantMap(handled.value(QStringLiteral("dic")).toMap())));
        break;
    }
    default:
        // Searches the content field of the parsed JSON and not the shown text, which may be the
        // raw column.
        kind = mj::text(content, QStringLiteral("content")).contains(kImageMarker) ? 1 : 0;
        break;
    }
    // Replaces the session type of 1 set at the start with the one the favourite was saved with.
    m->setSessionType(row.sessionType);
    m->setCollectId(row.ID);
    m->setCollectType(kind);
    m->setCollectTitle(row.fromName);
    m->setCollectTime(row.time);
    // A favourite carries a server id, and state 1 is the state that goes with one elsewhere in
    // the store.
    m->setSendState(1);
    return m;
}

namespace {

// Turns the received dictionaries into rows, one per item in the same order. The background insert
// calls it before queuing, so the block does not depend on the caller's list.
QList<rows::CollectRow> collectRowsOf(const QVariantList& items)
{
    QList<rows::CollectRow> list;
    for (const auto& item : items) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        rows::CollectRow row;
        row.ID = mj::text(dic, QStringLiteral("ID"));
        // A state of 2 marks the favourite as removed; rows::insertCollectRows receives such rows
        // in the same list as the others.
        row.removed = mj::integer(dic, QStringLiteral("state")) == 2;
        const QJsonValue content = dic.value(QStringLiteral("msgContent"));
        // Structured content is stored as compact JSON and anything else as its text, the two
        // forms that collectMessageFromResult can read back.
        row.msgContent = content.isObject() || content.isArray() ? mj::compact(content) : mj::text(content);
        row.fromId = mj::text(dic, QStringLiteral("fromId"));
        row.fromName = mj::text(dic, QStringLiteral("fromName"));
        // Going through QVariant accepts a number as well as a numeric string: both 12.5 and the
        // text "12.5" give 12.5. A value that cannot be converted gives 0.
        row.time = dic.value(QStringLiteral("time")).toVariant().toDouble();
        row.detailId = mj::text(dic, QStringLiteral("detailId"));
        row.msgId = mj::integer(dic, QStringLiteral("msgId"));
        row.msgTime = dic.value(QStringLiteral("msgTime")).toVariant().toDouble();
        // The dictionary's msgType fills the session type column; the row's own msgType is worked
        // out from the content on the next line.
        row.sessionType = int(mj::integer(dic, QStringLiteral("msgType")));
        row.msgType = int(MTMessageEntity::msgContentTypeByDic(content, false));
        row.searchContent = MTMessageEntity::getSearchTextWitMessageContentByDic(content, nullptr);
        list << row;
    }
    return list;
}

} // namespace

// On an open store, completion runs inside the database block, before this call returns, and not
// through the main queue as in the background variant.
void MTDatabaseUtil::inserCollectMessage(const QVariantList& items,
                                         std::function<void(std::optional<MTDatabaseError>)> completion,
                                         MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    const QList<rows::CollectRow> list = collectRowsOf(items);
    bool ok = false;
    const bool open = inDatabase([&](DbConnection& db) {
        ok = rows::insertCollectRows(db, list);
        if (completion)
            completion(ok ? std::nullopt : std::optional(MTDatabaseError{storetexts::collectBatchFailed, 0}));
    });
    // Covers the case in which the block did not run, so completion is called once on either path.
    if (!open && completion)
        completion(MTDatabaseError{storetexts::collectBatchFailed, 0});
}

// Answers on the main queue with nullopt for success. A closed store and a failed insert give the
// same error, so the caller cannot tell them apart.
void MTDatabaseUtil::inserCollectMessageInBackground(const QVariantList& items,
                                                     std::function<void(std::optional<MTDatabaseError>)> completion)
{
    const auto deliver = [completion = std::move(completion)](bool ok) {
        MainQueue::async([completion, ok] {
            if (completion)
                completion(ok ? std::nullopt : std::optional(MTDatabaseError{storetexts::collectBatchFailed, 0}));
        });
    };
    const auto queue = currentQueue();
    if (!queue) {
        deliver(false);
        return;
    }
    queue->inDatabaseAsync([list = collectRowsOf(items), deliver](DbConnection& db) { deliver(rows::insertCollectRows(db, list)); });
}

void MTDatabaseUtil::getCollectMessagePageCount(const QString& detailId, qint32 pageCount, qint64 index,
                                                std::function<void(QList<VLCollectMessagePtr>)> completion)
{
    readInBackground<QList<rows::CollectRow>, QList<VLCollectMessagePtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::collectPage(db, detailId, pageCount, index); },
        favouritesFromRows(), std::move(completion));
}

void MTDatabaseUtil::searchCollectMessageKey(const QString& text,
                                             std::function<void(QList<VLCollectMessagePtr>)> completion)
{
    readInBackground<QList<rows::CollectRow>, QList<VLCollectMessagePtr>>(
        currentQueue(), [=](DbConnection& db) { return rows::searchCollect(db, text); }, favouritesFromRows(),
        std::move(completion));
}

// Returns a converter for readInBackground. It needs the store itself, because
// collectMessageFromResult is a member and reads the signed-in user.
std::function<QList<VLCollectMessagePtr>(const QList<rows::CollectRow>&)> MTDatabaseUtil::favouritesFromRows() const
{
    // The store may be gone when the rows arrive (a test's own store): then nothing is made.
    return [this, alive = std::weak_ptr<const bool>(m_lifetime)](const QList<rows::CollectRow>& list) {
        QList<VLCollectMessagePtr> favourites;
        // Must come before any use of this; the weak pointer does not keep the store alive, it
        // only tells that it has gone.
        if (!alive.lock())
            return favourites;
        for (const auto& row : list)
            favourites << collectMessageFromResult(row);
        return favourites;
    };
}

VLCollectMessagePtr MTDatabaseUtil::getCollectMessage(const QString& collectId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    std::optional<rows::CollectRow> row;
    inDatabase([&](DbConnection& db) { row = rows::collectById(db, collectId); });
    return row ? collectMessageFromResult(*row) : nullptr;
}

// Uses the list form for a single row, so that the check in favouritesFromRows also covers this
// call.
void MTDatabaseUtil::loadCollectMessage(const QString& collectId, std::function<void(VLCollectMessagePtr)> completion)
{
    const auto fromRows = favouritesFromRows();
    readInBackground<QList<rows::CollectRow>, QList<VLCollectMessagePtr>>(
        currentQueue(),
        [collectId](DbConnection& db) {
            const std::optional<rows::CollectRow> row = rows::collectById(db, collectId);
            return row ? QList<rows::CollectRow>{*row} : QList<rows::CollectRow>();
        },
        fromRows, [completion = std::move(completion)](QList<VLCollectMessagePtr> found) {
            // value(0) gives a null pointer for an empty list, which is how a missing favourite or
            // a closed store reaches the caller.
            if (completion)
                completion(found.value(0));
        });
}

// Reports nothing back: with a closed store the request is dropped, and the result of the delete
// is not looked at.
void MTDatabaseUtil::deleteCollectMessage(const QString& collectId)
{
    if (const auto queue = currentQueue())
        queue->inDatabaseAsync([collectId](DbConnection& db) { rows::deleteCollect(db, collectId); });
}

} // namespace velune
