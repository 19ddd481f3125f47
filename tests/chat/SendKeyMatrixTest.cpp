/*
 * Pins down what the message input does with a key command, given the send-key preference and
 * whether the picker is open. The decision is a plain function of its arguments, so the tests need
 * no window and can run through tables of cases. The limits on what may be sent are checked the
 * same way.
 */
#include "chat/pane/SendKeyMatrix.h"

#include <gtest/gtest.h>

namespace send_key_matrix_test {

using namespace velune;

namespace {

using A = InputCommandAction;
using C = InputCommand;

TEST(SendKeyMatrixTest, ReturnAndEnterAgainstTheSendKeyPreference)
{
    struct Case {
        int sendKey;
        int character;
        Qt::KeyboardModifiers mods;
        A expected;
        const char* what;
    };
    // With preference 0 a bare Return sends and a modifier turns it into a line break. With 1 it
    // is the reverse, and Ctrl decides: Shift held as well does not stop the send.
    const Case cases[] = {
        {0, 13, {}, A::Send, "Return sends"},
        {0, 3, {}, A::Send, "keypad Enter sends as Return does"},
        {0, 3, Qt::KeypadModifier, A::Send, "keypad flag is no modifier"},
        {0, 13, Qt::ShiftModifier, A::LineBreak, "Shift+Return"},
        {0, 13, Qt::ControlModifier, A::LineBreak, "Ctrl+Return"},
        {0, 13, Qt::AltModifier, A::LineBreak, "Alt+Return"},
        {0, 13, Qt::MetaModifier, A::LineBreak, "Meta+Return"},
        {1, 13, {}, A::LineBreak, "Return breaks the line"},
        {1, 13, Qt::ControlModifier, A::Send, "Ctrl+Return sends"},
        {1, 13, Qt::ControlModifier | Qt::ShiftModifier, A::Send, "Shift+Ctrl+Return sends"},
        {1, 3, Qt::ControlModifier, A::Send, "Ctrl+Enter sends"},
        {2, 13, {}, A::Send, "any other value is Return-sends"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideInputCommand({C::InsertNewline, c.character, c.mods}, c.sendKey, false), c.expected) << c.what;
    // A new-line command without a key still breaks the line; other commands are the text view's.
    EXPECT_EQ(decideInputCommand({C::InsertLineBreak, 0, {}}, 0, false), A::LineBreak);
    EXPECT_EQ(decideInputCommand({C::Other, 0, {}}, 0, false), A::NotHandled);
    EXPECT_EQ(decideInputCommand({C::MoveUp, 0, {}}, 0, false), A::NotHandled);
}

TEST(SendKeyMatrixTest, ThePickerTakesArrowsAndTheHistoryTakesAltArrows)
{
    for (auto command : {C::MoveUp, C::MoveDown, C::MoveLeft, C::MoveRight})
        EXPECT_EQ(decideInputCommand({command, 0, {}}, 0, true), A::Consumed);
    // An open picker comes before the preference: Ctrl+Return would send under preference 1, but
    // here it is swallowed.
    EXPECT_EQ(decideInputCommand({C::InsertNewline, 13, Qt::ControlModifier}, 1, true), A::Consumed);
    EXPECT_EQ(decideInputCommand({C::MoveBackward, 0, Qt::AltModifier}, 0, false), A::HistoryOlder);
    EXPECT_EQ(decideInputCommand({C::MoveForward, 0, Qt::AltModifier}, 0, false), A::HistoryNewer);
    // Without Alt the same command stays with the text view.
    EXPECT_EQ(decideInputCommand({C::MoveForward, 0, {}}, 0, false), A::NotHandled);
}

TEST(SendKeyMatrixTest, TheLimitsAre1500UnitsAndNineAttachments)
{
    // Both limits are inclusive, and going over either one is enough.
    EXPECT_FALSE(exceedsSendLimits(1500, 9));
    EXPECT_TRUE(exceedsSendLimits(1501, 0));
    EXPECT_TRUE(exceedsSendLimits(10, 10));
}

} // namespace
} // namespace send_key_matrix_test
