/*
 * Gives the chat tests a world without server, dialogs or shipped images. ChatTest plugs a fake
 * emotion catalogue, a recording hub, hooks and an alert answerer into the process-wide services
 * in SetUp() and takes them out again in TearDown(). What a pane sends lands in RecordingHub,
 * which returns a message at once and keeps the completion until the test settles it, for a text
 * send through answer(). That gap lets a test look at the pane while a message is still in flight.
 * ContentBuilder makes the mixed text and attachment content that such a send starts from.
 */
#pragma once

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "chat/input/InputAttachment.h"
#include "chat/input/InputText.h"
#include "core/MainQueue.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/GKPathHelp.h"
#include "model/ModelFakes.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace velune::test {

// Two emotions, "[微笑]" and "[ok]", whose images lie in a temporary folder.
class FakeEmotions : public UtilTools::EmotionCatalog {
public:
    explicit FakeEmotions(const QString& folder) : m_folder(folder)
    {
        QImage image(44, 44, QImage::Format_ARGB32);
        image.fill(Qt::yellow);
        for (const char* name : {"bq1@2x.png", "bq1.png", "bq2@2x.png", "bq2.png"})
            image.save(QDir(folder).filePath(QString::fromLatin1(name)));
    }
    QString getFileFrom(const QString& code) const override
    {
        if (code == QStringLiteral("[微笑]"))
            return QStringLiteral("bq1@2x.png");
        if (code == QStringLiteral("[ok]"))
            return QStringLiteral("bq2@2x.png");
        return QString();
    }
    // The reverse of getFileFrom(), and it knows only the "@2x" names: "bq1.png" gives an empty
    // string although that file exists.
    QString getTextWithEmotion(const QString& fileName) const override
    {
        if (fileName == QStringLiteral("bq1@2x.png"))
            return QStringLiteral("[微笑]");
        if (fileName == QStringLiteral("bq2@2x.png"))
            return QStringLiteral("[ok]");
        return QString();
    }
    QString resourcePath(const QString& fileName) const override
    {
        const QString path = QDir(m_folder).filePath(fileName);
        return QFileInfo::exists(path) ? path : QString();
    }

private:
    QString m_folder;
};

// A hub that records what the pane hands over and answers when told.
class RecordingHub : public ChatMessageHub {
public:
    // The message is the same shared object the sender got back, so a state set on it later is
    // seen on both sides. The completion is kept uncalled until the test runs it.
    struct Sent {
        OutgoingText content;
        QString sessionId;
        QVariantMap atUserDic;
        QVariantMap replyDic;
        MTMessageEntityPtr message;
        SendCompletion completion;
    };
    QList<Sent> sent;
    // Newest first for each session: after adding "a" and then "b", index 0 gives "b", index 1
    // gives "a" and index 2 gives nothing.
    QHash<QString, QList<QTextDocumentFragment>> history;
    QHash<QString, quint64> lastIds;

    quint64 getLastMessageIDForSessionID(const QString& id) const override { return lastIds.value(id); }
    std::optional<QTextDocumentFragment> getInputHistoryForSessionID(const QString& id, quint64 index) const override
    {
        const auto& list = history.value(id);
        // Also covers a session without history, whose empty list turns down even index 0.
        if (index >= quint64(list.size()))
            return std::nullopt;
        return list.at(qsizetype(index));
    }
    void addInputHistory(const QTextDocumentFragment& content, const QString& id) override { history[id].prepend(content); }
    MTMessageEntityPtr sendMessage(const OutgoingText& content, const QString& sessionId, const QVariantMap& at,
                                   const QVariantMap& reply, SendCompletion completion) override
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 0, sessionId, QStringLiteral("7"), sessionId,
                                                              content.text, 0);
        // Recorded before returning, so the test finds the send under sent.last() as soon as the
        // pane's call is over.
        sent.append({content, sessionId, at, reply, m, std::move(completion)});
        return m;
    }
    // Pictures and collected emotions: (path or address, cached file), with the message.
    struct Other {
        QString what;
        QString path;
        QString sessionId;
        MTMessageEntityPtr message;
        SendCompletion completion;
    };
    // answer() looks only at sent, so a test settles pictures, emotions and resends by calling
    // their stored completion itself.
    QList<Other> images;
    QList<Other> emotions;
    MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                 SendCompletion completion) override
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 2, 0, sessionId, QStringLiteral("7"), sessionId,
                                                              path, 0);
        // A picture has no separate cached file: its own path goes into what, and path stays
        // empty.
        images.append({path, QString(), sessionId, m, std::move(completion)});
        return m;
    }
    MTMessageEntityPtr sendCollectedEmotion(const QString& address, const QString& imagePath, const QString& sessionId,
                                            SendCompletion completion) override
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 1, 0, sessionId, QStringLiteral("7"), sessionId,
                                                              address, 0);
        emotions.append({address, imagePath, sessionId, m, std::move(completion)});
        return m;
    }
    // Stored messages by id, and the resends handed over.
    QHash<quint64, MTMessageEntityPtr> stored;
    QList<Sent> resent;
    // Answered later, as the store does.
    void loadMessageForMessageID(quint64 id, const QString& sessionId, MessageFound found) override
    {
        auto m = stored.value(id);
        // The session is compared now, while the sessionId reference is still valid, and only the
        // result travels into the queued call. An unknown id and a message of another session both
        // arrive as null, and nothing arrives until the main queue runs.
        MainQueue::async([found = std::move(found), m = m && m->sessionID() == sessionId ? m : nullptr] { found(m); });
    }
    MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                       SendCompletion completion) override
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 0, sessionId, message->senderID(), sessionId,
                                                              message->messageContent(), 0);
        // The resend is a new entity with the old message id, sender and content, so it can be
        // matched to the original while the entity passed in stays unchanged.
        m->setMessageID(message->messageID());
        resent.append({{}, sessionId, {}, {}, m, std::move(completion)});
        return m;
    }
    // Answers the last send: with a server id, or with a time-out.
    void answer(bool ok, quint64 serverId = 77)
    {
        // Needs at least one recorded send. The state, and on success the server id, are set
        // before the completion runs, so the handler sees the final message; after a failure the
        // server id stays 0.
        auto& s = sent.last();
        s.message->setSendState(ok ? 1 : 2);
        if (ok)
            s.message->setMessageServerID(serverId);
        s.completion(s.message, ok ? std::nullopt : std::optional(ImError::requestTimeout(1)));
    }
};

