// The picker's forwarding: each picked target gets its own copy of each message, files with
// a record (and a copy) of their own.

#include "groups/picker/GKAddChatGroupOperations.h"

#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/UtilTools.h"
#include "core/crypto/Digest.h"
#include "core/util/FileCopy.h"
#include "db/MTDatabaseUtil.h"
#include "groups/picker/PickerOperationsHelpers.h"
#include "groups/picker/PickerTexts.h"
#include "im/requests/RequestArgs.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/SmallRecords.h"
#include "sessions/GKMessageSendManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>

namespace velune {

namespace pt = pickertexts;
namespace ra = requestargs;
using pickerops::compact;
using pickerops::nowSeconds;
using pickerops::ownId;
using pickerops::post;
using pickerops::recordSent;

// ---- forwarding

QString GKAddChatGroupOperations::newFileUnique()
{
    // The time alone repeats within a millisecond; the counter keeps every copy's id its own.
    static std::atomic<quint64> counter{0};
    // The time goes in with format 'f' and no decimals, so it is written out as whole digits and
    // never in exponent form. Own id 7 at 1700000000000 with the counter at 3 gives
    // "7_1700000000000_3", which is then hashed.
    const QString input = QStringLiteral("%1_%2_%3")
                              .arg(ownId())
                              .arg(UtilTools::serverTimeMillisecond(), 0, 'f', 0)
                              .arg(++counter);
    return md5Hex(input.toUtf8()) + QStringLiteral("-new");
}

// Turns content that cannot travel as it stands into a plain form. Replies lose their quote, types
// 30 to 32 are cut down to a few keys, and other types come back unchanged. The source is only
// read; the caller stores the result. A non-empty refusal means the message must not be sent, and
// the other fields are then not to be used.
GKAddChatGroupOperations::Rewrite GKAddChatGroupOperations::rewriteContent(const MTMessageEntity& source, const QString& content)
{
    Rewrite r{content, source.messageContent(), source.msgContentType(), {}};
    const quint64 type = source.msgContentType();
    // The raw text is searched before any parsing, so a reply without a summary passes through
    // untouched, byte for byte.
    if (type == MsgContentReply && content.contains(QStringLiteral("reply_summary"))) {
        QJsonObject parsed = QJsonDocument::fromJson(content.toUtf8()).object();
        // Only the quote's keys go and the rest of the object stays:
        // {"content":"ok","reply_msgid":5,"reply_summary":"hi"} becomes {"content":"ok"}, and the
        // text becomes "ok".
        for (const char* key : {"reply_msgid", "exttyp", "reply_summary", "reply_imid", "reply_name"})
            parsed.remove(QLatin1String(key));
        r.content = compact(parsed);
        r.text = parsed.value(QStringLiteral("content")).toString();
        // Without its quote the message is no longer a reply, so its type is worked out again from
        // a scratch copy that holds just the stripped content. The type is reset to 0 first so
        // that the reply type is not carried over.
        MTMessageEntity plain(source);
        plain.setMsgContentType(0);
        plain.setMessageContent(r.text);
        plain.setJsonMsgContent(r.content);
        r.contentType = MTMessageEntity::msgContentTypeByMsg(&plain);
    } else if (type == 30 || type == 31 || type == 32) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
        // Valid JSON that is not an object, such as an array, is refused as well, since the keys
        // below are read from an object.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            r.refusal = pickertexts::kForwardMalformed;
            return r;
        }
        const QJsonObject parsed = doc.object();
        QJsonObject kept;
        // A list of what to keep rather than what to drop: a key not named here does not reach the
        // new chat. Absent keys are skipped, so the result holds no null placeholders.
        for (const char* key : {"content", "name", "group_name"})
            if (parsed.contains(QLatin1String(key)))
                kept.insert(QLatin1String(key), parsed.value(QLatin1String(key)));
        r.content = compact(kept);
        r.text = kept.value(QStringLiteral("content")).toString();
        r.contentType = 0;
    }
    return r;
}

