/*
 * Turns key presses on a button into a stored hot key. A click sets the recording flag, and from
 * then on the event filter takes the button's key presses until one is acceptable, Escape is
 * pressed or the focus leaves. record is the one place that stores, for a new combination as well
 * as for clearing, and refresh redraws both buttons from the flag and the current keys, so it has
 * to follow each change of either.
 */
#include "shell/settings/ShortcutRecorder.h"

#include "login/GKUserPreferences.h"
#include "shell/settings/SettingsTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace velune {

namespace T = SettingsTexts;

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_field = new QPushButton(this);
    m_field->setObjectName(QStringLiteral("recorderField"));
    m_field->setMinimumWidth(160);
    m_field->setFocusPolicy(Qt::StrongFocus);
    // Rounded, like a search field.
    m_field->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgb(200,200,200); border-radius: 11px;"
                                          " padding: 3px 10px; background: white; }"));
    // The filter sees key presses before the button does, so Space or Enter cannot click it in the
    // middle of a recording.
    m_field->installEventFilter(this);
    connect(m_field, &QPushButton::clicked, this, [this] { startRecording(); });
    m_clear = new QPushButton(T::kRecorderClear, this);
    m_clear->setObjectName(QStringLiteral("recorderClear"));
    connect(m_clear, &QPushButton::clicked, this, [this] { clear(); });
    layout->addWidget(m_field, 1);
    layout->addWidget(m_clear);
    refresh();
}

void ShortcutRecorder::setDefaultsKey(const QString& key)
{
    // Switching to another key drops a recording in progress, which would otherwise end up under
    // the new key.
    m_key = key;
    m_keys = GKUserPreferences::storedShortcut(key);
    m_recording = false;
    refresh();
}

void ShortcutRecorder::startRecording()
{
    m_recording = true;
    m_field->setFocus();
    refresh();
}

bool ShortcutRecorder::isAcceptable(const QKeyCombination& combination)
{
    const int key = int(combination.key());
    // Holding Ctrl and then pressing K sends a press of Ctrl alone first. It is refused here and
    // recording goes on until Ctrl+K arrives.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
        || key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return false;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    // Without Ctrl, Alt or Meta the key would be taken from every other program's typing.
    return (combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::KeyboardModifiers();
}

void ShortcutRecorder::record(const QKeySequence& keys)
{
    m_recording = false;
    m_keys = keys;
    // Without a defaults key the combination is only shown, not stored.
    if (!m_key.isEmpty())
        GKUserPreferences::setStoredShortcut(m_key, keys);
    refresh();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && m_recording) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Only plain Escape cancels; Ctrl+Escape goes on to the check below and can be
            // recorded.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                m_recording = false;
                refresh();
                return true;
            }
            const QKeyCombination combination = key->keyCombination();
            if (isAcceptable(combination))
                record(QKeySequence(combination));
            // Refused keys are swallowed too, so the button does not react and recording
            // continues.
            return true;
        }
        // Not swallowed: the button still needs the event to update its own focus state.
        if (event->type() == QEvent::FocusOut) {
            m_recording = false;
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::refresh()
{
    if (m_recording)
        m_field->setText(T::kRecorderPrompt);
    else if (m_keys.isEmpty())
        m_field->setText(T::kRecorderEmpty);
    else
        m_field->setText(m_keys.toString(QKeySequence::NativeText));
    m_clear->setEnabled(!m_keys.isEmpty());
}

} // namespace velune
