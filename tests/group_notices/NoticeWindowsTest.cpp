// The composer, its attachment rows and the notice rows, offscreen: limits and their short
// texts, the attachment button, upload states kept in the draft, publish guards, folding and
// the download question.

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "files/NoticeAttachmentTransfers.h"
#include "groups/notices/NoticeTexts.h"
#include "groups/notices/VLCreateGroupNoticeVC.h"
#include "groups/notices/VLGroupAttachmentProgressCellView.h"
#include "groups/notices/VLGroupNoticeCellView.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace velune::test {
namespace {

using namespace velune::notices;
namespace nt = noticetexts;

// The short text shown last; cleared by clearHud().
QString hud()
{
    // Queued main-thread work runs first, so a text that is put up by a queued task is already
    // there to read.
    drainMainQueue();
    return VLTextPopoverManager::instance().popText()->text();
}

void clearHud()
{
    // Drained before the clear, or a text still queued would land afterwards and be taken for the
    // answer to the next step.
    drainMainQueue();
    VLTextPopoverManager::instance().popText()->clear();
}

// Runs the real composer with its uploader replaced by a recorder, so nothing is sent. An upload
// stays pending until the test plays the back end: it takes the id recorded in uploads and passes
// it to finish().
class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // directory for its files.
        ASSERT_TRUE(dir.isValid());
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        composer.setUploader([this](const QString& path, const QString& id) { uploads << qMakePair(path, id); });
        composer.show();
    }
    // Makes a file of an exact length. resize() sets the length without writing content, which
    // keeps the files around the 20 MiB limit cheap. The checks are EXPECT because ASSERT returns
    // without a value, which a function returning QString does not allow.
    QString file(const QString& name, qint64 size = 10)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Answers one upload. The id goes back as "oldurl", and success is told only by the presence
    // of "url": with ok false the key is left out, and the composer marks the attachment failed.
    // Callers read the state straight afterwards without draining the queue, so they rely on the
    // observers having run when post() returns.
    static void finish(const QString& id, bool ok)
    {
        QVariantMap info{{"oldurl", id}};
        if (ok)
            info.insert("url", "http://127.0.0.2/MAC/IM/ATTACH/202612/" + id);
        NotificationCenter::defaultCenter().post(NoticeAttachmentTransfers::kUploadComplete, nullptr, info);
    }

    QTemporaryDir dir;
    VLCreateGroupNoticeVC composer;
    QList<QPair<QString, QString>> uploads;
};

TEST_F(ComposerTest, TitleAndTextAreCutAtTheirLimitsWithAShortText)
{
    // The popover manager is shared by the whole process, so a text left by an earlier test would
    // fail the isEmpty() check below.
    clearHud();
    // Sizes are counted in UTF-16 units; each of these characters takes one, so 30 and 800 are
    // exactly the limits. The 31 and 801 further down are the smallest lengths that get cut.
    composer.titleTF()->setText(QString(30, u'题'));
    composer.contentTV()->setPlainText(QString(800, u'文'));
    EXPECT_EQ(composer.titleTF()->text().size(), 30);
    EXPECT_TRUE(hud().isEmpty()) << "at the limits nothing is said";
    composer.contentTV()->clear();
    EXPECT_FALSE(composer.createBtn()->isEnabled()) << "no text";
    composer.titleTF()->setText(QString(31, u'题'));
    EXPECT_EQ(composer.titleTF()->text(), QString(30, u'题'));
    EXPECT_EQ(hud(), nt::kTitleTooLong);
    composer.contentTV()->setPlainText(QString(801, u'文'));
    EXPECT_EQ(composer.contentTV()->toPlainText().size(), 800);
    EXPECT_EQ(hud(), nt::kTextTooLong);
    // Both fields were cut, not emptied, so the notice can be created. Clearing either one alone
    // disables the button again.
    EXPECT_TRUE(composer.createBtn()->isEnabled());
    composer.titleTF()->clear();
    EXPECT_FALSE(composer.createBtn()->isEnabled());
}

