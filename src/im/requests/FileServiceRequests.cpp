/*
 * Builds the file service's request packets and turns its replies and pushes into values. A
 * request subclass only lists its body fields; packageRequestObject sizes that list, writes
 * length, header and fields in list order, then logs it, so the order inside fields() is the wire
 * format. Replies and pushes are read back the same way, one value after another with no tags, so
 * a read that is skipped or moved shifts every later value. A body that ends early raises
 * DataStreamException, which becomes an invalid QVariant.
 */
#include "im/requests/FileServiceRequests.h"

#include "core/Logging.h"
#include "im/DataInputStream.h"
#include "im/DataOutputStream.h"
#include "im/TcpProtocolHeader.h"
#include "im/requests/RequestArgs.h"
#include "model/SmallRecords.h"

#include <QStringList>

namespace velune {

namespace ra = requestargs;

namespace {

using F = FileServiceField;

// The name never reaches the wire; only logLine uses it. Renaming a field is harmless, moving it
// is not.
F text(const char* name, const QVariant& v) { return {name, F::Text, v.toString()}; }
// Values are cut to 32 bits. A size of 3000000000 goes out as -1294967296, the same bits, which a
// reader casting to quint32 turns back into 3000000000.
F number(const char* name, const QVariant& v) { return {name, F::Int, {}, qint32(ra::integerValue(v))}; }

} // namespace

qint64 FileServiceField::wireSize() const
{
    // Must agree with what packageRequestObject writes for each kind, since the packet length is
    // summed from here. Text counts a 4-byte length plus its UTF-8 bytes, not its characters: "é"
    // takes 4 + 2 = 6, an empty text 4.
    switch (kind) {
    case Text: return 4 + text.toUtf8().size();
    case Int: return 4;
    case Short: return 2;
    }
    return 0;
}

std::optional<QByteArray> FileServiceRequest::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // Asked for once, so the length, the written bytes and the log line all come from the same
    // list.
    const std::vector<FileServiceField> body = fields(object);
    // The whole length is known before anything is written; nothing is patched in later.
    qint64 total = kTcpHeaderLength;
    for (const auto& f : body)
        total += f.wireSize();
    DataOutputStream out;
    out.writeInt(qint32(total));
    out.writeTcpProtocolHeader(qint16(requestServiceID()), qint16(requestCommendID()), seqNo);
    for (const auto& f : body) {
        switch (f.kind) {
        case F::Text: out.writeUTF(f.text); break;
        case F::Int: out.writeInt(f.number); break;
        case F::Short: out.writeShort(qint16(f.number)); break;
        }
    }
    Log::info(logLine(body));
    return out.toByteArray();
}

QString FileServiceRequest::logLine(const std::vector<FileServiceField>& body) const
{
    QStringList parts;
    for (const auto& f : body) {
        QString value;
        // Tested before the kind, so a secret field is masked whether it holds text or a number.
        if (f.secret)
            value = QStringLiteral("***");
        else if (f.kind == F::Text)
            value = f.text;
        else
            value = QString::number(f.number);
        parts << QStringLiteral("%1=%2").arg(QLatin1String(f.name), value);
    }
    // The joined fields go in last because chained arg() calls search the whole string again: a
    // file name containing "%2" inserted earlier would be taken for a placeholder.
    return QStringLiteral("%1 %2/%3 %4")
        .arg(QLatin1String(name()))
        .arg(requestServiceID())
        .arg(requestCommendID())
        .arg(parts.join(QStringLiteral(", ")));
}

// ---- requests

std::vector<FileServiceField> GKFileLoginAPI::fields(const QVariant& o) const
{
    // The flag affects the log line only; the packet carries the real token.
    F token = text("token", ra::at(o, 1));
    token.secret = true;
    return {text("userId", ra::at(o, 0)), token};
}

QVariant GKFileLoginAPI::analysisReturnData(const QByteArray& body)
{
    try {
        DataInputStream in(body);
        return in.readInt();
    } catch (const DataStreamException&) {
        return {};
    }
}

