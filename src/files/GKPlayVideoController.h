#pragma once

#include "model/ModelServices.h"

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QPushButton;
class QSlider;

namespace velune {

// The video player window: plays the downloaded copy of a video message when the video cache
// has one, else streams it from its address. One player for the process, registered under
// "GKPlayVideoController"; closing the window stops the sound at once.
class GKPlayVideoController : public QWidget {
    Q_OBJECT
public:
    static GKPlayVideoController* shared();
    // Closes any open player, then shows this one at the given size and plays the message.
    static void openWithMessage(const MTMessageEntityPtr& message, int width, int height);

    void playVideoWithMessage(const MTMessageEntityPtr& message);
    void playVideoWithUrlStr(const QString& address);
    void pausePlay();

    // For tests: frames drawn since the last start, and the address playing.
    int framesDrawn() const { return m_frames; }
    QUrl source() const;
    QString errorText() const { return m_error; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    GKPlayVideoController();
    void playUrl(const QUrl& url);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QWidget* m_view = nullptr;
    QPushButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    int m_frames = 0;
    bool m_sizedFromFile = false;
    quint64 m_playAsk = 0; // the play asked last
    QString m_error;
};

} // namespace velune