TEST_F(ComposerTest, FiveAttachmentsAtMostAndRefusedFilesChangeNothing)
{
    composer.addAttachmentPath(file("empty.txt", 0));
    EXPECT_EQ(hud(), nt::kEmptyFile);
    composer.addAttachmentPath(dir.path());
    EXPECT_EQ(hud(), nt::kNoFolders);
    // One byte over the limit is the smallest size refused; the loop below gives its first file
    // exactly the limit, which is taken.
    composer.addAttachmentPath(file("big.bin", kMaxAttachmentBytes + 1));
    EXPECT_EQ(hud(), nt::kTooLarge);
    EXPECT_TRUE(composer.dataArray().isEmpty());
    EXPECT_TRUE(uploads.isEmpty());

    for (int i = 0; i < 5; ++i)
        composer.addAttachmentPath(file(QStringLiteral("f%1.txt").arg(i), i == 0 ? kMaxAttachmentBytes : 5));
    ASSERT_EQ(composer.dataArray().size(), 5);
    ASSERT_EQ(uploads.size(), 5);
    EXPECT_EQ(composer.dataArray().first()->size, kMaxAttachmentBytes) << "20 MiB exactly is taken";
    EXPECT_EQ(composer.dataArray().first()->state, nt::kStateNew);
    // Called directly, past the disabled button, to show that addAttachmentPath() itself keeps the
    // limit of five.
    composer.addAttachmentPath(file("sixth.txt"));
    EXPECT_EQ(composer.dataArray().size(), 5);
    // Answers are matched by id alone, so two uploads sharing one would be finished together. The
    // set is filled after the sixth file was refused, so an upload started for that file would
    // show up here as a sixth id.
    QSet<QString> ids;
    for (const auto& [path, id] : uploads)
        ids.insert(id);
    EXPECT_EQ(ids.size(), 5) << "every upload has its own id";
    EXPECT_FALSE(composer.attachmentBtn()->isEnabled());
    // Uploading rows have no delete button; a finished one does and removes its record.
    EXPECT_FALSE(composer.cellAt(0)->deleteBtn()->isVisibleTo(composer.cellAt(0)));
    finish(uploads.at(0).second, true);
    // isVisibleTo(row) asks whether the button would show if the row did, so the result does not
    // depend on what is on screen.
    ASSERT_TRUE(composer.cellAt(0)->deleteBtn()->isVisibleTo(composer.cellAt(0)));
    composer.cellAt(0)->deleteBtn()->click();
    EXPECT_EQ(composer.dataArray().size(), 4);
    EXPECT_TRUE(composer.attachmentBtn()->isEnabled());
}

TEST_F(ComposerTest, PublishingWaitsForEveryUploadAndAFailureStaysUntilRemoved)
{
    int published = 0;
    // The block stands for the publishing itself: it must run only once clickCreate() has passed
    // its guards, so the counter stays 0 while an upload is pending or failed.
    composer.setCreateBlock([&] { ++published; });
    composer.titleTF()->setText(QStringLiteral("标题"));
    composer.contentTV()->setPlainText(QStringLiteral("正文"));
    composer.addAttachmentPath(file("a.txt"));
    composer.addAttachmentPath(file("b.txt"));
    ASSERT_EQ(uploads.size(), 2);

    // Progress moves only its own row's bar.
    NotificationCenter::defaultCenter().post(NoticeAttachmentTransfers::kUploadProgress, nullptr,
                                             {{"oldurl", uploads.at(1).second}, {"percent", 0.5f}});
    EXPECT_FALSE(composer.cellAt(0)->progressIndicator()->isVisibleTo(composer.cellAt(0)));
    EXPECT_TRUE(composer.cellAt(1)->progressIndicator()->isVisibleTo(composer.cellAt(1)));
    // The bar counts in thousandths: 0.5 gives 500.
    EXPECT_EQ(composer.cellAt(1)->progressIndicator()->value(), 500);

    clearHud();
    composer.clickCreate();
    EXPECT_EQ(hud(), nt::kWaitUploads);
    finish(uploads.at(0).second, true);
    finish(uploads.at(1).second, false);
    EXPECT_EQ(composer.dataArray().at(0)->state, nt::kStateSuccess);
    EXPECT_TRUE(composer.dataArray().at(0)->url.startsWith("http://"));
    EXPECT_EQ(composer.dataArray().at(1)->state, nt::kStateFail);
    EXPECT_EQ(composer.cellAt(1)->stateImageName(), "commonIconWarning14");
    EXPECT_FALSE(composer.cellAt(1)->progressIndicator()->isVisibleTo(composer.cellAt(1)));
    // The same text is expected again, so the one from the first click must go, or the check would
    // pass without a new answer.
    clearHud();
    composer.clickCreate();
    EXPECT_EQ(hud(), nt::kWaitUploads);
    EXPECT_EQ(published, 0);

    // A late answer for a finished upload changes nothing.
    finish(uploads.at(0).second, false);
    EXPECT_EQ(composer.dataArray().at(0)->state, nt::kStateSuccess);

    // With the failed row gone only a finished upload is left, and the same click now publishes.
    composer.cellAt(1)->deleteBtn()->click();
    composer.clickCreate();
    EXPECT_EQ(published, 1);
    // The rows drawn again keep their states.
    EXPECT_EQ(composer.cellAt(0)->stateImageName(), "commonIconAttachment14");
    EXPECT_TRUE(composer.cellAt(0)->deleteBtn()->isVisibleTo(composer.cellAt(0)));
}

