// Keeps a VNC server's screen busy the way a desktop is: a photograph drifting over the left
// part and a page of text scrolling on the right, redrawn 25 times a second.
//
//   vnc_screen_activity SECONDS     (on the display named by DISPLAY)
//   vnc_screen_activity 0           one still frame until it is ended
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Smooth shapes, soft light and grain: many colours with no flat areas, like a photograph.
QImage makePhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-9, 9);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width(), v = double(y) / size.height();
            const double sky = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * std::sin(5.0 * v));
            const double hill = 0.5 + 0.5 * std::cos(9.0 * v - 3.0 * u + std::sin(13.0 * u));
            // One grain value shifts all three channels, so it changes brightness more than hue.
            // The clamps matter at the extremes: blue can reach 250 + 9 = 259, and red can fall to
            // -9.
            const int g = grain(rng);
            row[x] = qRgb(std::clamp(int(200 * sky + 40 * hill) + g, 0, 255),
                          std::clamp(int(120 * hill + 90 * v * sky) + g, 0, 255),
                          std::clamp(int(230 * (1 - v) * sky + 20) + g, 0, 255));
        }
    }
    return img;
}

// All motion derives from m_frame: the timer advances it and asks for a repaint, and paintEvent
// computes every position from it. Without the timer the frame stays 0 and repaints give the same
// picture.
class Activity : public QRasterWindow {
public:
    explicit Activity(bool moving) : m_photo(makePhoto(QSize(900, 700)))
    {
        for (int i = 0; i < 400; ++i)
            m_lines << QStringLiteral("%1  The quarterly figures were shared with every team; line %2 of the page.")
                           .arg(i, 4)
                           .arg(i);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_frame;
            update();
        });
        if (moving)
            m_timer.start(40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int split = width() * 3 / 5;
        p.fillRect(0, 0, split, height(), QColor(40, 44, 52));
        // At 40 ms a frame, t counts seconds, so the photo swings sideways in about 9 s and up and
        // down in about 7 s.
        const double t = m_frame * 0.04;
        const int px = int((split - m_photo.width() / 2) * (0.5 + 0.5 * std::sin(t * 0.7)));
        const int py = int((height() - m_photo.height() / 2) * (0.5 + 0.5 * std::cos(t * 0.9)));
        // The source window slides 3 pixels a frame and wraps at 450, so its right edge stays
        // within the 900-pixel photo. Source and target sizes match, so nothing is scaled.
        p.drawImage(QRect(px, py, m_photo.width() / 2, m_photo.height() / 2), m_photo,
                    QRect((m_frame * 3) % (m_photo.width() / 2), 0, m_photo.width() / 2, m_photo.height() / 2));
        // Painted after the photo, to cover whatever part of it reaches past the split on a narrow
        // screen.
        p.fillRect(split, 0, width() - split, height(), Qt::white);
        p.setPen(Qt::black);
        const int lineHeight = 16;
        // 400 lines of 16 pixels make 6400, so the page wraps after 1600 frames.
        const int scroll = (m_frame * 4) % (lineHeight * m_lines.size());
        const int first = scroll / lineHeight;
        for (int i = 0; i * lineHeight < height() + lineHeight; ++i)
            p.drawText(split + 8, i * lineHeight - scroll % lineHeight + 12, m_lines[(first + i) % m_lines.size()]);
    }

private:
    QImage m_photo;
    QStringList m_lines;
    QTimer m_timer;
    int m_frame = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Text that is not a number parses as 0 and so also gives the still frame with no quit timer.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    Activity window(seconds > 0);
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    return app.exec();
}
