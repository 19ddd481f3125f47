#pragma once

#include <QKeySequence>
#include <QPushButton>
#include <QWidget>

namespace velune {

// Records one global hot key into a user-defaults key: a click starts recording, the next
// combination with Ctrl, Alt or Meta (or a function key alone) is stored and bound at once,
// Escape stops recording, the clear button removes the hot key.
class ShortcutRecorder : public QWidget {
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    // Associates the recorder with its key and shows what is stored there.
    void setDefaultsKey(const QString& key);
    QString defaultsKey() const { return m_key; }
    QKeySequence keySequence() const { return m_keys; }
    bool isRecording() const { return m_recording; }

    void startRecording();
    // Stores the combination (an empty one clears) and binds it anew.
    void record(const QKeySequence& keys);
    void clear() { record(QKeySequence()); }
    // True for combinations a hot key may use.
    static bool isAcceptable(const QKeyCombination& combination);

    QPushButton* field() const { return m_field; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QString m_key;
    QKeySequence m_keys;
    bool m_recording = false;
    QPushButton* m_field;
    QPushButton* m_clear;
};

} // namespace velune