TEST_F(ComposerTest, AnEditedNoticeShowsItsFilesFinishedOnACopy)
{
    NoticeRecord r = NoticeRecord::fromReply({{"id", 5}, {"title", "旧标题"}, {"content", "旧正文"}, {"fileName1", "a.pdf"},
                                             {"fileUrl1", "http://x/a"}, {"fileName2", "b.pdf"}, {"fileUrl2", "http://x/b"}});
    // The attachments come from a stored notice, so they count as finished with no upload answer:
    // their rows can be deleted at once, and two of five leave the attachment button enabled.
    composer.fill(r.title, r.content, r.list);
    EXPECT_TRUE(composer.createBtn()->isEnabled());
    EXPECT_TRUE(composer.attachmentBtn()->isEnabled());
    ASSERT_EQ(composer.tableView()->count(), 2);
    EXPECT_TRUE(composer.cellAt(0)->deleteBtn()->isVisibleTo(composer.cellAt(0)));
    composer.cellAt(0)->deleteBtn()->click();
    EXPECT_EQ(r.list.size(), 2) << "the list's record keeps its attachments";
    EXPECT_TRUE(composer.hasDraft());
    composer.clearDraft();
    EXPECT_FALSE(composer.hasDraft());
}

// Builds a fresh notice per call. isTop 1 means pinned; open is false for folded, true for
// unfolded and empty when the notice has no fold state; showOpen says whether a fold button is
// offered. Rows keep the shared pointer, so a test sees what a row writes into the record.
NoticeRecordPtr record(qint64 isTop, std::optional<bool> open, bool showOpen, int files = 0)
{
    auto r = std::make_shared<NoticeRecord>();
    r->id = 3;
    r->groupId = "group_9";
    r->title = QStringLiteral("标题");
    r->content = QStringLiteral("正文");
    r->creator = "777777"; // nobody known
    r->addtime = 0;
    r->isTop = isTop;
    r->open = open;
    r->showOpen = showOpen;
    for (int i = 0; i < files; ++i) {
        auto a = std::make_shared<NoticeAttachment>();
        a->name = QStringLiteral("f%1.txt").arg(i);
        a->url = QStringLiteral("http://x/%1").arg(i);
        a->state = nt::kStateSuccess;
        r->list << a;
    }
    return r;
}

TEST(NoticeRow, FoldStatesShowWhatTheRecordSays)
{
    VLGroupNoticeCellView cell;
    cell.resize(500, 231);
    cell.show();
    cell.setContentDic(record(1, false, true));
    EXPECT_FALSE(cell.bottomView()->isVisibleTo(&cell)) << "a folded pinned notice is its title line";
    EXPECT_TRUE(cell.topOpenBtn()->isVisibleTo(&cell));
    EXPECT_EQ(cell.topOpenBtn()->text(), nt::kUnfold);
    EXPECT_TRUE(cell.topTF()->isVisibleTo(&cell));
    EXPECT_EQ(cell.topBtn()->text(), nt::kUnpin);
    EXPECT_EQ(cell.tableHeight(), 0);

    int reloads = 0;
    // Not pinned, a folded notice keeps its lower part and is unfolded by openBtn; the pinned one
    // above uses topOpenBtn.
    const NoticeRecordPtr long_ = record(0, false, true, 2);
    cell.setContentDic(long_);
    cell.setOpenBlock([&] { ++reloads; });
    EXPECT_TRUE(cell.bottomView()->isVisibleTo(&cell));
    EXPECT_FALSE(cell.topTF()->isVisibleTo(&cell));
    EXPECT_EQ(cell.openBtn()->text(), nt::kUnfold);
    EXPECT_EQ(cell.topBtn()->text(), nt::kPin);
    // Two attachments take 56 and none take 0, so 28 for each.
    EXPECT_EQ(cell.tableHeight(), 56);
    cell.openBtn()->click();
    EXPECT_EQ(long_->open, std::optional<bool>(true));
    EXPECT_EQ(reloads, 1);
    // The click wrote the new state into the record and called the block; the test then does the
    // list's part and hands the same record back to be drawn.
    cell.setContentDic(long_);
    EXPECT_EQ(cell.openBtn()->text(), nt::kFold);
    EXPECT_FALSE(cell.topOpenBtn()->isVisibleTo(&cell));

    cell.setContentDic(record(0, std::nullopt, false));
    EXPECT_FALSE(cell.openBtn()->isVisibleTo(&cell));
    EXPECT_FALSE(cell.editBtn()->isVisibleTo(&cell)) << "manager buttons only when the list says so";
    cell.setManagerButtonsShown(true);
    EXPECT_TRUE(cell.editBtn()->isVisibleTo(&cell));
}

