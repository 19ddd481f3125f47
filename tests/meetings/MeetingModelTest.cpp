/*
 * Checks how a meeting model keeps its on-line and invited lists in step with members who enter,
 * leave or are named by the back end, and which engine calls it makes around a room. The list
 * cases fill a model directly through modelWith, call one method and compare the result as text
 * from uids. The cases near the end build the model from room data with joinModel, and the last
 * one compares the engine calls that the fixture recorded.
 */
#include "MeetingsFixture.h"

#include <QJsonArray>

namespace velune::test {
namespace {

using ModelTest = MeetingsTest;

// Uids of a list, in order.
QStringList uids(const QList<GKMTUserModelPtr>& list)
{
    // State is part of the text, "300-ios:1" for example, so a member in the right place with the
    // wrong state still fails the comparison.
    QStringList out;
    for (const auto& entry : list)
        out << QStringLiteral("%1:%2").arg(entry->uid).arg(entry->state);
    return out;
}

// On-line entries start in state 1, invited ones in state 0. The lists are filled without the
// model's placement rules, so the starting order is just what the case wrote down.
RTCMeettingModelPtr modelWith(const QString& initiator, const QStringList& online, const QStringList& offline = {})
{
    auto model = std::make_shared<RTCMeettingModel>();
    model->initiatorID = initiator;
    for (const QString& uid : online)
        model->onLineUserArray.append(std::make_shared<GKMTUserModel>(uid, 1));
    for (const QString& uid : offline)
        model->offLineUserArray.append(std::make_shared<GKMTUserModel>(uid, 0));
    return model;
}

// The part before the hyphen tells whose device it is. With initiator 100 and the list 100-mac,
// 200-mac, an entering 100-pc goes to the front, 100-ios to second place and 300-ios to the end.
TEST_F(ModelTest, EnteringMembersArePlacedByInitiatorOwnDeviceAndArrival)
{
    // Own user 20001; initiator 100.
    struct Case {
        const char* name;
        QStringList online;
        QString entering;
        QStringList expected;
    } cases[] = {
        {"initiator's desktop goes first", {"100-mac", "200-mac"}, "100-pc", {"100-pc", "100-mac", "200-mac"}},
        {"initiator's phone goes behind the initiator", {"100-mac", "200-mac"}, "100-ios", {"100-mac", "100-ios", "200-mac"}},
        {"initiator before another first member", {"200-mac"}, "100-ios", {"100-ios", "200-mac"}},
        {"initiator into an empty room", {}, "100-ios", {"100-ios"}},
        {"own second device behind the own entry", {"200-mac", "20001-mac", "300-mac"}, "20001-pc",
         {"200-mac", "20001-mac", "20001-pc", "300-mac"}},
        {"own device without the own entry is not shown", {"200-mac"}, "20001-pc", {"200-mac"}},
        {"anybody else goes last", {"100-mac", "200-mac"}, "300-ios", {"100-mac", "200-mac", "300-ios"}},
    };
    for (const auto& c : cases) {
        auto model = modelWith(QStringLiteral("100"), c.online);
        model->remoteUserEntered(c.entering);
        QStringList expected;
        for (const QString& uid : c.expected)
            expected << uid + QStringLiteral(":1");
        EXPECT_EQ(uids(model->onLineUserArray), expected) << c.name;
    }
}

// Invited entries hold the bare id while the room holds id and device, so the entering 300-ios has
// to be matched to the invited 300.
TEST_F(ModelTest, AnInvitedMemberWhoEntersMovesFromInvitedToTheRoom)
{
    auto model = modelWith(QStringLiteral("100"), {"100-mac"}, {"200", "300"});
    model->remoteUserEntered(QStringLiteral("300-ios"));
    EXPECT_EQ(uids(model->onLineUserArray), (QStringList{"100-mac:1", "300-ios:1"}));
    EXPECT_EQ(uids(model->offLineUserArray), (QStringList{"200:0"}));
}

// A member returns to the invited list only with the last device, under the bare id and in state
// 0. The 300 invited from the start shows the position: 200 lands behind it, the initiator 100 in
// front.
TEST_F(ModelTest, LeavingMembersStayWhileAnotherDeviceIsInTheRoom)
{
    struct Case {
        const char* name;
        QStringList online;
        QString leaving;
        QStringList expectedOnline;
        QStringList expectedOffline;
    } cases[] = {
        {"one of two devices", {"100-mac", "200-mac", "200-ios"}, "200-ios", {"100-mac:1", "200-mac:1"}, {"300:0"}},
        {"one of three devices", {"200-mac", "200-ios", "200-pc"}, "200-pc", {"200-mac:1", "200-ios:1"}, {"300:0"}},
        {"the last device", {"100-mac", "200-mac"}, "200-mac", {"100-mac:1"}, {"300:0", "200:0"}},
        {"the initiator's last device goes to the head", {"100-mac", "200-mac"}, "100-mac", {"200-mac:1"}, {"100:0", "300:0"}},
        {"somebody not in the room", {"100-mac"}, "400-mac", {"100-mac:1"}, {"300:0"}},
    };
    for (const auto& c : cases) {
        auto model = modelWith(QStringLiteral("100"), c.online, {"300"});
        // The return value tells whether an entry left the room list: true when three entries
        // become two, false for the unknown 400-mac.
        EXPECT_EQ(model->remoteUserLeft(c.leaving), c.expectedOnline.size() != c.online.size()) << c.name;
        EXPECT_EQ(uids(model->onLineUserArray), c.expectedOnline) << c.name;
        EXPECT_EQ(uids(model->offLineUserArray), c.expectedOffline) << c.name;
    }
}

// An empty id in a report stands for the own user. Reported members come first in report order,
// then the rest of the room with volume 0 in on-line order.
TEST_F(ModelTest, VolumeReportsNameTheOwnUserAndZeroTheMissing)
{
    auto model = modelWith(QStringLiteral("100"), {"20001-mac", "100-mac", "200-ios"});
    const QList<rtc::TRTCVolumeInfo> report{{QString(), 40}, {QStringLiteral("200-ios"), 7}};
    const QList<QPair<QString, int>> expected{{"20001-mac", 40}, {"200-ios", 7}, {"100-mac", 0}};
    EXPECT_EQ(model->volumesFor(report), expected);
    // A report naming only the own user silences everybody else.
    const QList<QPair<QString, int>> ownOnly{{"20001-mac", 9}, {"100-mac", 0}, {"200-ios", 0}};
    EXPECT_EQ(model->volumesFor({{QString(), 9}}), ownOnly);
}

TEST_F(ModelTest, MeetingIdsCountEachMemberOnce)
{
    auto model = modelWith(QStringLiteral("100"), {"100-mac", "100-pc", "200-mac"}, {"100", "300"});
    EXPECT_EQ(model->allMeetingImids(), (QStringList{"100", "200", "300"}));
}

TEST_F(ModelTest, TheInvitedListFollowsTheBackEnd)
{
    auto model = modelWith(QStringLiteral("100"), {"100-mac", "200-mac"}, {"300", "400"});
    model->reconcileOffline({});
    EXPECT_EQ(uids(model->offLineUserArray), (QStringList{"300:0", "400:0"})) << "an empty list keeps it";
    // 200 is already in the room as 200-mac and is not invited again, 300 is missing from the new
    // list and goes, and 500 is added once although named twice.
    model->reconcileOffline({"200", "400", "500", "", "500"});
    EXPECT_EQ(uids(model->offLineUserArray), (QStringList{"400:0", "500:0"}));
}

// Three entries in state 1 give 2, and an empty list gives 0, not -1. With the first entry in
// state 0 nothing is subtracted, so two entries count as 2.
TEST_F(ModelTest, QuitCountLeavesOutTheOwnEntryInTheRoom)
{
    EXPECT_EQ(modelWith("1", {"1-mac", "2-mac", "3-mac"})->quitOnlineNum(), 2);
    EXPECT_EQ(modelWith("1", {})->quitOnlineNum(), 0);
    auto left = modelWith("1", {"1", "2-mac"});
    left->onLineUserArray.first()->state = 0;
    EXPECT_EQ(left->quitOnlineNum(), 2);
}

TEST_F(ModelTest, JoinModelListsTheOthersAndTheOwnEntry)
{
    // Neither the empty id nor the own id, passed here as a number, may show up among the invited.
    const auto model = RTCMeettingModel::joinModel(roomInfo({"20002", "", 20001, "20003"}), session);
    EXPECT_EQ(model->scene, 2);
    EXPECT_EQ(model->meetingId, QStringLiteral("m1"));
    EXPECT_EQ(model->initiatorID, QStringLiteral("20002"));
    EXPECT_EQ(model->heartbeat, 30);
    EXPECT_EQ(model->currentUserParam.roomId, 30002u);
    EXPECT_EQ(model->meetingName, QStringLiteral("周会"));
    EXPECT_EQ(uids(model->onLineUserArray), (QStringList{"20001-mac:2"}));
    EXPECT_EQ(uids(model->offLineUserArray), (QStringList{"20002:0", "20003:0"}));
}

TEST_F(ModelTest, ACopyHasItsOwnEntriesAndNoSignature)
{
    auto model = RTCMeettingModel::joinModel(roomInfo({"20002"}), session);
    model->currentUserParam.userSig = QStringLiteral("sig");
    model->currentUserParam.sdkAppId = 7;
    model->muteAll = true;
    const auto copy = model->mutableCopy();
    // Entries are shared pointers, so copying the list alone would let this write reach the
    // original.
    copy->offLineUserArray.first()->state = 1;
    EXPECT_EQ(model->offLineUserArray.first()->state, 0);
    EXPECT_TRUE(copy->currentUserParam.userSig.isEmpty());
    EXPECT_NE(copy->currentUserParam.sdkAppId, 7u);
    EXPECT_FALSE(copy->muteAll);
    EXPECT_EQ(copy->meetingId, model->meetingId);
    EXPECT_EQ(copy->currentUserParam.roomId, 30002u);
}

TEST_F(ModelTest, EnteringTheRoomConfiguresAudioAndLeavingDropsTheEngine)
{
    auto model = RTCMeettingModel::joinModel(roomInfo({"20002"}), session);
    model->currentUserParam.userSig = QStringLiteral("sig");
    engineCalls.clear();
    model->enterRoom();
    // The comparison includes the order: stream receiving and audio settings must be in place
    // before enterRoom.
    const QStringList expected{
        "setLogCompressEnabled(1)",
        "setDefaultStreamRecvMode(1,0)",
        R"(callExperimentalAPI {"api":"enableAudioAGC","params":{"enable":1}})",
        R"(callExperimentalAPI {"api":"enableAudioANS","params":{"enable":1}})",
        R"(callExperimentalAPI {"api":"enableAudioAEC","params":{"enable":1}})",
        R"(callExperimentalAPI {"api":"setAudioSampleRate","params":{"sampleRate":48000}})",
        QStringLiteral("enterRoom(%1,20001-mac,sig,30002,20,2)").arg(model->currentUserParam.sdkAppId),
    };
    EXPECT_EQ(engineCalls, expected);
    engineCalls.clear();
    model->exitRoom();
    EXPECT_EQ(engineCalls, (QStringList{"stopScreenCapture", "stopLocalAudio", "exitRoom", "setDelegate(null)"}));
    EXPECT_FALSE(rtc::RtcEngines::hasSharedInstance());
    // Constructing a model is enough to bring up an engine again.
    RTCMeettingModel next;
    EXPECT_EQ(enginesMade, 2) << "the next meeting gets a new engine";
}

} // namespace
} // namespace velune::test