// Collects what must be looked up, then chains two store reads: first the message rows, then the
// file records. Only the second answer starts the sending, in forwardWithStored. A list without a
// usable message ends here with no read at all.
void GKAddChatGroupOperations::beginForwardMsgs()
{
    // What the forward checks in the store (each message's stored row, a file's record) is read
    // on the store's queue: a busy store must not hold the window. The forward goes on once the
    // rows are here, on the main queue.
    QList<MTMessageEntityPtr> messages;
    // These ids, the file ids and messages grow together, one entry per message, because
    // forwardWithStored matches the answers to the messages by index.
    QList<std::pair<quint64, QString>> ids;
    QStringList fileIds;
    for (const MTMessageEntityPtr& original : std::as_const(forwardMsgs)) {
        if (!original)
            continue;
        messages << original;
        ids.emplaceBack(original->messageServerID(), original->sessionID());
        // A message that is not a file adds an empty string to hold its place; leaving it out
        // would pair later messages with the wrong file record.
        fileIds << (original->msgContentType() == MsgContentFile
                        ? MTMessageEntity::contentDicByMsg(original.get()).toObject().value(QStringLiteral("file_unique")).toString()
                        : QString());
    }
    if (messages.isEmpty())
        return;
    // Both callbacks hold this pointer, so the object outlives the picker's window until the reads
    // have answered.
    const auto self = shared_from_this();
    // The targets are copied now, so a change to the selection while the store is busy does not
    // change who receives the messages.
    const QList<PickerItem> targets = model->selectUsers;
    auto& store = MTDatabaseUtil::instance();
    store.loadMessagesForMessageIDs(ids, [self, messages, targets, fileIds](QList<MTMessageEntityPtr> stored) {
        MTDatabaseUtil::instance().loadFileInfosWithFileids(fileIds, [self, messages, targets, stored](QList<VLFileEntityPtr> files) {
            self->forwardWithStored(messages, targets, stored, files);
        });
    });
}

