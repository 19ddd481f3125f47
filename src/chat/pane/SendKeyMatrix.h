#pragma once

#include <Qt>

namespace velune {

// The commands the input's text system is about to perform, as the chat pane sees them.
enum class InputCommand {
    InsertNewline,
    InsertLineBreak,
    InsertNewlineIgnoringFieldEditor,
    MoveUp,
    MoveDown,
    MoveLeft,
    MoveRight,
    MoveForward,  // Alt+Down
    MoveBackward, // Alt+Up
    Other,
};

// What the chat pane does with one command of its input.
enum class InputCommandAction {
    NotHandled,   // the text view performs the command itself
    Consumed,     // swallowed, nothing happens
    Send,         // the input is sent
    LineBreak,    // a line break is inserted
    HistoryNewer, // the next entry of the input history, then the text view moves the caret
    HistoryOlder, // the previous entry, then the caret moves
};

struct InputCommandEvent {
    InputCommand command = InputCommand::Other;
    int character = 0; // 13 Return, 3 Enter (keypad)
    Qt::KeyboardModifiers modifiers;
};

// The send-key rule. With msgSendKey 1 Ctrl+Return sends and Return breaks the line; with any
// other value Return alone sends and Return with any of Shift, Ctrl, Alt or Meta breaks it.
// Ctrl stands in for Command and Alt for Option.
inline InputCommandAction decideInputCommand(const InputCommandEvent& e, int msgSendKey, bool pickerVisible)
{
    using C = InputCommand;
    using A = InputCommandAction;
    if (pickerVisible
        && (e.command == C::MoveUp || e.command == C::MoveDown || e.command == C::MoveLeft || e.command == C::MoveRight))
        return A::Consumed;
    if (e.modifiers & Qt::AltModifier) {
        if (e.command == C::MoveForward)
            return A::HistoryNewer;
        if (e.command == C::MoveBackward)
            return A::HistoryOlder;
    }
    const bool returnKey = e.character == 13 || e.character == 3;
    const bool newline = e.command == C::InsertNewline || e.command == C::InsertLineBreak
                         || e.command == C::InsertNewlineIgnoringFieldEditor || returnKey;
    if (!newline)
        return A::NotHandled;
    if (msgSendKey == 1) {
        if (pickerVisible)
            return A::Consumed;
        return returnKey && (e.modifiers & Qt::ControlModifier) ? A::Send : A::LineBreak;
    }
    const auto held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return returnKey && !(e.modifiers & held) ? A::Send : A::LineBreak;
}

// The send limits: at most 1500 units of input and 9 picture or file attachments; more goes
// out as a PDF file.
inline constexpr int kMaxInputLength = 1500;
inline constexpr int kMaxInputAttachments = 9;
inline bool exceedsSendLimits(int inputLength, int attachmentCount)
{
    return inputLength > kMaxInputLength || attachmentCount > kMaxInputAttachments;
}

} // namespace velune