// The model fakes, the emotions, a recording hub and alerts that answer themselves.
class ChatTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Stops here if the temporary folder could not be made, since the emotion images are
        // written into it next.
        ASSERT_TRUE(resources.isValid());
        emotions = std::make_shared<FakeEmotions>(resources.path());
        UtilTools::setEmotionCatalog(emotions);
        ChatServices::setHub(&hub);
        // Must come before the assignments below, which a later reset would wipe out.
        ChatServices::resetHooks();
        ChatServices::hooks().sendFileWithPath = [this](const QString& path, const QString& sessionId) {
            sentFiles << qMakePair(path, sessionId);
            return true;
        };
        // Reads the member at each call, so a test can change msgSendKey in mid-run; alertAnswer
        // below works the same way.
        ChatServices::hooks().msgSendKey = [this] { return msgSendKey; };
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts << request;
            return alertAnswer;
        });
        // The image cache lies outside the fixture's temporary folder, so it is emptied here to
        // keep pictures from an earlier test out of this one.
        QDir(GKPathHelp::imageCachePath()).removeRecursively();
    }
    void TearDown() override
    {
        // The answerer and the hooks capture this, and the hub is a member, so all of them are
        // withdrawn before the fixture goes away.
        Alerts::instance().setAnswerer({});
        ChatServices::setHub(nullptr);
        ChatServices::resetHooks();
        UtilTools::setEmotionCatalog(nullptr);
        ModelTest::TearDown();
    }

    // Writes into the folder that also holds the emotions, so a name such as "bq1.png" would
    // replace an emotion's image. The file is removed along with the folder.
    QString writeImage(const QString& name, int width, int height, QColor colour = Qt::blue)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(resources.path()).filePath(name);
        image.save(path);
        return path;
    }
    InputAttachmentPtr emotion(const QString& token)
    {
        const QString file = emotions->getFileFrom(token);
        const QString path = emotions->resourcePath(file);
        return InputAttachments::emotion(file, QImage(path), token, QString(path).remove(QStringLiteral("@2x")));
    }

    // Declared ahead of the other members and so destroyed after them, which keeps the image files
    // in place as long as the catalogue.
    QTemporaryDir resources;
    std::shared_ptr<FakeEmotions> emotions;
    RecordingHub hub;
    QList<AlertRequest> alerts;
    int alertAnswer = Alerts::kFirstButton;
    int msgSendKey = 0;
    QList<QPair<QString, QString>> sentFiles;
};

// Builds input content: text pieces and attachments in order.
struct ContentBuilder {
    // Must stay above cursor, whose initialiser takes this document's address.
    QTextDocument doc;
    QTextCursor cursor{&doc};
    // Returns the builder for chaining: text("a").attach(e).text("b") leaves "a", the attachment
    // and "b" in doc, because one cursor makes every insertion.
    ContentBuilder& text(const QString& t)
    {
        cursor.insertText(t);
        return *this;
    }
    ContentBuilder& attach(const InputAttachmentPtr& a)
    {
        InputAttachments::insert(cursor, a);
        return *this;
    }
};

} // namespace velune::test