// Sends message by message, each to every target before the next message starts. A refusal returns
// from the whole forward, not just from the current message; what was handed to the send manager
// before it stays on its way.
void GKAddChatGroupOperations::forwardWithStored(const QList<MTMessageEntityPtr>& messages, const QList<PickerItem>& targets,
                                                 const QList<MTMessageEntityPtr>& storedRows, const QList<VLFileEntityPtr>& files)
{
    const auto& shell = PickerShell::instance();
    const auto refuse = [&shell](const QString& text) {
        if (shell.hudOverMain)
            shell.hudOverMain(text);
    };
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // The rewrites work on a copy: the message on screen stays as it was.
        auto source = std::make_shared<MTMessageEntity>(*messages.at(i));
        // value() gives null for an index past the end, so a message without a stored row skips
        // the recall check and is forwarded from the copy in memory.
        const MTMessageEntityPtr stored = storedRows.value(i);
        // Set once the content has been rewritten for the first target. The result is kept in
        // source, where the later targets pick it up.
        bool rewritten = false;
        for (const PickerItem& target : targets) {
            if (!target.isEntity())
                continue;
            // The stored row decides, since the message may have been recalled after it was
            // picked. With "real_content" present, "delete" equal to 1 selects the deleted notice
            // and other values the recalled one. Without it, an empty text counts as deleted, and
            // a row that still has text goes on.
            if (stored && stored->msgContentType() == MsgContentRecalled) {
                const QJsonObject recall = QJsonDocument::fromJson(stored->jsonMsgContent().toUtf8()).object();
                if (recall.contains(QStringLiteral("real_content"))) {
                    const bool deleted = ra::integerValue(recall.value(QStringLiteral("delete")).toVariant()) == 1;
                    refuse(deleted ? pickertexts::kForwardDeleted : pickertexts::kForwardRecalled);
                    return;
                }
                if (stored->messageContent().isEmpty()) {
                    refuse(pickertexts::kForwardDeleted);
                    return;
                }
            }
            QString content = source->storedJsonMsgContent().isEmpty() ? source->messageContent() : source->storedJsonMsgContent();
            if (content.isEmpty())
                break; // nothing to send of this message, to any target

            // A picked person or group is turned into its chat, type 1 or 2, so the code below
            // deals with sessions alone. An entry that already is a chat is used directly.
            MTSessionEntityPtr session;
            if (target.user)
                session = sessionOf(target.user->ID(), 1);
            else if (target.group)
                session = sessionOf(target.group->ID(), 2);
            else
                session = target.session;

            QString text = source->messageContent();
            quint64 contentType = source->msgContentType();
            // Texts and pictures show their "content"; a stored row may hold the whole JSON.
            if (contentType == MsgContentText || contentType == MsgContentImage) {
                const QJsonObject dic = QJsonDocument::fromJson(text.toUtf8()).object();
                // A stored text of {"content":"hi"} becomes "hi". A plain "hi" does not parse,
                // gives an empty object and stays as it is.
                if (dic.value(QStringLiteral("content")).isString())
                    text = dic.value(QStringLiteral("content")).toString();
            }
            if (contentType == MsgContentFile) {
                QJsonObject dic = MTMessageEntity::contentDicByMsg(source.get()).toObject();
                // A new id for each target, so every forwarded file has its own record. Only the
                // local content receives it, not source, so the next target starts from the
                // original file's content again.
                const QString unique = newFileUnique();
                copyFileByUnique(files.value(i), unique, source, session);
                dic.insert(QStringLiteral("file_unique"), unique);
                content = compact(dic);
                text = content;
            } else if (!rewritten) {
                const Rewrite r = rewriteContent(*source, content);
                if (!r.refusal.isEmpty()) {
                    refuse(r.refusal);
                    return;
                }
                // When nothing was rewritten, text and contentType keep the values worked out
                // above. Taking r.text regardless would bring back the raw JSON that was just
                // unwrapped to its "content".
                if (r.content != content) {
                    source->setMessageContent(r.text);
                    source->setJsonMsgContent(r.content);
                    source->setMsgContentType(r.contentType);
                    content = r.content;
                    text = r.text;
                    contentType = r.contentType;
                }
                rewritten = true;
            }

            // Session type 2 is a group chat and gets message type 17; a one-to-one chat gets 1.
            const bool toGroup = session->sessionType() == 2;
            auto copy = MTMessageEntity::initWithServerMessageIDType(0, toGroup ? 17 : 1, contentType, nowSeconds(),
                                                                     session->sessionID(), ownId(), session->originID(), text, 0);
            copy->setJsonMsgContent(content);
            copy->setSessionType(session->sessionType());
            // Registered before the send starts, so the entry is there for whichever callback
            // removes it, on success or on failure.
            if (shell.addTaskingMsg)
                shell.addTaskingMsg(copy);
            // The chat takes over the forwarded message as its latest at once, without waiting for
            // the send result.
            session->setLastMsg(copy->messageContent());
            session->setLastMsgID(qint64(copy->messageServerID()));
            session->setLatestMsgFromUserId(ra::integerValue(copy->senderID()));
            session->setExtendInfo(copy->jsonMsgContent());
            session->updateUpdateTime(nowSeconds());
            GKMessageSendManager::instance().p_sendForwardMsg(
                copy, session,
                [session](const MTMessageEntityPtr& sent) {
                    if (PickerShell::instance().removeTaskingMsg)
                        PickerShell::instance().removeTaskingMsg(sent);
                    // Runs on success alone. The callback's own pointer keeps the session alive
                    // until then.
                    recordSent(sent, session);
                },
                [](const MTMessageEntityPtr& failed, const MessageSendError&) {
                    if (PickerShell::instance().removeTaskingMsg)
                        PickerShell::instance().removeTaskingMsg(failed);
                });
        }
    }
}

