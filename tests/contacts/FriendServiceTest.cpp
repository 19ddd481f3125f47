// The development back end's friend service and remarks over the demo company.

#include "devserver/AccountBook.h"
#include "devserver/FriendService.h"
#include "devserver/WebBackend.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velune::devserver;

namespace {

WebCall call(QMap<QString, QString> params)
{
    WebCall c;
    c.params = std::move(params);
    return c;
}

struct FriendServiceTest : ::testing::Test {
    void SetUp() override
    {
        auto company = DemoCompany::load(QString::fromUtf8(VELUNE_DEMO_FIXTURE));
        ASSERT_TRUE(company);
        accounts = std::make_unique<AccountBook>(*company);
        service = std::make_unique<FriendService>(*accounts);
    }
    std::unique_ptr<AccountBook> accounts;
    std::unique_ptr<FriendService> service;
};

TEST_F(FriendServiceTest, RequestAcceptedMakesFriendsAndDeletionEndsIt)
{
    // 孙浩 (100012, 20012) asks 王晓明 (100001, 20001).
    EXPECT_EQ(service->addApply(call({{"c_uid", "100012"}, {"c_fuid", "100001"}, {"c_remark", "我是孙浩"}}))
                  .value("result").toString(), "true");
    EXPECT_EQ(service->addApply(call({{"c_uid", "100012"}, {"c_fuid", "100012"}, {"c_remark", "x"}}))
                  .value("result").toString(), "false");
    const QJsonArray list = service->applyList(call({{"c_uid", "100001"}})).value("applyList").toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject r = list[0].toObject();
    EXPECT_EQ(r.value("c_imid").toString(), "20012");
    EXPECT_EQ(r.value("state").toInt(), 3);
    EXPECT_TRUE(service->applyList(call({{"c_uid", "100012"}})).value("applyList").toArray().isEmpty());

    const quint64 revision = accounts->friendRevision();
    EXPECT_EQ(service->updateApply(call({{"c_id", r.value("c_id").toString()}, {"state", "1"}})).value("result").toString(), "true");
    EXPECT_TRUE(accounts->areFriends(20001, 20012));
    EXPECT_GT(accounts->friendRevision(), revision);
    EXPECT_EQ(service->updateApply(call({{"c_id", r.value("c_id").toString()}, {"state", "1"}})).value("result").toString(), "false")
        << "a request is accepted once";
    EXPECT_EQ(service->addApply(call({{"c_uid", "100012"}, {"c_fuid", "100001"}, {"c_remark", "再加"}})).value("result").toString(),
              "false") << "friends are not asked again";

    // Deleting the request needs the person asked.
    EXPECT_EQ(service->updateApply(call({{"c_id", r.value("c_id").toString()}, {"state", "2"}, {"c_userid", "100012"}}))
                  .value("result").toString(), "false");
    EXPECT_EQ(service->updateApply(call({{"c_id", r.value("c_id").toString()}, {"state", "2"}, {"c_userid", "100001"}}))
                  .value("result").toString(), "true");

    quint32 id = 0;
    for (const auto& f : accounts->friendshipsOf(20012))
        if (!f.removed && (f.a == 20001 || f.b == 20001))
            id = f.id;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(service->deleteBuddy(call({{"c_id", QString::number(id)}})).value("result").toString(), "true");
    EXPECT_FALSE(accounts->areFriends(20001, 20012));
}

TEST_F(FriendServiceTest, RemarksAreListedSinceTheMarker)
{
    const QJsonObject set = service->remarkUpdate(call({{"uid", "100012"}, {"fuid", "100001"}, {"remark", "晓明哥"}}));
    ASSERT_EQ(set.value("result").toString(), "true");
    EXPECT_EQ(set.value("data").toObject().value("pymark").toString(), "xiaomingge");
    EXPECT_EQ(service->remarkUpdate(call({{"uid", "100012"}, {"fuid", "100001"}, {"remark", "一二三四五六七八九十壹"}}))
                  .value("result").toString(), "false");

    QJsonObject all = service->remarkList(call({{"uid", "100012"}, {"dateStr", ""}}));
    ASSERT_EQ(all.value("data").toArray().size(), 1);
    EXPECT_EQ(all.value("data").toArray()[0].toObject().value("imid").toString(), "20001");
    const QString marker = all.value("dateStr").toString();
    EXPECT_TRUE(service->remarkList(call({{"uid", "100012"}, {"dateStr", marker}})).value("data").toArray().isEmpty());

    service->remarkUpdate(call({{"uid", "100012"}, {"fuid", "100001"}, {"remark", ""}}));
    const QJsonArray since = service->remarkList(call({{"uid", "100012"}, {"dateStr", marker}})).value("data").toArray();
    ASSERT_EQ(since.size(), 1);
    EXPECT_EQ(since[0].toObject().value("status").toInt(), 0) << "a cleared remark is listed as deleted";
}

} // namespace
