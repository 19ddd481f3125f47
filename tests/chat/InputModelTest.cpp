/*
 * Exercises the module behind the chat input: where its message anchor starts, how earlier inputs
 * are walked through, and how content is prepared, rebuilt from message text or restyled after a
 * paste. The fixture gives the hub a last message id, builds the module over that session and
 * attaches a data source standing in for the input field. The history test depends on its call
 * order, since each step moves the module's position. The conversion tests call static functions
 * and need no session.
 */
#include "ChatFixture.h"

#include "chat/input/GKChattingViewModule.h"

#include <QTextBlock>

namespace input_model_test {

using namespace velune;
using namespace velune::test;

namespace {

// The draft comes back as a fresh fragment on each call, so the module can ask for it whenever a
// walk has to save what was being written.
struct Source : GKChattingViewModuleDataSource {
    QString written = QStringLiteral("draft");
    QTextDocumentFragment getCurrentAttribute() const override { return QTextDocumentFragment::fromPlainText(written); }
};

class InputModelTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        session = MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1);
        // Entered before the module is built, so the anchor is right whether it is read at
        // construction or on demand.
        hub.lastIds.insert(QStringLiteral("1001"), 42);
        module = GKChattingViewModule::initWithSession(session);
        module->setDataSource(&source);
    }
    // The marker keeps a missing fragment apart from one that is present but empty.
    static QString text(const std::optional<QTextDocumentFragment>& f) { return f ? f->toPlainText() : QStringLiteral("<none>"); }

    MTSessionEntityPtr session;
    GKChattingViewModulePtr module;
    Source source;
};

TEST_F(InputModelTest, TheAnchorStartsAtTheLastMessage)
{
    EXPECT_EQ(module->firstMessageID(), 42u);
    EXPECT_TRUE(module->firstTimeToLoadMessage());
    // Session 5 has no entry in lastIds, so its anchor falls back to 0.
    EXPECT_EQ(GKChattingViewModule::initWithSession(MTSessionEntity::initWithOriginID(QStringLiteral("5"), 1))->firstMessageID(), 0u);
}

TEST_F(InputModelTest, WalkingTheHistoryBackAndForth)
{
    // An empty history: nothing older, and newer gives nothing before a walk has saved the input.
    EXPECT_EQ(text(module->getNextInputHistoryMessages()), QStringLiteral("<none>"));
    EXPECT_EQ(text(module->getLastInputHistoryMessages()), QStringLiteral("<none>"));
    EXPECT_EQ(module->inputHistoryMessageIndex(), 0u);

    // B goes in before A, and the walk meets A first: the entry added last counts as the newest.
    hub.addInputHistory(QTextDocumentFragment::fromPlainText(QStringLiteral("B")), QStringLiteral("1001"));
    hub.addInputHistory(QTextDocumentFragment::fromPlainText(QStringLiteral("A")), QStringLiteral("1001"));
    EXPECT_EQ(text(module->getLastInputHistoryMessages()), QStringLiteral("A"));
    EXPECT_EQ(text(module->getLastInputHistoryMessages()), QStringLiteral("B"));
    // Running past the oldest entry gives nothing but loses no place: the next step towards newer
    // entries returns B, not A.
    EXPECT_EQ(text(module->getLastInputHistoryMessages()), QStringLiteral("<none>"));
    EXPECT_EQ(text(module->getNextInputHistoryMessages()), QStringLiteral("B"));
    EXPECT_EQ(text(module->getNextInputHistoryMessages()), QStringLiteral("A"));
    // Past the newest entry the draft saved at the start of the walk comes back, and asking again
    // repeats it with the index at 0.
    EXPECT_EQ(text(module->getNextInputHistoryMessages()), QStringLiteral("draft"));
    EXPECT_EQ(text(module->getNextInputHistoryMessages()), QStringLiteral("draft"));
    EXPECT_EQ(module->inputHistoryMessageIndex(), 0u);
}