// Works in two stages. The new record is written at once and points at the source file; then, for
// another chat, a real copy is made in the background and the record is moved over to it. If any
// step of the copying fails, the record stays on the source path.
void GKAddChatGroupOperations::copyFileByUnique(const VLFileEntityPtr& record, const QString& newUnique,
                                                const MTMessageEntityPtr& source, const MTSessionEntityPtr& session)
{
    // Only files in the state "downed" or "uploaded" get a record here.
    if (!session || !record || (record->fileState() != QLatin1String("downed") && record->fileState() != QLatin1String("uploaded")))
        return;
    const QString path = record->savepath();
    // The forwarded file's record is written at once (the row draws from it): until its copy is
    // done, or when there is none, it is the file it came from. A source gone from the disk
    // draws as one never fetched, as no record would.
    auto file = std::make_shared<VLFileEntity>();
    file->setFileID(newUnique);
    file->setFileUrl(record->fileUrl());
    file->setFileState(record->fileState());
    file->setFilename(QFileInfo(path).fileName());
    file->setSessionId(session->sessionID());
    file->setSavepath(path);
    // Inserted before the copy is started, because the later rename and path change find the
    // record by newUnique.
    MTDatabaseUtil::instance().inserFileInfoInBackground(file, {});
    // Within the same chat the new record goes on sharing the source's path, so no second file is
    // written.
    if (source->sessionID() == session->sessionID())
        return;
    // The look at the source, the chat's folder and the copy's name are taken on the file-copy
    // queue, ahead of the copy.
    const QString folder = UtilTools::sessionFilesFolder(session->sessionID(), false, QStringLiteral("FileCache"));
    const QString wanted = record->filename().isEmpty() ? QFileInfo(path).fileName() : record->filename();
    // Carries the result from the work on the copy queue to the step after it. An empty copy means
    // no name was reserved and there is nothing more to do.
    struct Taken {
        QString copy;
        bool ownFile = false;
    };
    auto taken = std::make_shared<Taken>();
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [path, folder, wanted, taken] {
            if (folder.isEmpty() || !QFileInfo(path).isFile() || !QDir().mkpath(folder))
                return;
            const QString name = UtilTools::legalFileNameWithName(wanted, folder).file;
            // NewOnly creates the file and fails if it already exists. The empty file holds the
            // name, so two forwards of "plan.pdf" running close together cannot both settle on the
            // same path.
            QFile reserved(name);
            if (name.isEmpty() || !reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return;
            reserved.close();
            taken->copy = name;
            // The added slash limits the match to what lies inside the folder: for "/data/App",
            // "/data/AppOld/x" does not count.
            taken->ownFile = QFileInfo(path).absoluteFilePath().startsWith(
                QDir(applicationSupportDirectory()).absolutePath() + u'/');
        },
        [newUnique, path, taken] {
            const QString copied = taken->copy;
            if (copied.isEmpty())
                return;
            const QString name = QFileInfo(copied).fileName();
            // The name can differ from the source's when the record had another one or when it was
            // taken in the folder. The record then gets the new name before the copying starts.
            if (name != QFileInfo(path).fileName())
                MTDatabaseUtil::instance().changeFileInfoInBackground(
                    newUnique,
                    [path, name](VLFileEntityPtr stored) -> VLFileEntityPtr {
                        // Changes the record only while it still exists and points at the source,
                        // so one that was fetched again keeps its own name.
                        if (!stored || stored->savepath() != path)
                            return nullptr;
                        stored->setFilename(name);
                        return stored;
                    },
                    {});
            FileCopy::Options options;
            // A hard link shares its contents with the source, so a later edit of one would show
            // in the other. It is therefore allowed only for files in the application's own
            // folder; a file from elsewhere gets real contents of its own.
            options.allowHardLink = taken->ownFile;
            FileCopy::copyAsync(path, copied, options, [newUnique, copied, path](const FileCopy::Result& result) {
                if (!result.ok) {
                    Log::info(QStringLiteral("forwarded file not copied: %1").arg(result.error));
                    // Removes the file that reserved the name, again on the copy queue so that the
                    // disk work stays off this thread.
                    FileCopy::runAsync(FileCopy::Queue::Copies, [copied] { QFile::remove(copied); });
                    return;
                }
                // Only while the record still points at the source (not fetched again or removed).
                MTDatabaseUtil::instance().moveFileSavepathInBackground(newUnique, path, copied);
            });
        });
}

} // namespace velune
