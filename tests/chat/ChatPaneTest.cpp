/*
 * Drives a whole chat pane by key clicks and hooks and checks what arrives in the fakes: messages
 * at the hub, files at the file hooks, alerts, and windows told to close. Text goes from the
 * composer to the hub and waits in the tasking list until the hub answers, which settles it or
 * moves it to the failed list; a text that is too long leaves as a PDF instead. Cases set up their
 * groups, hooks and peer before they open the session, and open it again where a change has to
 * show. The page's reload counter tells whether a trim or a forced reload took place.
 */
#include "ChatPaneFixture.h"

#include "chat/pane/ChatShellPanes.h"
#include "chat/pdf/PDFViewContext.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "support/ControlChecks.h"
#include "ui/AvatarViews.h"
#include "ui/ImageResources.h"

#include <QFile>
#include <QRegularExpression>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>

namespace chat_pane_test {

using namespace velune;
using namespace velune::test;

namespace {

// The 3 behind the name comes from the three user ids addGroup sets. The session name stays
// without it, so the count belongs to the shown title alone.
TEST_F(ChatPaneTest, AGroupShowsItsNameMemberCountAndGroupToolbar)
{
    addGroup(QStringLiteral("30002"), QStringLiteral("客户端攻坚组"));
    auto& p = open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2));
    EXPECT_EQ(p.chattingHeadViewController()->nametextField()->text(), QStringLiteral("客户端攻坚组(3)"));
    EXPECT_EQ(p.chattingHeadViewController()->sessionName(), QStringLiteral("客户端攻坚组"));
    EXPECT_FALSE(visible(QStringLiteral("shakewindowButton")));
    EXPECT_FALSE(visible(QStringLiteral("remoteControlButton")));
    EXPECT_FALSE(visible(QStringLiteral("conferenceRoomButton")));
    EXPECT_TRUE(visible(QStringLiteral("imageButton")));
    // Nothing opens notices or group files yet: their buttons stay hidden until something does.
    EXPECT_TRUE(p.chattingHeadViewController()->noticeBtn()->isHidden());
    EXPECT_TRUE(p.chattingHeadViewController()->groupFileBtn()->isHidden());
    EXPECT_EQ(p.chattingHeadViewController()->addParticipantType(), 1);

    // The answer of this hook decides about the notice and file buttons, so the session is opened
    // again under it; the first pane is gone from then on and the checks go through q.
    ChatServices::hooks().toolbarFeature = [](const QString&) { return true; };
    auto& q = open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2));
    EXPECT_FALSE(q.chattingHeadViewController()->noticeBtn()->isHidden());
    EXPECT_FALSE(q.chattingHeadViewController()->groupFileBtn()->isHidden());
}

// With the feature hook answering yes, a group shows the add, notice and file buttons, which makes
// 3, and a single chat shows just the add button, which makes 1.
TEST_F(ChatPaneTest, EveryHeadBarButtonShowsAnIconAndSaysWhatItDoes)
{
    ChatServices::hooks().toolbarFeature = [](const QString&) { return true; };
    ChatServices::hooks().showChatInfoPanel = [](QWidget*, const MTSessionEntityPtr&) {};
    addGroup(QStringLiteral("30002"), QStringLiteral("客户端攻坚组"));
    struct Case {
        const char* what;
        // The opening is kept as a callable and run inside the loop, because a second open
        // replaces the fixture's pane and would leave a head bar taken earlier dangling.
        std::function<GKChattingViewController&()> open;
        int buttons;
    };
    const Case cases[] = {
        {"group", [&]() -> GKChattingViewController& { return open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2)); }, 3},
        {"single", [&]() -> GKChattingViewController& { return openSingle(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GKChattingHeadViewController* head = c.open().chattingHeadViewController();
        int shown = 0;
        for (QPushButton* button : {head->addParticipantButton(), head->noticeBtn(), head->groupFileBtn()}) {
            if (button->isHidden())
                continue;
            // Hidden buttons are skipped without a check, so the count compared at the end is what
            // catches a button that went missing or one too many.
            ++shown;
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_TRUE(iconDraws(button->icon()));
            EXPECT_TRUE(readableTip(button->toolTip())) << button->toolTip().toStdString();
        }
        EXPECT_EQ(shown, c.buttons);
    }
}

// Two letters are typed before Tab, so a tab that landed in the text would show up as a third
// character.
TEST_F(ChatPaneTest, TabLeavesTheComposerAndTypesNothing)
{
    auto& p = openSingle();
    p.window()->show();
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the composer asks for it.
    QApplication::setActiveWindow(p.window());
    GKChattingInputView* input = p.inputView();
    input->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(input, QStringLiteral("ab"));
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("ab"));
    EXPECT_TRUE(input->tabChangesFocus());
}

