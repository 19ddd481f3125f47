/*
 * Supplies pictures by name and pixel size, from a bundled PNG or by painting one, and remembers
 * each result. pixmap() looks in its cache, then in the resources, and falls back to drawn(),
 * which picks the colours and one symbol function by the exact name; icon() wraps the result. The
 * symbol functions share one convention: coordinates are fractions of the side s, and the caller
 * has already set pen and brush.
 */
#include "meetings/MeetingImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace velune::meetingimages {

namespace {

struct Look {
    QColor ring;   // disc behind the symbol; transparent for bare symbols
    QColor symbol; // stroke colour
};

// With s = 32 the body spans x 12.8 to 19.2 and y 7.04 to 17.92; its corner radius is half its
// width, so both ends are round.
void microphone(QPainter& p, double s, bool crossed)
{
    const QRectF body(s * 0.40, s * 0.22, s * 0.20, s * 0.34);
    p.drawRoundedRect(body, s * 0.10, s * 0.10);
    QPainterPath cup;
    cup.moveTo(s * 0.32, s * 0.46);
    // The control points at 0.70 pull the curve down to 0.64 in the middle (0.46 + 0.75 * 0.24),
    // which is where the stem below begins.
    cup.cubicTo(s * 0.32, s * 0.70, s * 0.68, s * 0.70, s * 0.68, s * 0.46);
    p.drawPath(cup);
    p.drawLine(QPointF(s * 0.5, s * 0.64), QPointF(s * 0.5, s * 0.76));
    if (crossed)
        p.drawLine(QPointF(s * 0.28, s * 0.24), QPointF(s * 0.72, s * 0.78));
}

void speaker(QPainter& p, double s, bool crossed)
{
    QPainterPath cone;
    cone.moveTo(s * 0.26, s * 0.42);
    cone.lineTo(s * 0.36, s * 0.42);
    cone.lineTo(s * 0.50, s * 0.30);
    cone.lineTo(s * 0.50, s * 0.70);
    cone.lineTo(s * 0.36, s * 0.58);
    cone.lineTo(s * 0.26, s * 0.58);
    cone.closeSubpath();
    p.drawPath(cone);
    if (crossed) {
        p.drawLine(QPointF(s * 0.58, s * 0.42), QPointF(s * 0.74, s * 0.58));
        p.drawLine(QPointF(s * 0.74, s * 0.42), QPointF(s * 0.58, s * 0.58));
    } else {
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock, so a start
        // of -60 and a span of 120 give waves that reach equally far above and below the cone's
        // axis. Both rectangles are centred on y = 0.50.
        p.drawArc(QRectF(s * 0.44, s * 0.36, s * 0.20, s * 0.28), -60 * 16, 120 * 16);
        p.drawArc(QRectF(s * 0.44, s * 0.28, s * 0.32, s * 0.44), -60 * 16, 120 * 16);
    }
}

void screen(QPainter& p, double s, bool active)
{
    p.drawRoundedRect(QRectF(s * 0.26, s * 0.30, s * 0.48, s * 0.32), s * 0.04, s * 0.04);
    p.drawLine(QPointF(s * 0.40, s * 0.72), QPointF(s * 0.60, s * 0.72));
    p.drawLine(QPointF(s * 0.5, s * 0.62), QPointF(s * 0.5, s * 0.72));
    // The arrow runs from 0.54 up to its tip at 0.38 and so stays inside the frame, which spans
    // 0.30 to 0.62.
    if (active) {
        p.drawLine(QPointF(s * 0.5, s * 0.54), QPointF(s * 0.5, s * 0.38));
        p.drawLine(QPointF(s * 0.43, s * 0.45), QPointF(s * 0.5, s * 0.38));
        p.drawLine(QPointF(s * 0.57, s * 0.45), QPointF(s * 0.5, s * 0.38));
    }
}

void handset(QPainter& p, double s)
{
    QPainterPath path;
    path.moveTo(s * 0.24, s * 0.54);
    path.cubicTo(s * 0.34, s * 0.38, s * 0.66, s * 0.38, s * 0.76, s * 0.54);
    p.drawPath(path);
    p.drawLine(QPointF(s * 0.24, s * 0.54), QPointF(s * 0.32, s * 0.60));
    p.drawLine(QPointF(s * 0.76, s * 0.54), QPointF(s * 0.68, s * 0.60));
}

void addUser(QPainter& p, double s)
{
    p.drawEllipse(QRectF(s * 0.32, s * 0.26, s * 0.18, s * 0.18));
    QPainterPath body;
    body.moveTo(s * 0.24, s * 0.70);
    body.cubicTo(s * 0.24, s * 0.50, s * 0.58, s * 0.50, s * 0.58, s * 0.70);
    p.drawPath(body);
    p.drawLine(QPointF(s * 0.62, s * 0.44), QPointF(s * 0.78, s * 0.44));
    p.drawLine(QPointF(s * 0.70, s * 0.36), QPointF(s * 0.70, s * 0.52));
}

void phone(QPainter& p, double s)
{
    p.drawRoundedRect(QRectF(s * 0.34, s * 0.18, s * 0.32, s * 0.64), s * 0.06, s * 0.06);
    p.drawLine(QPointF(s * 0.46, s * 0.72), QPointF(s * 0.54, s * 0.72));
}

QPixmap drawn(const QString& name, int size)
{
    static const QColor grey(90, 90, 90), light(120, 120, 120), red(230, 67, 64), redLight(240, 100, 96),
        green(22, 190, 110), white(Qt::white), dim(70, 70, 70);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    auto disc = [&](const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // One pixel of margin keeps the smoothed edge from being cut off at the border.
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    };
    // The width is a share of the side, but at least 1.2: at 32 pixels 0.06 gives 1.92, at 16 it
    // gives 0.96 and the minimum applies. Clearing the brush undoes disc()'s fill, so disc() has
    // to come before pen() for the symbols to be outlines.
    auto pen = [&](const QColor& c, double width = 0.06) {
        p.setPen(QPen(c, std::max(1.2, s * width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    // The bottom bar's buttons: grey discs, lighter under the pointer; the active looks are red.
    if (name == u"TRTCBtnVoiceNormal" || name == u"TRTCBtnVoiceHover") {
        // The comma operator runs its parts left to right, so the symbol lands on top of the disc.
        disc(name.endsWith(u"Hover") ? light : grey), pen(white), speaker(p, s, false);
    } else if (name == u"TRTCBtnVoiceCloseHover" || name == u"TRTCBtnVoiceCloseNormal") {
        disc(name.endsWith(u"Normal") ? redLight : red), pen(white), speaker(p, s, true);
    } else if (name == u"TRTCBtnMuteNormal" || name == u"TRTCBtnMuteHover") {
        disc(name.endsWith(u"Hover") ? light : grey), pen(white), microphone(p, s, false);
    } else if (name == u"TRTCBtnNotMuteHover" || name == u"TRTCBtnNotMuteNormal") {
        disc(name.endsWith(u"Normal") ? redLight : red), pen(white), microphone(p, s, true);
    } else if (name == u"TRTCBtnHangUpNormal" || name == u"TRTCBtnHangUpHighlight") {
        disc(name.endsWith(u"Highlight") ? redLight : red), pen(white, 0.09), handset(p, s);
    } else if (name == u"TRTCBtnScreenShareNormal" || name == u"TRTCBtnScreenShareHover") {
        disc(name.endsWith(u"Hover") ? light : grey), pen(white), screen(p, s, false);
    } else if (name == u"TRTCIconSharing Hover" || name == u"TRTCIconSharingNormal") {
        disc(name.endsWith(u"Normal") ? QColor(60, 210, 130) : green), pen(white), screen(p, s, true);
    } else if (name == u"TRTCBtnScreenShareDisable") {
        disc(dim), pen(QColor(130, 130, 130)), screen(p, s, false);
    } else if (name == u"TRTCBtnAddUserNormal" || name == u"TRTCBtnAddUserHover") {
        disc(name.endsWith(u"Hover") ? light : grey), pen(white), addUser(p, s);
    // The tiles' small marks: bare symbols.
    } else if (name == u"TRTCCellNotMuteNormal") {
        pen(white, 0.08), microphone(p, s, false);
    } else if (name == u"TRTCCellMuteSelected") {
        pen(red, 0.08), microphone(p, s, true);
    } else if (name == u"TRTCCellSpeaking") {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        // Same rectangle as the body in microphone(), so the outline drawn next borders this fill.
        p.drawRoundedRect(QRectF(s * 0.40, s * 0.22, s * 0.20, s * 0.34), s * 0.10, s * 0.10);
        pen(green, 0.08), microphone(p, s, false);
    } else if (name == u"TRTCCellPhoneWhite") {
        pen(white, 0.08), phone(p, s);
    } else {
        return {};
    }
    return pm;
}

} // namespace

// The cache drops nothing and keeps null results too, so an unknown name is worked out once per
// size. The size is part of the key: "TRTCCellSpeaking@16" and "TRTCCellSpeaking@32" are separate
// entries.
QPixmap pixmap(const QString& name, int size)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name + u'@' + QString::number(size);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap pm;
    const QString bundled = QStringLiteral(":/images/") + name + QStringLiteral(".png");
    // As the aspect ratio is kept, a bundled 64 by 32 picture asked for at 32 comes out 32 by 16,
    // not square.
    if (QFile::exists(bundled))
        pm = QPixmap(bundled).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        pm = drawn(name, size);
    cache.insert(key, pm);
    return pm;
}

QIcon icon(const QString& name, int size)
{
    const QPixmap pm = pixmap(name, size);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

} // namespace velune::meetingimages
