#pragma once

#include <QHash>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace velune {

// The running meeting's window: its name, who is in the room and who is invited, and the
// hang-up button (the initiator ends the meeting for everybody). Closing it only hides it;
// the meeting controller closes it when the meeting ends.
class VLConferenceMainWinCon : public QWidget {
    Q_OBJECT
public:
    explicit VLConferenceMainWinCon(QWidget* parent = nullptr);

    void refreshData();
    void refreshTableView();
    void setRemoteVoiceProgress(const QString& kitUserId, int volume);
    int voiceOf(const QString& kitUserId) const { return m_volumes.value(kitUserId, -1); }
    // Closes for good (the meeting ended).
    void closeWindow();

    QLabel* titleLabel() const { return m_title; }
    QListWidget* onlineList() const { return m_online; }
    QListWidget* offlineList() const { return m_offline; }
    QPushButton* hangUpButton() const { return m_hangUp; }

signals:
    void hangUp(bool forAll);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QListWidget* m_online = nullptr;
    QListWidget* m_offline = nullptr;
    QPushButton* m_hangUp = nullptr;
    QHash<QString, int> m_volumes;
    bool m_closing = false;
};

} // namespace velune