// The colour of the page's class colorN, from its style sheet.
QColor pageColour(int type)
{
    // A sheet that cannot be opened and a sheet without the rule both give an invalid colour, so
    // the caller has to test isValid before it compares.
    QFile css(QString::fromUtf8(VELUNE_PAGE_CSS));
    if (!css.open(QIODevice::ReadOnly))
        return {};
    // The rule has to stand on one line with exactly these blanks and six hex digits. For type 3
    // it finds ".color3 { background: #aabbcc; }" and passes over .color31, because a blank must
    // follow the number.
    const QRegularExpression rule(QStringLiteral("\\.color%1 \\{ background: (#[0-9a-fA-F]{6}); \\}").arg(type));
    const QRegularExpressionMatch m = rule.match(QString::fromUtf8(css.readAll()));
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

// The type and the initial are worked out once per pinyin, and the session row, the head bar, the
// member tile and the page's bubble all have to agree with them. A view that chose its colour from
// other input would differ in at least one of the checks.
TEST_F(ChatPaneTest, OnePersonWithoutAPhotoHasOneAvatarInEveryView)
{
    // The name stays the same through the rounds and the pinyin alone changes, from blank to two
    // different spellings. A view that ignores the pinyin, or handles a blank one in its own way,
    // can be told apart like this.
    for (const char* pinyin : {"", "wang\txiao\tming", "li\tjing"}) {
        SCOPED_TRACE(pinyin);
        peer->setSimpPy(QString::fromUtf8(pinyin));
        const int type = UtilTools::getprofileTypeWithName(peer->realName(), peer->simpPy());
        const QString image = QStringLiteral("CommonDefaultAvatorColor%1").arg(type);
        const QString initial = StringAddition::profileName(peer->realName());

        VLDefaultAvatorImageView row; // the session list and the contacts' rows
        row.setSession(*MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1));
        EXPECT_EQ(row.shownName(), image) << "session row";
        EXPECT_EQ(row.defaultNameLabel()->text(), initial);

        auto& p = openSingle();
        // The head bar hands out a general icon view, so the cast is checked before the initials
        // are read from it.
        auto* head = dynamic_cast<VLDefaultAvatorImageView*>(p.chattingHeadViewController()->iconImage());
        ASSERT_TRUE(head) << "the head bar draws initials";
        EXPECT_EQ(head->shownName(), image) << "head bar";
        EXPECT_EQ(head->defaultNameLabel()->text(), initial);

        RemoteImageButton tile; // the member tiles and the cards
        tile.profileImageWithUser(*peer, QStringLiteral("commonIconHead44"));
        EXPECT_EQ(tile.shownName(), image) << "member tile";
        EXPECT_EQ(tile.text(), initial);

        // The chat page's bubbles: the same type, and its colour is the colour image's.
        const QJsonObject bubble = peer->toJsonByIsRobotMessage(false, nullptr);
        EXPECT_EQ(bubble.value(QStringLiteral("avatarBgColor")).toInt(), type) << "bubble";
        EXPECT_EQ(bubble.value(QStringLiteral("avatarName")).toString(), initial);
        const QImage colour = applicationImageNamed(image);
        ASSERT_FALSE(colour.isNull());
        // The sample is taken in the middle of the width and a quarter of the way down; in an
        // image of 40 by 40 that is the pixel at 20, 10.
        const QColor drawn = colour.pixelColor(colour.width() / 2, colour.height() / 4);
        const QColor page = pageColour(type);
        ASSERT_TRUE(page.isValid()) << "no .color" << type << " in the page";
        // The differences of the three channels are added up, so 4 in each makes 12 and still
        // passes, while 5, 5 and 3 make 13 and fail. The small margin lets the image and the style
        // sheet differ slightly in rounding.
        EXPECT_LE(std::abs(page.red() - drawn.red()) + std::abs(page.green() - drawn.green()) + std::abs(page.blue() - drawn.blue()), 12)
            << page.name().toStdString() << " on the page, " << drawn.name().toStdString() << " in the lists";
    }
}

