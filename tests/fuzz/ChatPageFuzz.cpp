// Any message from the wire, turned into the chat page's record. The record is valid
// JSON, and in every field the page reads as markup a peer's text shows up escaped: the only
// tags are the client's own pictures.
#include "model/ModelFakes.h"

#include "core/AppFolder.h"
#include "core/crypto/CryptoTools.h"
#include "proto/message.pb.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace velune;
using namespace velune::test;

namespace {

FakeUsers g_users;
FakeGroups g_groups;
FakeSessions g_sessions;
FakeStore g_store;
FakeChat g_chat;

[[noreturn]] void fault(const QString& what, const QString& content, const QString& page)
{
    std::fprintf(stderr, "%s\ncontent: %s\npage: %s\n", qPrintable(what), qPrintable(content), qPrintable(page));
    std::abort();
}

// The fields the page parses as markup (the rest it inserts as text), by content type.
QStringList markupFields(quint64 type)
{
    switch (type) {
    case 2: case 16: case 20: case 22: return {};
    case 10: return {QStringLiteral("noticeTitle"), QStringLiteral("noticeContent")};
    case 17: return {QStringLiteral("locName"), QStringLiteral("name"), QStringLiteral("address")};
    case 18: return {QStringLiteral("title"), QStringLiteral("oa_title"), QStringLiteral("content")};
    case 21: return {QStringLiteral("file_name")};
    case 24: return {QStringLiteral("MessageContent"), QStringLiteral("reply_summary")};
    default: return {QStringLiteral("MessageContent")};
    }
}

MTUserEntityPtr addUser(const QString& id, const QString& realName, const QString& remark = QString())
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName(realName);
    u->setRemarkName(remark);
    g_users.roster.insert(id, u);
    return u;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    const QString folder = QDir::tempPath() + QStringLiteral("/velune-chat-page-fuzz-%1").arg(::getpid());
    QDir().mkpath(folder);
    setApplicationSupportDirectory(folder);
    GKClientState::shareInstance().setUserID(QStringLiteral("7"));
    ModelServices::setUsers(&g_users);
    ModelServices::setGroups(&g_groups);
    ModelServices::setSessions(&g_sessions);
    ModelServices::setStore(&g_store);
    ModelServices::setChat(&g_chat);
    // Peers whose names are markup of their own.
    addUser(QStringLiteral("2001"), QStringLiteral("<img src=x onerror=alert(1)>张"));
    addUser(QStringLiteral("2002"), QStringLiteral("Li & <b>Si</b>"), QStringLiteral("老<李>"));
    g_groups.nicknames[QStringLiteral("5")][QStringLiteral("2001")] = QStringLiteral("<i>小张</i>");
    g_chat.emotions.insert(QString::fromUtf8("[微笑]"), QStringLiteral("/emotions/smile.png"));
    std::atexit([] { QDir(applicationSupportDirectory()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the kind of message on the wire, who sent it, mentions, a record view.
    static const qint32 kWireTypes[] = {1, 17, 2, 18};
    const qint32 wireType = kWireTypes[data[0] & 3];
    const bool mine = data[0] & 4;
    const bool mentions = data[0] & 8;
    const bool record = data[0] & 16;
    const QString content = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // The message as it comes in: its body enciphered as on the wire.
    pb::IMMsgData wire;
    wire.set_fromuserid(mine ? 7 : 2001);
    wire.set_tosessionid(wireType == 17 || wireType == 18 ? 5 : (mine ? 2001 : 7));
    wire.set_msgid(4000000001u);
    wire.set_createtime(1700000000);
    wire.set_msgtype(static_cast<pb::MsgType>(wireType));
    wire.set_msgdata(wireType == 1 || wireType == 17 ? UtilTools::getEncryptMsg(content).toStdString()
                                                     : std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const MTMessageEntityPtr m = MTMessageEntity::initWithMessageData(wire);
    if (!m)
        return 0;
    if (mentions)
        m->mutableInfo().insert(QStringLiteral("at_imid"), QJsonArray{QStringLiteral("2001"), 2002, 0});
    const quint64 type = m->msgContentType();

    const QString page = m->toJsonIsMsgRecord(record, false, QString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(page.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fault(QStringLiteral("the record is not JSON: ") + error.errorString(), content, page);
    const QJsonObject r = doc.object();

    static const QRegularExpression ownTags(
        QStringLiteral("<img (class='u-face' )?src='[^'<>]*'( width=[0-9.]+ height=[0-9.]+)?>"));
    const bool encoded = !r.value(QStringLiteral("at_imids")).toArray().isEmpty();
    for (const QString& field : markupFields(type)) {
        const QJsonValue value = r.value(field);
        if (!value.isString())
            continue;
        QString markup = value.toString();
        // The page reads the text of a message with mentions percent-encoded.
        if (encoded && field == u"MessageContent")
            markup = QUrl::fromPercentEncoding(markup.toUtf8());
        markup.remove(ownTags);
        if (markup.contains(u'<'))
            fault(QStringLiteral("%1 of type %2 holds a tag the client did not make").arg(field).arg(type), content, page);
    }
    return 0;
}
