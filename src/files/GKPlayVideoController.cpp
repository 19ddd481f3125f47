/*
 * Plays one video at a time in a window that is built once and reused. A play request for a
 * message first looks for a downloaded copy and falls back to the web address in the message; both
 * ways end in playUrl, which loads the player and starts it. Frames then flow from the player
 * through a video sink into a view that paints them, while the button and slider both steer the
 * player and follow its signals. The lookup answers later, so a counter of play requests decides
 * whether its answer still counts. Closing the window advances that counter, empties the player
 * and takes the window off the window manager's list.
 */
#include "files/GKPlayVideoController.h"

#include "files/FileModule.h"
#include "files/FilesTexts.h"
#include "files/SharedUntilQuit.h"
#include "files/VLDownVideoManager.h"
#include "model/MTMessageEntity.h"
#include "ui/VLWindowControllersManager.h"
#include "upload/MTVideoCache.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QPointer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSharedPointer>
#include <QSlider>
#include <QTransform>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace velune {

namespace ft = filetexts;

namespace {
// The playing picture, drawn from the player's frames. Not a QVideoWidget: without OpenGL (a test
// display, a remote desktop) the video window of Qt 6.4 paints through a backing store that it
// never frees.
class VideoView : public QWidget {
public:
    // The attribute tells Qt not to erase the background before painting, which holds only as long
    // as paintEvent fills the whole widget itself.
    explicit VideoView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    void setFrame(const QVideoFrame& frame)
    {
        // An invalid frame becomes a null image, so the view turns black instead of keeping the
        // last picture.
        QImage image = frame.isValid() ? frame.toImage() : QImage();
        if (!image.isNull() && (frame.rotationAngle() != QVideoFrame::Rotation0 || frame.mirrored())) {
            // QTransform applies the call made last first: the image is mirrored left to right and
            // then turned. Swapping the two calls would give another picture for quarter turns.
            QTransform turn;
            turn.rotate(int(frame.rotationAngle()));
            if (frame.mirrored())
                turn.scale(-1, 1);
            image = image.transformed(turn);
        }
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        // Fits the picture inside the view without distortion. A 1920 by 1080 frame in a 640 by
        // 600 view is drawn 640 by 360, with 120 black pixels above and below.
        QRect target(QPoint(), m_image.size().scaled(size(), Qt::KeepAspectRatio));
        target.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};
} // namespace

GKPlayVideoController::GKPlayVideoController()
{
    setObjectName(ft::kPlayerKey);
    setWindowTitle(ft::kPlayerTitle);
    setStyleSheet(QStringLiteral("background-color: black;"));
    m_player = new QMediaPlayer(this);
    // No sound device (a server, a test display): the picture still plays.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    auto* view = new VideoView(this);
    m_view = view;
    m_view->setMinimumSize(320, 200);
    auto* sink = new QVideoSink(this);
    m_player->setVideoOutput(sink);
    // The frame counter goes up for valid frames only, so the blank frame of a cleared source is
    // not counted.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this, view](const QVideoFrame& frame) {
        view->setFrame(frame);
        if (frame.isValid())
            ++m_frames;
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { m_error = text; });
    // Fits the window to the recording, but only when a downloaded copy plays; a streamed video
    // keeps the size the window already has.
    connect(m_player, &QMediaPlayer::metaDataChanged, this, [this] {
        if (!m_sizedFromFile)
            return;
        // The upright size of the recording: a quarter turn swaps the sides.
        QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
        const int turn = m_player->metaData().value(QMediaMetaData::Orientation).toInt();
        if (turn == 90 || turn == 270)
            size.transpose();
        if (size.isValid() && !size.isEmpty()) {
            // Each side is limited by itself, so the shape may change: 1080 by 1920 on a 1920 by
            // 1000 work area becomes 1080 by 900, and the view fills the rest with black.
            if (const QScreen* screen = this->screen())
                size = size.boundedTo(screen->availableSize() * 0.9);
            // The extra 40 makes room for the control row, whose button takes 28 and its margins 4
            // above and 4 below. The lower limits match the view's minimum size.
            resize(std::max(size.width(), 320), std::max(size.height(), 200) + 40);
        }
    });

