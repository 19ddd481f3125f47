// The notice rules without windows: folding and row heights, the attachment slots, the
// composer's limits and guards, what publishing sends and announces, and the listing state.

#include "groups/notices/GroupNoticeList.h"
#include "groups/notices/NoticeRecords.h"
#include "groups/notices/NoticeTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velune::test {
namespace {

using namespace velune::notices;
namespace nt = noticetexts;

// When the size is left out it stays unset, not 0; the publishing test needs that difference.
NoticeAttachmentPtr attachment(const QString& name, const QString& state, std::optional<qint64> size = std::nullopt)
{
    auto a = std::make_shared<NoticeAttachment>();
    a->name = name;
    a->url = QStringLiteral("http://127.0.0.2/MAC/IM/ATTACH/202612/") + name;
    a->state = state;
    a->size = size;
    return a;
}

// A whole row is the text plus 20, 28 for each attachment and 86. Everything but the 86 may come
// to 145 at most; beyond that an unpinned row starts folded at 145 + 86 = 231. A pinned row folds
// to 45 whatever its length.
TEST(NoticeRows, HeightsFoldPinnedAndLongNotices)
{
    struct Case {
        const char* what;
        qint64 isTop;
        // The state before the call: unset means that nobody has folded or unfolded the row yet.
        // The field openAfter is the state expected once rowHeight has run.
        std::optional<bool> open;
        double textHeight;
        int attachments;
        double height;
        bool showOpen;
        bool openAfter;
    };
    // At the limit, 125 + 20 = 145 is shown whole. With 126, or with 70 + 20 + 2 * 28 = 146, the
    // row folds. The height is 231 either way, so showOpen is what tells the two apart.
    const Case cases[] = {
        {"pinned starts folded whatever its length", 1, std::nullopt, 600, 2, 45, true, false},
        {"pinned unfolded", 1, true, 40, 2, 40 + 20 + 56 + 86, true, true},
        {"short shown whole", 0, std::nullopt, 40, 0, 40 + 20 + 86, false, false},
        {"exactly at the limit shown whole", 0, std::nullopt, 125, 0, 145 + 86, false, false},
        {"one point over starts folded", 0, std::nullopt, 126, 0, 231, true, false},
        {"attachments count towards the limit", 0, std::nullopt, 70, 2, 231, true, false},
        {"long unfolded", 0, true, 300, 1, 300 + 20 + 28 + 86, true, true},
        {"long folded again", 0, false, 300, 1, 231, true, false},
    };
    for (const Case& c : cases) {
        NoticeRecord r;
        r.isTop = c.isTop;
        r.open = c.open;
        for (int i = 0; i < c.attachments; ++i)
            r.list << attachment(QStringLiteral("f%1").arg(i), nt::kStateSuccess);
        // Besides returning the height, rowHeight sets showOpen and open in the record, so it has
        // to run before the checks below.
        EXPECT_DOUBLE_EQ(rowHeight(r, c.textHeight), c.height) << c.what;
        EXPECT_EQ(r.showOpen, c.showOpen) << c.what;
        // A row that can fold gets a definite open value, while a short one that had none is left
        // without.
        ASSERT_EQ(r.open.has_value(), c.open.has_value() || c.showOpen) << c.what;
        EXPECT_EQ(r.open.value_or(false), c.openAfter) << c.what;
    }
}

TEST(NoticeRows, AttachmentsComeFromTheUsedSlotsInOrder)
{
    // Slot 1 is absent, slot 2 is named "null" and slot 4 has an empty name, so only 3 and 5 are
    // used. Slot 2 is dropped although it has an address: the name decides. The id and isTop come
    // as text and are read as numbers.
    const QJsonObject reply{{"id", "17"}, {"isTop", "1"}, {"addtime", 0}, {"fileName2", "null"}, {"fileUrl2", "http://x/2"},
                            {"fileName3", "报告.pdf"}, {"fileUrl3", "http://x/3"}, {"fileName4", ""}, {"fileName5", "z.txt"},
                            {"fileUrl5", "http://x/5"}};
    const NoticeRecord r = NoticeRecord::fromReply(reply);
    // The checks below index the list, so a wrong size ends the test here.
    ASSERT_EQ(r.list.size(), 2);
    EXPECT_EQ(r.list.at(0)->name, QStringLiteral("报告.pdf"));
    EXPECT_EQ(r.list.at(0)->url, "http://x/3");
    EXPECT_EQ(r.list.at(0)->state, nt::kStateSuccess);
    // The reply gives no size for the file, and the field stays unset.
    EXPECT_FALSE(r.list.at(0)->size);
    EXPECT_EQ(r.list.at(1)->name, "z.txt");
    EXPECT_EQ(r.idNumber(), 17);
    EXPECT_EQ(r.isTop, 1);
    EXPECT_EQ(r.state, nt::kStateSuccess);
}

TEST(NoticeComposerRules, TitleAndTextAreCutToTheirLimitsWithoutSplittingACharacter)
{
    // Each of these characters is one UTF-16 unit, so units and characters agree here; the emoji
    // below is where they part.
    EXPECT_EQ(cutToUnits(QString(30, u'题'), kTitleLimit), QString(30, u'题'));
    EXPECT_EQ(cutToUnits(QString(31, u'题'), kTitleLimit), QString(30, u'题'));
    EXPECT_EQ(cutToUnits(QString(801, u'文'), kTextLimit).size(), 800);
    // An emoji (two units) across the limit goes whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // This is 29 + 2 = 31 units. A plain cut at 30 would keep half of the emoji, so the result is
    // 29 units, one below the limit.
    const QString text = QString(29, u'a') + emoji;
    EXPECT_EQ(cutToUnits(text, kTitleLimit), QString(29, u'a'));
}

TEST(NoticeComposerRules, ChosenFilesAreRefusedInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Makes a file of the wanted size by resizing it, without writing its content. It uses EXPECT
    // because ASSERT returns without a value, which a lambda returning a path does not allow.
    const auto file = [&](const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        const char* what;
        QString path;
        QString refusal;
    };
    // The limit itself is allowed. The file with a colon is also one byte too large, so its
    // refusal shows that the name is looked at before the size.
    const Case cases[] = {
        {"20 MiB exactly", file(QStringLiteral("limit.bin"), kMaxAttachmentBytes), QString()},
        {"one byte more", file(QStringLiteral("over.bin"), kMaxAttachmentBytes + 1), nt::kTooLarge},
        {"a colon before the size", file(QStringLiteral("a:b.bin"), kMaxAttachmentBytes + 1), nt::kBadName},
        {"an empty file", file(QStringLiteral("empty.txt"), 0), nt::kEmptyFile},
        {"a folder", dir.filePath(QStringLiteral("folder")), nt::kNoFolders},
        {"a gone file reads as empty", dir.filePath(QStringLiteral("gone.txt")), nt::kEmptyFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalForFile(c.path), c.refusal) << c.what;
}

TEST(NoticeComposerRules, PublishingNeedsTitleTextAndFinishedUploads)
{
    const NoticeAttachments done{attachment("a", nt::kStateSuccess)};
    struct Case {
        const char* what;
        QString title, text;
        NoticeAttachments attachments;
        QString refusal;
    };
    // The checks go title, text, uploads, and the first that fails gives the reason. A failed
    // upload holds publishing back just as a running one does, until it is removed or finished.
    const Case cases[] = {
        {"no title before no text", "", "", {}, nt::kNeedTitle},
        {"no text", "标题", "", {}, nt::kNeedText},
        {"an upload running", "标题", "正文", {attachment("a", nt::kStateSuccess), attachment("b", nt::kStateNew)}, nt::kWaitUploads},
        {"a failed upload", "标题", "正文", {attachment("b", nt::kStateFail)}, nt::kWaitUploads},
        {"all finished", "标题", "正文", done, QString()},
        {"no attachments", "标题", "正文", {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publishRefusal(c.title, c.text, c.attachments), c.refusal) << c.what;
}

TEST(NoticePublishing, TheRequestTrimsTheTextAndNumbersTheFinishedFiles)
{
    // The failed file stands in the middle, so numbering by place in the list would show up as a
    // gap.
    const NoticeAttachments list{attachment("a.pdf", nt::kStateSuccess, 1234), attachment("b.txt", nt::kStateFail),
                                 attachment("c.txt", nt::kStateSuccess)};
    const QJsonObject p = updateParams("group_9", "1001", "标题", "正文 \t \t", list);
    EXPECT_EQ(p.value("content").toString(), QStringLiteral("正文"));
    EXPECT_EQ(p.value("groupId").toString(), "group_9");
    EXPECT_EQ(p.value("creator").toString(), "1001");
    EXPECT_EQ(p.value("fileName1").toString(), "a.pdf");
    EXPECT_EQ(p.value("fileSize1").toInteger(), 1234);
    // The third file gets number 2, since only finished files are counted.
    EXPECT_EQ(p.value("fileName2").toString(), "c.txt");
    EXPECT_FALSE(p.contains("fileSize2")) << "a size only when known";
    EXPECT_FALSE(p.contains("fileName3"));
    EXPECT_FALSE(p.contains("id"));
    // Trailing spaces and tabs are cut, but the cut stops at a line break. QString::trimmed would
    // take the line break too, and leading space as well.
    EXPECT_EQ(updateParams("g", "1", "t", "行一\n  ", {}).value("content").toString(), QStringLiteral("行一\n"));
}

TEST(NoticePublishing, TheAnnouncementCarriesTheNoticeAndItsAppendix)
{
    Announcement a;
    a.groupId = "group_9";
    a.ownId = "1001";
    a.ownName = QStringLiteral("王晓明");
    a.title = QStringLiteral("放假");
    // The space at the end is deliberate: the request cuts it, while the announcement has to keep
    // it.
    a.text = QStringLiteral("周五放假 ");
    a.attachments = {attachment("a.pdf", nt::kStateSuccess, 10)};
    a.noticeId = 42;
    // The half second shows that the time is carried as a fraction and not rounded to whole
    // seconds.
    a.createTime = 1700000000.5;
    const QJsonObject c = announcementContent(a);
    EXPECT_EQ(c.value("type").toInt(), 6);
    EXPECT_EQ(c.value("notice_type").toInt(), 0);
    EXPECT_EQ(c.value("content").toString(), nt::kAnnouncement);
    EXPECT_DOUBLE_EQ(c.value("createtime").toDouble(), 1700000000.5);
    EXPECT_EQ(c.value("notice_id").toInteger(), 42);
    const QJsonObject notice = c.value("notice_content").toObject();
    EXPECT_EQ(notice.value("content").toString(), QStringLiteral("周五放假 ")) << "as typed";
    const QJsonObject first = notice.value("appendix").toArray().first().toObject();
    EXPECT_EQ(first.value("name").toString(), "a.pdf");
    EXPECT_EQ(first.value("size").toInteger(), 10);
    // The upload state is the composer's own matter and is not sent to the group.
    EXPECT_FALSE(first.contains("state"));
    a.attachments.clear();
    // With no attachments the key is left out altogether; an empty array would fail here.
    EXPECT_FALSE(announcementContent(a).value("notice_content").toObject().contains("appendix"));
}

// Makes records with consecutive ids: records(3, 101) gives 101, 102 and 103. Starting from 1, a
// record's row is its id less one, which the tests below count on.
QJsonArray records(int count, qint64 firstId = 1)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonObject{{"id", firstId + i}, {"title", QStringLiteral("n%1").arg(firstId + i)}, {"isTop", 0}});
    return out;
}

// nextPage both names the next page and marks it as asked for. It gives nothing more until
// applyPage or pageFailed reports on that page.
TEST(NoticeListing, PagesGoOnWhileTheLastOneWasFull)
{
    GroupNoticeList list;
    EXPECT_TRUE(list.setGroupId("group_9"));
    EXPECT_FALSE(list.nextPage()) << "nothing asked before the first page";
    list.applyPage(1, records(kPageSize));
    const auto second = list.nextPage();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 2);
    EXPECT_FALSE(list.nextPage()) << "one request at a time";
    list.pageFailed(2);
    EXPECT_EQ(list.nextPage().value_or(0), 2) << "a failed page is asked for again";
    // Three records are fewer than a full page, which is how the list knows that it has reached
    // the end.
    list.applyPage(2, records(3, 101));
    EXPECT_EQ(list.records().size(), kPageSize + 3);
    EXPECT_FALSE(list.nextPage()) << "a short page is the last";
    list.restart();
    list.applyPage(1, records(2));
    EXPECT_EQ(list.records().size(), 2) << "page 1 replaces the list";

    // The generation stays the same when the same group is set again and changes with another
    // group, so a value saved earlier tells whether the list has moved on since.
    const quint64 before = list.generation();
    EXPECT_FALSE(list.setGroupId("group_9"));
    EXPECT_EQ(list.generation(), before);
    EXPECT_TRUE(list.setGroupId("group_10"));
    EXPECT_NE(list.generation(), before);
    EXPECT_TRUE(list.records().isEmpty());
    EXPECT_EQ(list.curPage(), 1);
}

TEST(NoticeListing, TheNoticeAskedForOpensOnceAndAMissingOneIsSaid)
{
    GroupNoticeList list;
    list.setGroupId("group_9");
    // Id 3 is the third record, so row 2 is expected to open.
    list.setScrollToId(3);
    auto outcome = list.applyPage(1, records(5));
    EXPECT_EQ(outcome.openedRow, 2);
    EXPECT_FALSE(outcome.noticeMissing);
    // The record is marked open as well, so that a long or pinned notice is shown unfolded.
    EXPECT_EQ(list.records().at(2)->open, std::optional<bool>(true));
    EXPECT_FALSE(list.scrollToId()) << "used once";
    outcome = list.applyPage(1, records(5));
    EXPECT_EQ(outcome.openedRow, -1);
    EXPECT_FALSE(outcome.noticeMissing) << "a later page says nothing";

    // The ids run from 1 to 5 and the page is short, so 99 cannot turn up later and is reported
    // missing at once.
    list.setScrollToId(99);
    outcome = list.applyPage(1, records(5));
    EXPECT_TRUE(outcome.noticeMissing);
    // The miss has used up the wanted id, so it is set again for the empty page. The last call has
    // no wanted id and therefore reports nothing missing.
    list.setScrollToId(99);
    outcome = list.applyPage(1, {});
    EXPECT_TRUE(outcome.empty);
    EXPECT_TRUE(outcome.noticeMissing);
    EXPECT_FALSE(list.applyPage(1, {}).noticeMissing);
}

// A notice beyond the first page: the list asks for the pages after it until the notice is
// there, and only a last, short page without it says it is gone.
TEST(NoticeListing, TheNoticeAskedForOnALaterPageIsLookedForPageByPage)
{
    GroupNoticeList list;
    list.setGroupId("group_9");
    // The second record of the third page, whose first id is 2 * kPageSize + 1.
    const qint64 wanted = 2 * kPageSize + 2;
    list.setScrollToId(wanted);
    auto outcome = list.applyPage(1, records(kPageSize));
    EXPECT_FALSE(outcome.noticeMissing);
    // A full page without the notice leaves the question open: nothing is reported missing, and
    // the caller is told to fetch on.
    EXPECT_TRUE(outcome.loadNext);
    ASSERT_EQ(list.nextPage().value_or(0), 2);
    outcome = list.applyPage(2, records(kPageSize, kPageSize + 1));
    EXPECT_FALSE(outcome.noticeMissing);
    EXPECT_TRUE(outcome.loadNext);
    ASSERT_EQ(list.nextPage().value_or(0), 3);
    outcome = list.applyPage(3, records(5, 2 * kPageSize + 1));
    EXPECT_FALSE(outcome.noticeMissing);
    EXPECT_FALSE(outcome.loadNext);
    // The row counts from the start of the whole list, across all three pages, not within the page
    // just applied.
    EXPECT_EQ(outcome.openedRow, wanted - 1);
    EXPECT_EQ(list.records().at(outcome.openedRow)->open, std::optional<bool>(true));
    EXPECT_FALSE(list.scrollToId());

    // Looked for to the last page and not there.
    list.restart();
    // The id lies far beyond the kPageSize + 3 records loaded here, so the search has to run to
    // the end.
    list.setScrollToId(9999);
    outcome = list.applyPage(1, records(kPageSize));
    EXPECT_FALSE(outcome.noticeMissing);
    ASSERT_TRUE(outcome.loadNext);
    ASSERT_EQ(list.nextPage().value_or(0), 2);
    outcome = list.applyPage(2, records(3, kPageSize + 1));
    // Only the short second page settles it; the wanted id is then cleared so that the miss is
    // told once.
    EXPECT_TRUE(outcome.noticeMissing);
    EXPECT_FALSE(outcome.loadNext);
    EXPECT_FALSE(list.scrollToId());

    // Nothing asked for: a full page does not pull the next one by itself.
    list.restart();
    EXPECT_FALSE(list.applyPage(1, records(kPageSize)).loadNext);
}

TEST(NoticeListing, PinAndDeleteFillTheCommandOfTheRecord)
{
    GroupNoticeList list;
    list.setGroupId("group_9");
    list.applyPage(1, records(2));
    // This is a shared pointer of its own, so the record can still be read after applyDelete has
    // taken it out of the list.
    const NoticeRecordPtr first = list.records().first();
    // The records helper sets no group, and the command copies it from the record.
    first->groupId = "group_9";
    GroupNoticeList::applyPin(*first, true, QJsonValue("1700000000"));
    QVariantMap command = first->commandDictionary();
    EXPECT_EQ(first->isTop, 1);
    EXPECT_EQ(command.value("notice_type").toInt(), 2);
    EXPECT_EQ(command.value("msgContent").toString(), nt::kPinnedCommand);
    EXPECT_EQ(command.value("updatetime").toString(), "1700000000");
    EXPECT_EQ(command.value("groupId").toString(), "group_9");
    GroupNoticeList::applyPin(*first, false, QJsonValue("1700000001"));
    // Unpinning writes 0 here and ignores the time it was given, 1700000001.
    EXPECT_EQ(first->commandDictionary().value("updatetime").toInt(), 0);
    EXPECT_EQ(first->commandDictionary().value("msgContent").toString(), nt::kUnpinnedCommand);

    EXPECT_TRUE(list.applyDelete(first));
    EXPECT_EQ(list.records().size(), 1);
    command = first->commandDictionary();
    EXPECT_EQ(command.value("notice_type").toInt(), 1);
    EXPECT_EQ(command.value("msgContent").toString(), nt::kDeletedCommand);
    // The delete command is built afresh: the updatetime left by the pin commands must not remain
    // in it.
    EXPECT_FALSE(command.contains("updatetime"));
    EXPECT_FALSE(list.applyDelete(first)) << "a second answer finds it gone";
}

TEST(NoticeListing, EditingWorksOnACopyOfTheAttachments)
{
    NoticeAttachments shown{attachment("a.pdf", nt::kStateSuccess)};
    // The list holds shared pointers, so a plain copy would share the attachments, and the change
    // of state below would show in the original too.
    NoticeAttachments edited = copyAttachments(shown);
    edited.first()->state = nt::kStateFail;
    edited.removeFirst();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->state, nt::kStateSuccess);
}

} // namespace
} // namespace velune::test