TEST_F(ChatPaneTest, ASingleChatShowsShakeAndAssistanceUnlessThePeerIsOfType1)
{
    // Every feature present: the session rule alone decides.
    ChatServices::hooks().toolbarFeature = [](const QString&) { return true; };
    ChatServices::hooks().showChatInfoPanel = [](QWidget*, const MTSessionEntityPtr&) {};
    auto& p = openSingle();
    EXPECT_EQ(p.chattingHeadViewController()->nametextField()->text(), QStringLiteral("王晓明"));
    EXPECT_TRUE(visible(QStringLiteral("shakewindowButton")));
    EXPECT_TRUE(visible(QStringLiteral("remoteControlButton")));
    EXPECT_FALSE(visible(QStringLiteral("conferenceRoomButton")));
    EXPECT_TRUE(p.chattingHeadViewController()->noticeBtn()->isHidden());
    EXPECT_FALSE(p.chattingHeadViewController()->addParticipantButton()->isHidden());

    // The peer is the entity the session's rules look at, so the type is changed on it and the
    // chat opened again. All features are still present, and what disappears now does so because
    // of the type.
    peer->setCType(1);
    auto& q = openSingle();
    EXPECT_FALSE(visible(QStringLiteral("shakewindowButton")));
    EXPECT_FALSE(visible(QStringLiteral("remoteControlButton")));
    EXPECT_TRUE(q.chattingHeadViewController()->addParticipantButton()->isHidden());
}

TEST_F(ChatPaneTest, AGroupTheServerDoesNotReturnIsShownAsLeftButANetworkErrorChangesNothing)
{
    // An empty list is a real answer that does not contain the group, while no value at all stands
    // for a request that failed. The hook reads this variable by reference, so assigning to it
    // later changes the next reply.
    std::optional<QList<MTGroupEntityPtr>> answer = QList<MTGroupEntityPtr>{};
    int closed = 0;
    // The completion runs before the hook returns, so the pane learns the answer while it is still
    // opening.
    ChatServices::hooks().fetchGroupsFromRemote = [&](const QStringList&, auto completion) { completion(answer); };
    ChatServices::hooks().closeFileOrNoticeWindow = [&] { ++closed; };
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("30009"), 2);
    session->setName(QStringLiteral("旧群"));
    auto& p = open(session);
    EXPECT_EQ(p.chattingHeadViewController()->nametextField()->text(), QStringLiteral("旧群(已退出)"));
    EXPECT_TRUE(p.chattingHeadViewController()->addParticipantButton()->isHidden());
    EXPECT_GE(closed, 1);
    // Leaving may close the window more than once, so the count is taken here and the second half
    // asks that it does not grow further.
    const int closedBefore = closed;
    // Left groups may not be written to.
    type(QStringLiteral("hi"));
    QTest::keyClick(&input(), Qt::Key_Return);
    // The size is asserted before the first alert is read, because an index into an empty list
    // would end the whole test run.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].text, ChatTexts::notInGroup);
    EXPECT_TRUE(hub.sent.isEmpty());

    answer = std::nullopt;
    // A second session is used for the network error, so the state of the group already shown as
    // left cannot influence the result.
    auto other = MTSessionEntity::initWithOriginID(QStringLiteral("30010"), 2);
    other->setName(QStringLiteral("网络断了"));
    auto& q = open(other);
    EXPECT_FALSE(q.chattingHeadViewController()->nametextField()->text().contains(ChatTexts::leftSuffix));
    EXPECT_EQ(closed, closedBefore);
}