    m_playButton = new QPushButton(QStringLiteral("❚❚"), this);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_playButton->setFixedSize(36, 28);
    m_playButton->setStyleSheet(QStringLiteral("color: white; border: none;"));
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // The label follows the player's state rather than the click, so it is also right when the
    // video ends or is stopped by code.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        m_playButton->setText(state == QMediaPlayer::PlayingState ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    });
    m_position = new QSlider(Qt::Horizontal, this);
    // The slider counts in milliseconds; an int holds about 24 days of them.
    connect(m_player, &QMediaPlayer::durationChanged, m_position, [this](qint64 ms) { m_position->setRange(0, int(ms)); });
    connect(m_player, &QMediaPlayer::positionChanged, m_position, [this](qint64 ms) {
        // While the user drags the handle, playback must not pull it back.
        if (!m_position->isSliderDown())
            m_position->setValue(int(ms));
    });
    // sliderMoved comes from the user's drag and not from setValue, so the position updates above
    // do not cause seeks.
    connect(m_position, &QSlider::sliderMoved, m_player, [this](int ms) { m_player->setPosition(ms); });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 4);
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addLayout(controls);
}

GKPlayVideoController* GKPlayVideoController::shared()
{
    return sharedUntilQuit<GKPlayVideoController>([] { return new GKPlayVideoController; });
}

void GKPlayVideoController::openWithMessage(const MTMessageEntityPtr& message, int width, int height)
{
    auto& windows = VLWindowControllersManager::instance();
    // When the open window is the shared player, its closeEvent stops the old video and
    // unregisters it. That has to come before addWindow below, or the close would remove the new
    // entry.
    if (const QPointer<QWidget> open = windows.windowForKey(ft::kPlayerKey))
        open->close();
    GKPlayVideoController* player = shared();
    // Without a usable size the window keeps the one it had. Resizing comes before centring, which
    // works from the window's current rectangle.
    if (width > 0 && height > 0)
        player->resize(width, height + 40);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        player->move(screen->availableGeometry().center() - player->rect().center());
    player->show();
    player->raise();
    player->activateWindow();
    player->playVideoWithMessage(message);
    windows.addWindow(player, ft::kPlayerKey);
}

void GKPlayVideoController::playVideoWithMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    const QString key = VLDownVideoManager::videoIdOf(*message);
    // Numbers this request. If request 5 is still looking when another play makes it 6, the answer
    // to 5 finds the numbers unequal and starts nothing.
    const quint64 ask = ++m_playAsk;
    QPointer<GKPlayVideoController> self(this);
    // The downloaded copy is looked for off the GUI thread; a later play or a close wins.
    MTVideoCache::shareInstance().findVideoFile(key, message->sessionID(), [self, ask, message](const QString& path) {
        if (!self || self->m_playAsk != ask)
            return;
        // Set before the source is loaded, because the metadata handler reads it when the new
        // file's size arrives.
        self->m_sizedFromFile = !path.isEmpty();
        if (!path.isEmpty())
            self->playUrl(QUrl::fromLocalFile(path));
        else
            self->playVideoWithUrlStr(filemessage::text(filemessage::content(*message), QStringLiteral("videourl")));
    });
}

void GKPlayVideoController::playVideoWithUrlStr(const QString& address)
{
    // Outdates a lookup still under way, so its late answer cannot replace this address.
    ++m_playAsk;
    const QUrl url(address);
    // Only web addresses are streamed; anything else plays nothing.
    playUrl(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ? url : QUrl());
}

void GKPlayVideoController::playUrl(const QUrl& url)
{
    // The count and the error text belong to one start, so they are cleared before the new source
    // can report anything. An empty address only unloads the player.
    m_frames = 0;
    m_error.clear();
    m_player->setSource(url);
    if (url.isEmpty())
        return;
    m_player->play();
    // The FFmpeg back end's reader starts stopped, and play() wakes it without its lock: a reader
    // that was preempted on its way to sleep misses that and never reads. A seek takes the lock
    // and wakes it again, so it runs whenever it got there.
    m_player->setPosition(0);
}

QUrl GKPlayVideoController::source() const { return m_player->source(); }

// More than a pause: the source is dropped too, so the play button has nothing to resume and a new
// play call is needed.
void GKPlayVideoController::pausePlay()
{
    m_player->pause();
    m_player->setSource(QUrl());
    VLWindowControllersManager::instance().removeWindowForKey(ft::kPlayerKey);
}

void GKPlayVideoController::closeEvent(QCloseEvent* event)
{
    ++m_playAsk; // a look still out starts nothing
    pausePlay();
    QWidget::closeEvent(event);
}

} // namespace velune
