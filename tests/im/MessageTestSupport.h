#pragma once

// Fixture message key and small builders for the message request tests.

#include "RequestTestSupport.h"

#include "core/DeploymentSettings.h"
#include "core/crypto/CryptoTools.h"
#include "proto/base_define.pb.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune::test {

// Replaces the deployment's message key for the test's lifetime; an empty key makes the
// cipher refuse every body.
class ScopedMessageKey {
public:
    explicit ScopedMessageKey(const QString& key = QStringLiteral("fixture-message-key-32-bytes-abc"))
    {
        QFile file(QStringLiteral(":/velune/deployment.json"));
        QJsonObject all;
        if (file.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject crypto = all.value(QStringLiteral("crypto")).toObject();
        crypto.insert(QStringLiteral("messageKey"), key);
        all.insert(QStringLiteral("crypto"), crypto);
        DeploymentSettings::instance().setValues(all);
    }
    ~ScopedMessageKey() { DeploymentSettings::instance().load(); }
    ScopedMessageKey(const ScopedMessageKey&) = delete;
    ScopedMessageKey& operator=(const ScopedMessageKey&) = delete;
};

// A stored message record whose text body is the cipher text of the content.
inline pb::MsgInfo msgInfo(quint32 id, quint32 from, const QString& content, pb::MsgType type = pb::MsgTypeGroupText)
{
    pb::MsgInfo info;
    info.set_msgid(id);
    info.set_fromsessionid(from);
    info.set_createtime(1700000000 + id);
    info.set_msgtype(type);
    info.set_msgdata(UtilTools::getEncryptMsg(content).toStdString());
    return info;
}

// The request that a send started, stripped of length and header.
class MessageRequestTest : public RequestTest {
protected:
    void SetUp() override
    {
        RequestTest::SetUp();
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    }
    ScopedMessageKey key;
};

} // namespace velune::test