TEST_F(ChatPaneTest, ReturnSendsTextWithEmotionsAndPastedPictures)
{
    // The pasted picture's file is named after the server time. With the time fixed at
    // 1700000000555 the name must be screenCapture_1700000000555.png, which the test can build for
    // itself.
    UtilTools::setServerTimeMillisecondSource([] { return 1700000000555.0; });
    auto& p = openSingle();
    type(QStringLiteral("hi"));
    p.inputView()->insertAttachment(emotion(QStringLiteral("[微笑]")));
    QImage shot(300, 200, QImage::Format_RGB32);
    shot.fill(Qt::green);
    QMimeData clip;
    clip.setImageData(shot);
    p.inputView()->customOtherPaste(clip);
    QTest::keyClick(&input(), Qt::Key_Return);

    ASSERT_EQ(hub.sent.size(), 1);
    const QString saved = QDir(GKPathHelp::imageCachePath()).filePath(QStringLiteral("screenCapture_1700000000555.png"));
    // The text carries the typed letters, then the emotion's token, then the marker with the
    // picture's path. The file list holds the picture alone, so an emotion does not count as a
    // file.
    EXPECT_EQ(hub.sent[0].content.text, QStringLiteral("hi[微笑]") + UtilTools::composeImageMarker(saved));
    EXPECT_EQ(hub.sent[0].content.filePaths, QStringList{saved});
    EXPECT_EQ(hub.sent[0].sessionId, QStringLiteral("1001"));
    EXPECT_TRUE(input().document()->isEmpty());
    // The message is already on the page, in the tasking list and in the input history before the
    // hub has answered, so the user sees it at once.
    EXPECT_EQ(p.taskingMsgs().size(), 1);
    EXPECT_EQ(page().showMessagesCount(), 1);
    ASSERT_EQ(hub.history.value(QStringLiteral("1001")).size(), 1);

    // The answer carries the id 901: the message leaves the tasking list, the session's last id
    // moves to 901, and the message on the page changes its send state.
    hub.answer(true, 901);
    EXPECT_TRUE(p.taskingMsgs().isEmpty());
    EXPECT_EQ(p.session()->lastMsgID(), 901);
    EXPECT_EQ(page().showMessages().first()->sendState(), 1u);
}

// With the setting 0 a plain Return or keypad Enter sends, and Shift, Ctrl or Alt break the line.
// With 1 it takes Ctrl to send, with or without Shift, and a plain Return breaks the line.
TEST_F(ChatPaneTest, TheKeyMatrixDecidesBetweenSendingAndBreakingTheLine)
{
    struct Case {
        int sendKey;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool sends;
        const char* what;
    };
    const Case cases[] = {
        {0, Qt::Key_Return, Qt::NoModifier, true, "Return"},
        {0, Qt::Key_Enter, Qt::KeypadModifier, true, "keypad Enter"},
        {0, Qt::Key_Return, Qt::ShiftModifier, false, "Shift+Return"},
        {0, Qt::Key_Return, Qt::ControlModifier, false, "Ctrl+Return"},
        {0, Qt::Key_Return, Qt::AltModifier, false, "Alt+Return"},
        {1, Qt::Key_Return, Qt::NoModifier, false, "Return with Ctrl-sends"},
        {1, Qt::Key_Return, Qt::ControlModifier, true, "Ctrl+Return with Ctrl-sends"},
        {1, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true, "Shift+Ctrl+Return with Ctrl-sends"},
    };
    auto& p = openSingle();
    for (const auto& c : cases) {
        // The setting, the text and the list of sent messages are renewed for each row, so the
        // count of 1 or 0 belongs to that row's key alone.
        msgSendKey = c.sendKey;
        input().clear();
        hub.sent.clear();
        type(QStringLiteral("ab"));
        QTest::keyClick(&input(), c.key, c.mods);
        EXPECT_EQ(hub.sent.size(), c.sends ? 1 : 0) << c.what;
        if (!c.sends) {
            // The raw text keeps the line separator apart from a new paragraph, while the plain
            // text would show both as a newline. The break has to stay inside the paragraph.
            EXPECT_EQ(input().document()->toRawText(), QStringLiteral("ab") + QChar(QChar::LineSeparator)) << c.what;
        }
    }
    // While the member picker shows, Return sends nothing and arrows stay put.
    msgSendKey = 0;
    QWidget picker;
    picker.show();
    p.setGroupAtWindow(&picker);
    input().clear();
    type(QStringLiteral("xy"));
    hub.sent.clear();
    QTest::keyClick(&input(), Qt::Key_Return);
    QTest::keyClick(&input(), Qt::Key_Left);
    EXPECT_TRUE(hub.sent.isEmpty());
    // The cursor stands at 2 after "xy", and an arrow that reached the input would have moved it
    // to 1.
    EXPECT_EQ(input().textCursor().position(), 2);
}

