// The transfer list's rows following the manager's notifications, and the name dialog's rules.

#include "core/NotificationCenter.h"
#include "core/util/UtilToolsFiles.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLDownGroupFileVC.h"
#include "groupfiles/VLGroupFileCellView.h"
#include "model/ModelServices.h"
#include "model/MTUserEntity.h"
#include "support/ShownText.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

namespace velune::test {
namespace {

namespace gf = groupfiletexts;

// refusalOf gives an optional: no value means the name may be used. value_or(QString()) turns that
// into an empty string, so a row of the table whose last column is QString() expects acceptance.
TEST(GroupFileNameDialog, RefusesWhatCannotNameAFile)
{
    // 255 characters is the longest accepted name. The table tries it as it is and with one more
    // x, 256 in all, which is refused with a different text for a folder than for a file.
    const QString longest(255, u'x');
    for (const auto& [name, folder, refusal] :
         {std::tuple{QString(), true, gf::kEnterName}, {QString(), false, gf::kEnterName},
          {QStringLiteral("季度/资料"), true, gf::kBadFolderChars}, {QStringLiteral("a*b"), true, gf::kBadFolderChars},
          {QStringLiteral("报告:终版.pdf"), false, gf::kBadFileChars}, {longest + u'x', true, gf::kFolderNameTooLong},
          {longest + u'x', false, gf::kFileNameTooLong}, {longest, true, QString()},
          {QStringLiteral("第三季度报告.pdf"), false, QString()}, {QStringLiteral("新建文件夹"), true, QString()}}) {
        const auto got = VLCreateFolderVC::refusalOf(name, folder);
        // left(20) keeps a failing 256-character name from filling the test log.
        EXPECT_EQ(got.value_or(QString()), refusal) << name.left(20).toStdString() << " folder " << folder;
    }
}

TEST(GroupFileTransferRow, StatesTextsAndButtons)
{
    // The delete button goes with states that are still open or went wrong. A finished transfer
    // (downed, uploaded) has none, and a state the row does not know gets neither a text nor a
    // button.
    for (const auto& [state, text, deletable] :
         {std::tuple{gf::state::waitUpload, QStringLiteral("等待上传中…"), true},
          {gf::state::downing, QStringLiteral("下载中"), true}, {gf::state::downed, QStringLiteral("下载完成"), false},
          {gf::state::uploaded, QStringLiteral("上传完成"), false}, {gf::state::cancelUpload, QStringLiteral("取消上传"), true},
          {gf::state::deleted, QStringLiteral("文件已被删"), true}, {QStringLiteral("bogus"), QString(), false}}) {
        EXPECT_EQ(VLDownGroupFileCellView::stateText(state).value_or(QString()), text) << state.toStdString();
        EXPECT_EQ(VLDownGroupFileCellView::showsDelete(state), deletable) << state.toStdString();
    }
}

TEST(GroupFileTransferRow, FollowsOnlyItsOwnRecordAndTakesTheUploadedUrl)
{
    // The map is shared with the row, which writes progress, state and address back into it. The
    // assertions can therefore read the result from the map as well as from the labels.
    auto download = std::make_shared<QVariantMap>(QVariantMap{
        {"id", 3}, {"url", "http://h/a.pdf"}, {"size", 1000}, {"name", "a.pdf"}, {"groupid", "group_9"},
        {"currentState", gf::state::downing}});
    VLDownGroupFileCellView row;
    row.setContentDic(download);
    auto* size = row.findChild<QLabel*>(QStringLiteral("sizeTF"));
    auto& center = NotificationCenter::defaultCenter();
    // Posts as the manager would, then turns the event loop so that anything the post left queued
    // has run before the next assertion.
    const auto progress = [&](const QVariantMap& info) {
        center.post(gf::kCellProgress, nullptr, info);
        QCoreApplication::processEvents();
    };
    // The address is that of the row but the id is 4, not 3, so the post must leave the row alone.
    // A percent that was never set reads as 0.0.
    progress({{"key", "http://h/a.pdf"}, {"id", 4}, {"percent", 0.9}});
    EXPECT_EQ(download->value("percent").toDouble(), 0.0) << "another record of the same address";
    // The id arrives as the string "3" while the record holds the number 3, and the two must
    // match. Half of size 1000 gives 500, shown in front of the full size.
    progress({{"key", "http://h/a.pdf"}, {"id", "3"}, {"percent", 0.5}});
    EXPECT_EQ(size->text(), UtilTools::vlByteCountFormatter(500) + u'/' + UtilTools::vlByteCountFormatter(1000));

    // An upload has no id yet, and its "url" is a temporary name. That name is all a notification
    // can be matched by.
    auto upload = std::make_shared<QVariantMap>(QVariantMap{
        {"url", "abc-new.txt"}, {"size", 10}, {"name", "b.txt"}, {"groupid", "group_9"},
        {"currentState", gf::state::uploading}});
    VLDownGroupFileCellView up;
    up.setContentDic(upload);
    progress({{"key", "abc-new.txt"}, {"percent", 0.25}}); // uploads carry no id
    EXPECT_DOUBLE_EQ(upload->value("percent").toDouble(), 0.25);
    // "oldurl" finds the row by its temporary name and "url" is what replaces it. The row has to
    // match before it overwrites its address, or it would no longer recognise itself.
    center.post(gf::kCellChanged, nullptr, {{"oldurl", "abc-new.txt"}, {"url", "http://h/MAC/IM/GROUP/b.txt"},
                                            {"currentState", gf::state::uploaded}});
    EXPECT_EQ(upload->value("url").toString(), "http://h/MAC/IM/GROUP/b.txt");
    EXPECT_EQ(upload->value("currentState").toString(), gf::state::uploaded);
    // The download row got the same post, but its address is not the "oldurl", so its state stays.
    EXPECT_EQ(download->value("currentState").toString(), gf::state::downing);
}

// An uploader nobody here knows yet: the row names them as soon as their look-up answers,
// however long it takes, and a row that shows another file by then is left alone.
class SlowUsers : public UserDirectory {
public:
    // An id not yet answered gives a default-constructed pointer, which is how the row learns that
    // the user is unknown.
    MTUserEntityPtr getTempUserByImId(const QString& imId) const override { return known.value(imId); }
    void getTempUserNameForImid(const QString& imId) override { asked << imId; }
    void getTempUserNameForImid(const QString& imId, std::function<void()> answered) override
    {
        asked << imId;
        // The callback is kept instead of run, so the look-up stays open until the test calls
        // answer().
        pending << std::move(answered);
    }
    // Completes the look-ups by hand. Every pending callback runs, whichever id it was asked for,
    // so a test should leave open just those it means to answer.
    void answer(const QString& imId, const QString& name)
    {
        auto user = MTUserEntity::create();
        user->setID(imId);
        user->setRealName(name);
        // The user has to be known before the callbacks run, because a callback that looks the id
        // up again must find the name.
        known.insert(imId, user);
        // exchange empties the list first: a callback that asks anew then appends to a fresh list
        // and not to the one being walked.
        for (auto& done : std::exchange(pending, {}))
            if (done)
                done();
    }
    QHash<QString, MTUserEntityPtr> known;
    QStringList asked;
    QList<std::function<void()>> pending;
};

// A member names the file: the list row and the transfer row show the name, and its tip, as typed.
TEST(GroupFileRow, AFileNameWithMarkupShowsAsWrittenInRowsAndTips)
{
    // The name mixes complete tags, an image reference, a bare ampersand and a lone "<", so both
    // interpreting it and escaping it twice would change what is seen.
    const QString name = QStringLiteral("<b>x</b><img src=\"/tmp/x.png\"> & <.pdf");
    VLGroupFileCellView row;
    row.setContentDic(QVariantMap{{"id", 1}, {"name", name}, {"size", 10}, {"creator", ""}, {"groupid", "group_9"}});
    auto* title = row.findChild<QLabel*>(QStringLiteral("titleTF"));
    ASSERT_TRUE(title);
    EXPECT_EQ(shownText(title), name);
    EXPECT_EQ(shownToolTip(title->toolTip()), name);
    // The search string is set before the record is set again, so the title is built a second time
    // with "x" as a hit. The letter also occurs inside the tags, where marking it must not disturb
    // the rest.
    row.setSearchStr(QStringLiteral("x"));
    row.setContentDic(QVariantMap{{"id", 1}, {"name", name}, {"size", 10}, {"creator", ""}, {"groupid", "group_9"}});
    EXPECT_EQ(shownText(title), name) << "a hit of a search";

    VLDownGroupFileCellView transfer;
    transfer.setContentDic(std::make_shared<QVariantMap>(QVariantMap{
        {"id", 3}, {"url", "http://h/a.pdf"}, {"size", 1000}, {"name", name}, {"groupid", "group_9"},
        {"currentState", gf::state::downing}}));
    auto* transferTitle = transfer.findChild<QLabel*>(QStringLiteral("titleTF"));
    ASSERT_TRUE(transferTitle);
    // The row shortens a long name in the middle, so just its beginning can be compared. The tip
    // still carries the whole name.
    EXPECT_TRUE(transferTitle->text().startsWith(QStringLiteral("<b>x</b>"))) << "cut in the middle to fit";
    // Text held and text seen are the same, which shows that the label does not interpret the tags
    // left after the cut.
    EXPECT_EQ(shownText(transferTitle), transferTitle->text());
    EXPECT_EQ(shownToolTip(transferTitle->toolTip()), name);
}

TEST(GroupFileRow, AnUnknownUploaderIsNamedWhenTheLookUpAnswers)
{
    SlowUsers users;
    ModelServices::setUsers(&users);
    const QVariantMap record{{"id", 1}, {"name", "a.pdf"}, {"size", 10}, {"creator", "88001"}, {"groupid", "group_9"}};
    VLGroupFileCellView row;
    auto* author = row.findChild<QLabel*>(QStringLiteral("authorTF"));
    ASSERT_TRUE(author);
    row.setContentDic(record);
    EXPECT_EQ(author->text(), QString());
    // The list holds exactly one entry: showing the record asks for its uploader once.
    EXPECT_EQ(users.asked, QStringList{"88001"});
    users.answer("88001", QStringLiteral("周到"));
    // The row may fill in the name through the main queue, so that is emptied before looking.
    drainMainQueue();
    EXPECT_EQ(author->text(), QStringLiteral("周到"));

    // Reused for another file before the answer came.
    QVariantMap other = record;
    // All three records share id 1 and the file name and differ in the creator alone. A row that
    // compared just the id before using a late answer would show the wrong person here.
    other.insert("creator", "88002");
    row.setContentDic(other);
    QVariantMap third = record;
    third.insert("creator", "");
    row.setContentDic(third);
    // The answer for 88002 comes while the row shows a record without a creator, so the author
    // label must stay empty.
    users.answer("88002", QStringLiteral("钱多"));
    drainMainQueue();
    EXPECT_EQ(author->text(), QString());
    // The directory was registered by address and lives on this function's stack, so it is taken
    // out before the function returns.
    ModelServices::setUsers(nullptr);
}

} // namespace
} // namespace velune::test