std::vector<FileServiceField> GKFileSendAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("fileName", ra::at(o, 2)),
            number("fileSize", ra::at(o, 3))};
}

std::vector<FileServiceField> GKFileSendResponseAPI::fields(const QVariant& o) const
{
    // The last two fields still take up 4 + 2 = 6 bytes, an empty text and a zero short, and so
    // keep the body's layout complete.
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("fileName", ra::at(o, 2)),
            number("acceptType", ra::at(o, 3)), F{"listenIp", F::Text, QString()}, F{"listenPort", F::Short, {}, 0}};
}

std::vector<FileServiceField> GKReadyReceiveFileAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1))};
}

std::vector<FileServiceField> GKAbortFileSendAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("text", ra::at(o, 2))};
}

std::vector<FileServiceField> GKSendOffLineFileAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("filePath", ra::at(o, 2))};
}

std::vector<FileServiceField> GKOfflineFileUploadFinishedAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("filePath", ra::at(o, 2)),
            text("savePath", ra::at(o, 3))};
}

QVariant GKGetOfflineFileAPI::analysisReturnData(const QByteArray& body)
{
    try {
        DataInputStream in(body);
        const qint32 count = in.readInt();
        QVariantList files;
        // A count of zero or less gives an empty but valid list. If the body ends before the count
        // is reached, the entries already read are dropped with the list and the result is
        // invalid, so a partial list is never returned.
        for (qint32 i = 0; i < count; ++i) {
            QVariantMap file;
            file.insert(QStringLiteral("fromId"), in.readUTF());
            file.insert(QStringLiteral("fileId"), in.readInt());
            file.insert(QStringLiteral("fileSize"), in.readInt());
            file.insert(QStringLiteral("filePath"), in.readUTF());
            files.append(file);
        }
        return files;
    } catch (const DataStreamException&) {
        return {};
    }
}

std::vector<FileServiceField> GKAddOfflineFileAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), text("filePath", ra::at(o, 2)),
            number("fileSize", ra::at(o, 3))};
}

std::vector<FileServiceField> GKDeleteOfflineFileAPI::fields(const QVariant& o) const
{
    return {text("fromUser", ra::at(o, 0)), text("toUser", ra::at(o, 1)), number("fileId", ra::at(o, 2))};
}

// ---- pushes

QVariant FileServicePush::unrequestAnalysis(const QByteArray& body)
{
    // Created anew for each push and handed out only after read() has finished; a half-filled
    // entity is released when the body ends early.
    auto entity = std::make_shared<FileTransferEntity>();
    try {
        DataInputStream in(body);
        read(in, *entity);
    } catch (const DataStreamException&) {
        return {};
    }
    return QVariant::fromValue(entity);
}

namespace {
// Both ids lead every push body here, so this has to run before a subclass reads its own fields.
void readUsers(DataInputStream& in, FileTransferEntity& e)
{
    e.setFromUserId(in.readUTF());
    e.setToUserId(in.readUTF());
}
} // namespace

void GKReceiveOtherSendFileAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
    e.setFileName(in.readUTF());
    e.setFileSize(quint32(in.readInt()));
}

void GKReceiveOtherResponseAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
    e.setFileName(in.readUTF());
    e.setAcceptFlag(quint32(in.readInt()));
    e.setListenIp(in.readUTF());
    // The cast undoes the sign of a 16-bit read: port 50000 arrives as -15536 and becomes 50000
    // again.
    e.setListenPort(quint16(in.readShort()));
}

void GKOtherLinkFileServerAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
}

void GKReceiveAbortFileSendAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
    e.setFileName(in.readUTF());
}

void GKOtherSendOfflineFileAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
    e.setFileName(in.readUTF());
}

void GKReceiveOtherOfflineFileUploadFinishedAPI::read(DataInputStream& in, FileTransferEntity& e) const
{
    readUsers(in, e);
    e.setFileName(in.readUTF());
    e.setSavePath(in.readUTF());
}

} // namespace velune