// The call is tried with a hidden list, with a widget that is no chat pane, with null, and at last
// with the right pane while the list shows. Just the last one may change anything.
TEST_F(ChatPaneTest, TheShellClosesAShownMentionListOfAChatPaneOnly)
{
    auto& p = openSingle();
    ChatShellPanes panes;
    QWidget picker;
    p.setGroupAtWindow(&picker);
    panes.closeMentionPicker(&p); // hidden: stays as it is
    EXPECT_FALSE(picker.isVisible());
    picker.show();
    panes.closeMentionPicker(&picker); // not a chat pane
    panes.closeMentionPicker(nullptr);
    EXPECT_TRUE(picker.isVisible());
    panes.closeMentionPicker(&p);
    EXPECT_FALSE(picker.isVisible());
}

// Three blanks and a line break count as nothing to send, yet they stay in the input, so a refused
// Return must not clear it. The second Return tries a document that is really empty.
TEST_F(ChatPaneTest, BlankInputSendsNothingAndKeepsItsText)
{
    openSingle();
    type(QStringLiteral("   "));
    input().insertLineBreak();
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(hub.sent.isEmpty());
    EXPECT_EQ(input().document()->toRawText(), QStringLiteral("   ") + QChar(QChar::LineSeparator));
    QTest::keyClick(&input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&input(), Qt::Key_Delete);
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(hub.sent.isEmpty());
}

// The limit counts a character and a picture as one unit each: 1491 and 9 make 1500 and still go
// out as a message. The second half sends 1501 characters, one above the limit. Nine pictures also
// stay below the ten that would call for a PDF by themselves.
TEST_F(ChatPaneTest, FifteenHundredUnitsSendAsTextAndOneMoreGoesOutAsAPdf)
{
    const QString picture = writeImage(QStringLiteral("p.png"), 20, 20);
    auto& p = openSingle();
    // 1491 characters and 9 pictures: exactly 1500 units.
    input().setPlainText(QString(1491, u'字'));
    // Setting the text leaves the cursor at the start, so it is moved to the end and the pictures
    // follow the characters.
    QTextCursor end(input().document());
    end.movePosition(QTextCursor::End);
    input().setTextCursor(end);
    for (int i = 0; i < 9; ++i)
        input().setImageWithPath(picture);
    ASSERT_EQ(p.inputLength(), 1500);
    QTest::keyClick(&input(), Qt::Key_Return);
    ASSERT_EQ(hub.sent.size(), 1);
    EXPECT_TRUE(alerts.isEmpty());
    // The same picture was put in nine times, but its path is listed once.
    EXPECT_EQ(hub.sent[0].content.filePaths, QStringList{picture});

    input().setPlainText(QString(1501, u'字'));
    QTest::keyClick(&input(), Qt::Key_Return);
    // The count stays at the 1 of the first send, so the long text has gone to the file hook and
    // not to the hub as well.
    EXPECT_EQ(hub.sent.size(), 1) << "no text message";
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].text, ChatTexts::tooLongAsPdf);
    ASSERT_EQ(sentFiles.size(), 1);
    const QFileInfo pdf(sentFiles[0].first);
    EXPECT_EQ(pdf.fileName(), ChatTexts::longMessagePdfName);
    EXPECT_TRUE(pdf.exists());
    EXPECT_NE(pdf.absolutePath(), QDir(QDir::tempPath()).absolutePath()) << "a folder of its own";
    // The long text lies in this folder as a readable file, so the folder must grant other users
    // no right to read, write or enter it.
    EXPECT_EQ(QFileInfo(pdf.absolutePath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);
    EXPECT_EQ(sentFiles[0].second, QStringLiteral("1001"));
    EXPECT_TRUE(input().document()->isEmpty());
    EXPECT_EQ(hub.history.value(QStringLiteral("1001")).size(), 1) << "the PDF road leaves the history alone";
}

