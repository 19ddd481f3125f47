/*
 * Checks three small record types on their own, without the fixture, since nothing here installs
 * or reads the fakes. The cases concentrate on what happens to missing, unknown or unprefixed
 * input, where null and empty strings mean different things.
 */
#include "ModelFakes.h"

using namespace velune;
using namespace velune::test;

namespace {

TEST(SmallRecordsTest, FileRecordFromRow)
{
    struct Case {
        QVariant path;
        QString savepath;
    } cases[] = {{"null", ""}, {QVariant(), ""}, {"/d/a.pdf", "/d/a.pdf"}};
    for (const auto& c : cases) {
        QVariantMap row{{"file_unique", "f1"}, {"file_url", "http://f"}, {"file_name", "a.pdf"},
                        {"file_state", "downed"}, {"sessionId", "group_5"}, {"progress", "0.5"}};
        // An invalid path stands for an absent column, so the key is left out. Both that and the
        // text "null" must give an empty but non-null path.
        if (c.path.isValid())
            row.insert("file_path", c.path);
        auto f = VLFileEntity::dicWithDBFileFromResult(row);
        EXPECT_EQ(f->savepath(), c.savepath);
        EXPECT_FALSE(f->savepath().isNull());
        EXPECT_EQ(f->fileID(), "f1");
        EXPECT_EQ(f->fileState(), filestate::downed);
        EXPECT_DOUBLE_EQ(f->progress(), 0.5);
        // The same row read through initWithFileInfo leaves progress at 0, although the row says
        // 0.5.
        EXPECT_DOUBLE_EQ(VLFileEntity::initWithFileInfo(row)->progress(), 0.0);
    }
}

TEST(SmallRecordsTest, OldMessageRecordSessionIdFollowsType)
{
    struct Case {
        quint8 type;
        QString sessionId;
        QString originId;
    } cases[] = {{2, "group_123", "123"}, {3, "group_123", "123"}, {1, "123", "123"}, {0, "before", QString()}};
    for (const auto& c : cases) {
        MessageEntity m;
        m.setMsgType(1);
        m.setSessionId("before");
        // The type must be set before the session id, because setSessionId builds the id from the
        // current type: 2 and 3 add "group_", 1 keeps it bare. Type 0 ignores the call, so
        // "before" remains from the earlier set, and orginId reads empty.
        m.setMsgType(c.type);
        m.setSessionId("123");
        EXPECT_EQ(m.sessionId(), c.sessionId) << int(c.type);
        EXPECT_EQ(m.orginId(), c.originId) << int(c.type);
    }
    MessageEntity a, b;
    a.setMsgContent("x");
    a.setMsgTime(5);
    b.setMsgContent("x");
    b.setMsgTime(5);
    EXPECT_TRUE(a.isEqualToMessage(&b));
    // Same content with a time that differs by 1 is already a different message.
    b.setMsgTime(6);
    EXPECT_FALSE(a.isEqualToMessage(&b));
}

TEST(SmallRecordsTest, OriginalIdOfBaseRecord)
{
    GKBaseEntity e;
    e.setUserId("user_12");
    EXPECT_EQ(e.getOriginalID(), "12");
    // Without a prefix the result is null, not the id itself.
    e.setUserId("12");
    EXPECT_TRUE(e.getOriginalID().isNull());
}

} // namespace
