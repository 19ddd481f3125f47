#pragma once

#include "files/DownloadJob.h"
#include "im/requests/message/MessageRequests.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace velune {

// One transfer task of the chat-file queues.
struct FileModule {
    QString fileName;
    QString fileSize;
    QString fileUnique;
    QString fileUrl;
    QString tempPath;
    quint64 fileState = 0; // download queue: 1 waiting, 2 running
    qint64 currentLength = 0;
    QString sessionId;
    MTMessageEntityPtr messageEntity;
    QVariantMap extenInfo;
    QString userIdSecretKey;
    std::unique_ptr<DownloadJob> downLoadTask;

    bool showFinder = false;
    bool needFileReceipt = false;
    qint64 lastProgressMs = 0;
};
using FileModulePtr = std::shared_ptr<FileModule>;

namespace filemessage {

// The content JSON of a message; empty when it does not parse.
QJsonObject content(const MTMessageEntity& message);
QString text(const QJsonObject& content, const QString& key);
// A name from a peer as one harmless component of a folder: no path parts, no control
// characters, at most 255 UTF-8 bytes (extension kept), "file" when nothing usable is left.
QString safeName(const QString& name);
// The uploader's user-centre id for deciphering: the message's info first, then its content.
QString sourceId(const MTMessageEntity& message);
// Sets one key of the content JSON in memory, in the text and the travelling form alike.
void setContentValue(MTMessageEntity& message, const QString& key, const QString& value);

} // namespace filemessage

} // namespace velune