TEST_F(InputModelTest, PreparingKeepsTheAttachmentObjectsAndMakesNoEmptyText)
{
    const auto smile = emotion(QStringLiteral("[微笑]"));
    ContentBuilder b;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    b.cursor.insertText(QStringLiteral("ab"), bold);
    b.attach(smile).text(QStringLiteral("cd see https://x.example"));
    const auto prepared = GKChattingViewModule::getAttributedStringFromInputContent(b.doc, true);
    // The emotion takes one U+FFFC character, so with "ab" before it the object sits at position
    // 2.
    EXPECT_EQ(prepared->toRawText(), QStringLiteral("ab") + QChar(0xFFFC) + QStringLiteral("cd see https://x.example"));
    EXPECT_EQ(InputAttachments::attachmentAt(*prepared, 2), smile);
    EXPECT_EQ(QTextCursor(prepared->findBlock(0)).charFormat().fontWeight() == QFont::Bold, false);
    bool linked = false;
    // A link has its own character format and therefore its own fragment, so the first block is
    // searched fragment by fragment.
    for (auto it = prepared->begin().begin(); !it.atEnd(); ++it)
        linked |= it.fragment().charFormat().anchorHref() == QStringLiteral("https://x.example");
    EXPECT_TRUE(linked);

    const auto a = InputAttachments::imageInMemory(QImage(4, 4, QImage::Format_RGB32));
    ContentBuilder only;
    only.attach(a).attach(smile);
    const auto attachmentsOnly = GKChattingViewModule::getAttributedStringFromInputContent(only.doc, true);
    // Two objects and nothing else: an empty text piece must not add a unit before, between or
    // after them.
    EXPECT_EQ(InputAttachments::length(*attachmentsOnly), 2);
    EXPECT_EQ(InputAttachments::attachmentAt(*attachmentsOnly, 0), a);
}

TEST_F(InputModelTest, MessageTextTurnsBackIntoEmotions)
{
    // A known emotion becomes one unit, an unknown name stays plain text. So x is 0, the first
    // emotion 1, y 2, the five characters of the unknown name 3 to 7, and [ok] 8. The unclosed
    // "[z" stays text.
    const auto doc = GKChattingViewModule::getTextAndEmotionAttributeFromText(QStringLiteral("x[微笑]y[不认识][ok][z"));
    EXPECT_EQ(InputText::getString(*doc), QStringLiteral("x[微笑]y[不认识][ok][z"));
    EXPECT_TRUE(InputAttachments::attachmentAt(*doc, 1));
    EXPECT_EQ(InputAttachments::attachmentAt(*doc, 1)->emotionText, QStringLiteral("[微笑]"));
    EXPECT_FALSE(InputAttachments::attachmentAt(*doc, 3));
    EXPECT_TRUE(InputAttachments::attachmentAt(*doc, 8));
}

TEST_F(InputModelTest, PastedRichTextKeepsOnlyBoldAndItalic)
{
    QTextDocument pasted;
    // The spans differ in weight and slant, so they remain two fragments after the size, family
    // and colour have been evened out.
    pasted.setHtml(QStringLiteral("<span style=\"font-family:Times; font-size:20pt; color:red; font-weight:bold; "
                                  "font-style:italic\">Hi</span><span style=\"font-size:30pt\">there</span>"));
    QTextCharFormat typing;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(14);
    typing.setFont(font);
    typing.setForeground(Qt::black);
    // The pasted document is changed in place; the typing format supplies all but the bold and
    // italic traits.
    GKChattingViewModule::convertForPasteWithTraitsUsingAttributes(pasted, typing);
    QList<QTextCharFormat> formats;
    for (auto it = pasted.begin().begin(); !it.atEnd(); ++it)
        formats << it.fragment().charFormat();
    ASSERT_EQ(formats.size(), 2);
    EXPECT_TRUE(formats[0].font().bold());
    EXPECT_TRUE(formats[0].font().italic());
    EXPECT_EQ(formats[0].font().pointSize(), 14);
    EXPECT_EQ(formats[0].font().family(), font.family());
    EXPECT_EQ(formats[0].foreground().color(), QColor(Qt::black));
    EXPECT_FALSE(formats[1].font().bold());
    EXPECT_EQ(formats[1].font().pointSize(), 14);
}

} // namespace
} // namespace input_model_test