// The PDF's folder goes once the file has been copied away; a copy that fails keeps the PDF
// (the message's only copy, for a re-send) and puts the text back into the emptied input.
TEST_F(ChatPaneTest, ALongTextsPdfFolderGoesOnceTheFileHasBeenCopiedAwayAndAFailedCopyKeepsTheText)
{
    openSingle();
    const QString text = QString(1501, u'字');
    // The rows go through the three ends. A file taken and copied loses its folder and leaves the
    // input empty; taken but not copied, the file stays and the text returns; not taken at all,
    // the file goes and the text returns.
    const struct {
        bool taken;
        bool copied;
        bool folderStays;
        bool textBack;
    } rows[] = {{true, true, false, false}, {true, false, true, true}, {false, false, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.taken << row.copied);
        QString sentPath;
        std::function<void(bool)> sourceDone;
        // The hook keeps the completion instead of calling it, so the test decides when the copy
        // ends and can look at the folder before that. It writes into this round's variables, and
        // the next round puts a new hook in its place.
        ChatServices::hooks().sendOwnFileWithPath = [&](const QString& path, const QString&,
                                                        std::function<void(bool)> done) {
            sentPath = path;
            sourceDone = std::move(done);
            return row.taken;
        };
        input().setPlainText(text);
        QTest::keyClick(&input(), Qt::Key_Return);
        ASSERT_FALSE(sentPath.isEmpty());
        const QString folder = QFileInfo(sentPath).absolutePath();
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("velune-pdf-")));
        if (row.taken) {
            // The copy still reads the file: the folder stays until it is done.
            EXPECT_TRUE(QFileInfo::exists(sentPath));
            EXPECT_TRUE(input().document()->isEmpty());
            ASSERT_TRUE(sourceDone);
            sourceDone(row.copied);
        }
        // The outcome is checked after the queue has run, so that work the completion posted to
        // the GUI thread has been done too.
        test::drainMainQueue();
        EXPECT_EQ(QFileInfo::exists(sentPath), row.folderStays) << folder.toStdString();
        EXPECT_EQ(input().toPlainText(), row.textBack ? text : QString());
        input().clear();
        // The row with the failed copy leaves its folder behind on purpose, so the test removes
        // it; for the other rows there is nothing left to remove.
        QDir(folder).removeRecursively();
    }
}

TEST_F(ChatPaneTest, ALongTextStaysInTheInputWhenItsPdfCannotBeSent)
{
    openSingle();
    ChatServices::hooks().sendFileWithPath = [this](const QString& path, const QString& sessionId) {
        // The attempt is noted before it is refused, so the single entry proves that the PDF did
        // reach the hook and that the text stayed because of the refusal.
        sentFiles << qMakePair(path, sessionId);
        return false;
    };
    input().setPlainText(QString(1501, u'字'));
    QTest::keyClick(&input(), Qt::Key_Return);
    ASSERT_EQ(sentFiles.size(), 1);
    EXPECT_EQ(input().toPlainText(), QString(1501, u'字')) << "a confirmed long text is never lost";
}

// Three letters and ten pictures are 13 units, far below the limit for text, so it is the number
// of attachments that asks for the PDF.
TEST_F(ChatPaneTest, TenAttachmentsGoOutAsAPdfAndCancelKeepsTheInput)
{
    const QString picture = writeImage(QStringLiteral("p.png"), 20, 20);
    openSingle();
    type(QStringLiteral("ten"));
    for (int i = 0; i < 10; ++i)
        input().setImageWithPath(picture);
    // The second button cancels: nothing may leave, and all 13 units must still be in the input
    // for the next try, which answers with the first button.
    alertAnswer = Alerts::kFirstButton + 1;
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(hub.sent.isEmpty());
    EXPECT_TRUE(sentFiles.isEmpty());
    EXPECT_EQ(InputAttachments::length(*input().document()), 13);

    alertAnswer = Alerts::kFirstButton;
    QTest::keyClick(&input(), Qt::Key_Return);
    ASSERT_EQ(sentFiles.size(), 1);
    // No page ranges are expected here, which is how the test tells that the sent content has left
    // the input.
    EXPECT_FALSE(PDFViewContext::pageRanges(*input().document()).size());
    EXPECT_TRUE(hub.sent.isEmpty());
}

