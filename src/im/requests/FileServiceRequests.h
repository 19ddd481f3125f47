#pragma once

#include "im/GKSuperAPI.h"

#include <QString>

#include <memory>
#include <vector>

namespace velune {

class FileTransferEntity;
class DataInputStream;

// The legacy file service (90): stream bodies written field by field instead of protocol
// messages. Requests without a reply are sent and forgotten; every request logs one line
// with its ids and fields (the login's token masked).

// One field of a request body.
struct FileServiceField {
    enum Kind { Text, Int, Short };
    const char* name;
    Kind kind;
    QString text;
    qint32 number = 0;
    bool secret = false; // logged masked

    qint64 wireSize() const;
};

class FileServiceRequest : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 90; }
    int responseServiceID() const override { return 90; }
    int responseCommendID() const override { return 0; }
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

    // The body fields for an argument, in wire order.
    virtual std::vector<FileServiceField> fields(const QVariant& object) const = 0;
    // The line logged for the fields.
    QString logLine(const std::vector<FileServiceField>& fields) const;
    virtual const char* name() const = 0;
};

// Argument: [user id, token]. Reply 90/2: the server's result as a number (0 for success).
class GKFileLoginAPI : public FileServiceRequest {
public:
    int requestTimeOutTimeInterval() const override { return 2; }
    int requestCommendID() const override { return 1; }
    int responseCommendID() const override { return 2; }
    bool hasAnalysisReturnData() const override { return true; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKFileLoginAPI"; }
};

// [from user, to user, file name, file size]
class GKFileSendAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 10; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKFileSendAPI"; }
};

// [from user, to user, file name, accept type]; listen IP and port are always empty and 0.
class GKFileSendResponseAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 11; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKFileSendResponseAPI"; }
};

// [from user, to user]
class GKReadyReceiveFileAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 12; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKReadyReceiveFileAPI"; }
};

// [from user, to user, third text]
class GKAbortFileSendAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 13; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKAbortFileSendAPI"; }
};

// [from user, to user, file path]
class GKSendOffLineFileAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 14; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKSendOffLineFileAPI"; }
};

// [from user, to user, file path, save path]
class GKOfflineFileUploadFinishedAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 15; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKOfflineFileUploadFinishedAPI"; }
};

// No body; the argument is ignored. Reply 90/17: a list of {"fromId", "fileId", "fileSize",
// "filePath"} maps in the order read.
class GKGetOfflineFileAPI : public FileServiceRequest {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestCommendID() const override { return 16; }
    int responseCommendID() const override { return 17; }
    bool hasAnalysisReturnData() const override { return true; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::vector<FileServiceField> fields(const QVariant&) const override { return {}; }
    const char* name() const override { return "GKGetOfflineFileAPI"; }
};

// [from user, to user, file path, file size]
class GKAddOfflineFileAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 18; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKAddOfflineFileAPI"; }
};

// [from user, to user, file id]
class GKDeleteOfflineFileAPI : public FileServiceRequest {
public:
    int requestCommendID() const override { return 19; }
    std::vector<FileServiceField> fields(const QVariant& object) const override;
    const char* name() const override { return "GKDeleteOfflineFileAPI"; }
};

// Pushes of the file service: each yields a new std::shared_ptr<FileTransferEntity> with the
// fields its body carries, or no result when the body is too short.
class FileServicePush : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 90; }
    QVariant unrequestAnalysis(const QByteArray& body) override;

protected:
    virtual void read(DataInputStream& in, FileTransferEntity& entity) const = 0;
};

// 90/10: from user, to user, file name, file size.
class GKReceiveOtherSendFileAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 10; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};

// 90/11: from user, to user, file name, accept flag, listen IP, listen port.
class GKReceiveOtherResponseAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 11; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};
class GKOtherFileResponseAPI : public GKReceiveOtherResponseAPI {};

// 90/12: from user, to user.
class GKOtherLinkFileServerAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 12; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};
class GKReceiveOtherReadyAcceptFileAPI : public GKOtherLinkFileServerAPI {};

// 90/13: from user, to user, file name.
class GKReceiveAbortFileSendAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 13; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};

// 90/14: from user, to user, file name.
class GKOtherSendOfflineFileAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 14; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};

// 90/15: from user, to user, file name, save path.
class GKReceiveOtherOfflineFileUploadFinishedAPI : public FileServicePush {
public:
    int responseCommandID() const override { return 15; }

protected:
    void read(DataInputStream& in, FileTransferEntity& entity) const override;
};

} // namespace velune

