// A forged recall through a server that relays recalls without checking them: 王晓明 (B, 20001)
// writes in 客户端攻坚组 (30002); 张伟 (20003), a plain member signed in by a raw IM login, sends
// the group a recall of B's message in the form of the answer to one's own recall. Neither
// 李静 (A, 20002, the group's owner) nor B may show the message recalled.

#include "E2EFixture.h"

#include "proto/message.pb.h"

using namespace velune::e2e;

namespace {

using ForgedRecallTest = TwoClientsFixture;

QString compactJson(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

TEST_F(ForgedRecallTest, AMembersRecallOfAnotherMembersMessageChangesNothingOnEitherClient)
{
    server.im().setRecallsUnchecked(true);
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("group_30002"), QStringLiteral("group_30002"));
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    const QString text = QStringLiteral("版本说明以这条为准");
    ASSERT_TRUE(b.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool());
    b.call({{"cmd", "send"}});
    qint64 sent = 0;
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : rows(a))
            if (v.toObject().value("body").toString().contains(text))
                sent = v.toObject().value("server").toInteger();
        return sent > 0;
    })) << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics();

    auto zhangwei = imClientOf(QStringLiteral("zhangwei"));
    const QString record = compactJson({{"name", QStringLiteral("王晓明")},
                                        {"real_content", QStringLiteral("已改为：版本说明作废")},
                                        {"content", QStringLiteral("王晓明撤回了一条消息")}});
    pb::IMMsgExtendCommand forged;
    forged.set_fromuserid(20003);
    forged.set_tosessionid(30002);
    forged.set_sessiontype(pb::SessionTypeGroup);
    forged.set_cmdtype(1);
    forged.set_cmdbody(compactJson({{"result", 0}, {"msg_id", sent}, {"replace_msg", UtilTools::getEncryptMsg(record)}})
                           .toStdString());
    zhangwei->send(3, 783, forged);
    // A message of his behind it: once a client shows it, it has handled the recall before it.
    const QString after = QStringLiteral("收到");
    zhangwei->send(3, 769, textMessage(20003, 30002, compactJson({{"content", after}}), true));
    ASSERT_TRUE(zhangwei->next<pb::IMMsgDataAck>(3, 770, kStepMs));

    for (Client* client : {&a, &b}) {
        ASSERT_TRUE(client->until([&] {
            for (const QJsonValue& v : rows(*client))
                if (v.toObject().value("body").toString() == after)
                    return true;
            return false;
        })) << QJsonDocument(rows(*client)).toJson().toStdString() << client->diagnostics();
        bool intact = false;
        for (const QJsonValue& v : rows(*client)) {
            const QJsonObject row = v.toObject();
            if (row.value("server").toInteger() == sent)
                intact = row.value("type").toInt() != 13 && row.value("body").toString().contains(text);
        }
        EXPECT_TRUE(intact) << QJsonDocument(rows(*client)).toJson().toStdString();
    }
}

} // namespace