TEST_F(ChatPaneTest, AFailedMessageStaysThroughPageReloads)
{
    auto& p = openSingle();
    type(QStringLiteral("lost?"));
    QTest::keyClick(&input(), Qt::Key_Return);
    hub.answer(false);
    ASSERT_EQ(p.sendFailMsgs().size(), 1);
    // The counter is noted after the failure, so the checks below see just the reloads that the
    // trim and the forced reload cause.
    const int reloads = page().reloadCount();
    // The idle trim of the pane cache does not reload a pane with a failed message.
    EXPECT_FALSE(p.canRefreshWeb());
    // A limit of 0 would let a trim happen at any number of messages, so it is the failed message
    // that holds the reload back.
    p.updateChattingWithMsgCount(0);
    EXPECT_EQ(page().reloadCount(), reloads);
    // A forced reload keeps it on the page for a resend.
    p.p_updateWebViewByIsRelogin(true);
    EXPECT_EQ(page().reloadCount(), reloads + 1);
    ASSERT_EQ(page().showMessagesCount(), 1);
    EXPECT_EQ(page().showMessages().first()->messageContent(), QStringLiteral("lost?"));
    EXPECT_EQ(p.sendFailMsgs().size(), 1);
}

// Fifty messages are put on the page and one is typed, which makes 51. A trim at 50 waits while
// the typed one is in flight; once it is answered, 52 is more than the page shows and 51 is
// reached, so the reload comes at the limit itself.
TEST_F(ChatPaneTest, InFlightMessagesBlockTheTrimAndAreOnlyKeptOnline)
{
    auto& p = openSingle();
    for (int i = 0; i < 50; ++i)
        page().p_addMessagesOnWebView({MTMessageEntity::initWithServerMessageIDType(i + 1, 1, 0, 0, "1001", "1001", "7", "m", 1)}, false);
    type(QStringLiteral("x"));
    QTest::keyClick(&input(), Qt::Key_Return);
    const int reloads = page().reloadCount();
    p.updateChattingWithMsgCount(50);
    EXPECT_EQ(page().reloadCount(), reloads) << "in flight";
    hub.answer(true);
    p.updateChattingWithMsgCount(52);
    EXPECT_EQ(page().reloadCount(), reloads) << "51 shown";
    p.updateChattingWithMsgCount(51);
    EXPECT_EQ(page().reloadCount(), reloads + 1);

    // A message added while the client is offline is not kept as one in flight, so the tasking
    // list stays empty and cannot block a later trim.
    GKClientState::shareInstance().setUserState(GKClientState::UserOffline);
    p.addTaskingMsg(std::make_shared<MTMessageEntity>());
    EXPECT_TRUE(p.taskingMsgs().isEmpty());
}

TEST_F(ChatPaneTest, BlockedGroupsAndInlineFilesAreRefused)
{
    auto group = addGroup(QStringLiteral("30002"), QStringLiteral("组"));
    // The group is blocked before the chat opens. Return then sends nothing and leaves the typed
    // letter in place.
    group->setIsGroupBlock(true);
    open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2));
    type(QStringLiteral("x"));
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(hub.sent.isEmpty());
    EXPECT_EQ(input().document()->toPlainText(), QStringLiteral("x"));

    openSingle();
    const QString pdf = QDir(resources.path()).filePath(QStringLiteral("a.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A header line is enough to give the test a file with the pdf extension; the refusal must
    // come when the input is sent, not when the file is added.
    file.write("%PDF-1.4\n");
    file.close();
    input().addAttachmentOfPath(pdf);
    QTest::keyClick(&input(), Qt::Key_Return);
    EXPECT_TRUE(hub.sent.isEmpty());
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last().title, ChatTexts::sendFailedTitle);
    EXPECT_EQ(alerts.last().text, ChatTexts::unsupportedFile);
}

// From the draft, Up goes to "second" and then to "first". Three Downs lead to "second", back to
// the draft, and once beyond the end, where the draft has to stay although it was never sent.
TEST_F(ChatPaneTest, AltArrowsWalkTheInputHistory)
{
    openSingle();
    type(QStringLiteral("first"));
    QTest::keyClick(&input(), Qt::Key_Return);
    type(QStringLiteral("second"));
    QTest::keyClick(&input(), Qt::Key_Return);
    type(QStringLiteral("draft"));
    QTest::keyClick(&input(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("second"));
    QTest::keyClick(&input(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("first"));
    QTest::keyClick(&input(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(&input(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(&input(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("draft"));
}

} // namespace
} // namespace chat_pane_test