TEST(NoticeRow, AnUnknownAuthorShowsTheTimeAndTheDownloadIsAsked)
{
    VLGroupNoticeCellView cell;
    cell.setContentDic(record(0, std::nullopt, false, 1));
    // Worked out rather than written down, since the local time of second 0 depends on the
    // machine's time zone.
    const QString time = QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(VLGroupNoticeCellView::timeText(0), time);
    // The name of an unknown author is empty, so the line begins with the space that would follow
    // it.
    EXPECT_EQ(cell.userNameTF()->text(), QStringLiteral(" 发表于 ") + time);

    QStringList asked;
    // Captured by reference, so changing it later changes the next answer. The second button is
    // the cancel button, as the order of the recorded buttons shows.
    int answer = Alerts::kFirstButton + 1;
    Alerts::instance().setAnswerer([&](const AlertRequest& r) {
        asked << r.title << r.text << r.buttons;
        return answer;
    });
    QStringList downloads;
    cell.setDownloader([&](const QString& url, const QString& name) { downloads << url + u'|' + name; });
    cell.attachmentPicked(0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("确定要下载'f0.txt'？"), nt::kDownloadInfo, nt::kDownloadButton, nt::kCancelButton}));
    EXPECT_TRUE(downloads.isEmpty()) << "cancelled";
    answer = Alerts::kFirstButton;
    cell.attachmentPicked(0);
    cell.attachmentPicked(7); // outside the list
    EXPECT_EQ(downloads, QStringList{QStringLiteral("http://x/0|f0.txt")});
    // The answerer refers to locals of this test while Alerts outlives it, so it has to be dropped
    // before they go.
    Alerts::instance().setAnswerer({});
}

// Titles, file names and author names come from other members and the back end: a row shows
// them as they were written, never as markup.
TEST(NoticeRow, PeerTextIsShownAsWrittenNotAsMarkup)
{
    const QString markup = QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
    auto author = MTUserEntity::create();
    author->setID(QStringLiteral("777777"));
    author->setRealName(QStringLiteral("<h1>y</h1>"));
    // The record's creator is this same id, so the row now finds a name to show, and that name is
    // markup too.
    VLUserModule::shareInstance().addMaintainOriginEntities({author});
    NoticeRecordPtr r = record(0, true, false, 1);
    r->title = markup;
    r->list.first()->name = markup;

    VLGroupNoticeCellView cell;
    cell.setContentDic(r);
    VLGroupAttachmentProgressCellView progress;
    progress.setContentDic(r->list.first());
    const auto rows = cell.findChildren<VLGroupAttachmentCellView*>();
    ASSERT_EQ(rows.size(), 1);
    const QList<QPair<const char*, QLabel*>> labels{{"title", cell.titleTF()},
                                                   {"author", cell.userNameTF()},
                                                   {"attachment", rows.first()->titleTF()},
                                                   {"composer attachment", progress.titleTF()}};
    for (const auto& [what, label] : labels) {
        // The format is the check that counts: QLabel::text() returns the string as it was set,
        // even when the label would render it as rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << what;
        EXPECT_TRUE(label->text().contains(markup) || label->text().contains(author->realName())) << what;
    }
    // The user store is shared, and other row tests need 777777 to be unknown.
    VLUserModule::shareInstance().clearAllUser();
}

} // namespace
} // namespace velune::test
