// Draws the application images that have no artwork of their own, in the style of the shipped
// set: a flat circle in one of the avatar colours with a white glyph, 44 px (60 px for the
// large head), and the small grey tree arrows. Given a second folder, it also draws there the
// application's icon as the login logo shows it (an orange circle with a white V): velune.svg
// and hicolor/NxN/apps/velune.png at the sizes desktops ask for. The tray shows the same icon.
//
//   g++ -std=c++20 -fPIC scripts/draw-icons.cpp -o /tmp/draw-icons $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw-icons resources/images resources/icons

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kOrange(255, 152, 0), kBlue(91, 141, 214), kGreen(76, 175, 80), kPurple(156, 39, 176), kTeal(0, 150, 136), kRed(233, 87, 87),
    kGrey(200, 200, 200), kArrow(150, 150, 150);

using Glyph = std::function<void(QPainter&)>;

// A circle of the colour with the glyph drawn in white on a 44-unit grid.
QImage badge(int side, const QColor& colour, const Glyph& glyph)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, side, side));
    p.scale(side / 44.0, side / 44.0);
    p.setBrush(Qt::white);
    glyph(p);
    return image;
}

QPen whiteLine(double width)
{
    QPen pen(Qt::white, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

struct Corner {
    QPointF at;
    double radius; // 0: a sharp corner
};

// A closed outline through the corners in order, each rounded off by its radius.
QPainterPath outline(const std::vector<Corner>& corners)
{
    QPainterPath path;
    const auto towards = [](QPointF from, QPointF to, double distance) {
        const QPointF d = to - from;
        return from + d * (distance / std::hypot(d.x(), d.y()));
    };
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner& c = corners[i];
        const QPointF before = corners[(i + corners.size() - 1) % corners.size()].at;
        const QPointF after = corners[(i + 1) % corners.size()].at;
        const QPointF start = c.radius > 0 ? towards(c.at, before, c.radius) : c.at;
        if (i == 0)
            path.moveTo(start);
        else
            path.lineTo(start);
        if (c.radius > 0)
            path.quadTo(c.at, towards(c.at, after, c.radius));
    }
    path.closeSubpath();
    return path;
}

// The file helper: a folder with an arrow going up out of it.
void folder(QPainter& p)
{
    p.drawPath(outline({{{11, 13}, 2.5}, {{19, 13}, 0}, {{21.5, 15.5}, 0}, {{33, 15.5}, 2.5}, {{33, 31.5}, 2.5},
                        {{11, 31.5}, 2.5}}));
    p.setPen(whiteLine(2.2));
    p.setBrush(Qt::NoBrush);
    QPen arrow = whiteLine(2.2);
    arrow.setColor(kGreen);
    p.setPen(arrow);
    p.drawLine(QPointF(22, 28), QPointF(22, 20));
    p.drawPolyline(QPolygonF{QPointF(18.5, 23), QPointF(22, 19.5), QPointF(25.5, 23)});
}

// The approval helper: a clipboard with a tick.
void clipboard(QPainter& p)
{
    p.drawRoundedRect(QRectF(13, 12, 18, 22), 2.5, 2.5);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(18, 10, 8, 4.5), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(19, 9.5, 6, 3), 1.2, 1.2);
    QPen tick = whiteLine(2.4);
    tick.setColor(kBlue);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(17, 23.5), QPointF(20.5, 27), QPointF(27, 19.5)});
}

// Customer relations: a briefcase.
void briefcase(QPainter& p)
{
    p.setPen(whiteLine(2.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(18, 11.5, 8, 5), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(11, 15.5, 22, 16), 2.5, 2.5);
    p.setBrush(kTeal);
    p.drawRect(QRectF(11, 22, 22, 1.6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(20, 20.5, 4, 4.5), 1, 1);
}

// Office notices: a page with lines and a folded corner.
void page(QPainter& p)
{
    p.drawPath(outline({{{13, 11}, 2}, {{25.5, 11}, 0}, {{31, 16.5}, 0}, {{31, 33}, 2}, {{13, 33}, 2}}));
    p.setBrush(QColor(250, 200, 200));
    p.drawPolygon(QPolygonF{QPointF(25.5, 11), QPointF(25.5, 16.5), QPointF(31, 16.5)});
    QPen line = whiteLine(1.8);
    line.setColor(kRed);
    p.setPen(line);
    for (const double y : {20.0, 24.0, 28.0})
        p.drawLine(QPointF(17, y), QPointF(y == 28.0 ? 23 : 27, y));
}

// The door records: a door ajar with its handle.
void door(QPainter& p)
{
    p.setPen(whiteLine(2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(11, 32.5), QPointF(33, 32.5));
    p.drawRect(QRectF(14, 11, 16, 21.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{QPointF(14, 11), QPointF(24, 13.5), QPointF(24, 34), QPointF(14, 32.5)});
    p.setBrush(kPurple);
    p.drawEllipse(QPointF(21.5, 23), 1.4, 1.4);
}

// A person, as the shipped head images draw one.
void person(QPainter& p)
{
    p.drawEllipse(QPointF(22, 17.5), 6, 6);
    QPainterPath body;
    body.moveTo(11, 34);
    body.cubicTo(11, 27, 16, 25.5, 22, 25.5);
    body.cubicTo(28, 25.5, 33, 27, 33, 34);
    body.closeSubpath();
    p.drawPath(body);
}

// The application's V, on the same 44-unit grid; the SVG is written from the same points.
const QPolygonF kVee{QPointF(13.2, 13.5), QPointF(18.3, 13.5), QPointF(22, 25),   QPointF(25.7, 13.5),
                     QPointF(30.8, 13.5), QPointF(24.7, 31),   QPointF(19.3, 31)};

void vee(QPainter& p)
{
    p.drawPolygon(kVee);
}

QByteArray veeSvg()
{
    QByteArray path;
    for (const QPointF& point : kVee)
        path += (path.isEmpty() ? "M" : " L") + QByteArray::number(point.x()) + ' ' + QByteArray::number(point.y());
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"44\" height=\"44\" viewBox=\"0 0 44 44\">\n"
           "  <circle cx=\"22\" cy=\"22\" r=\"22\" fill=\"" + kOrange.name().toLatin1() + "\"/>\n"
           "  <path d=\"" + path + " Z\" fill=\"#ffffff\"/>\n"
           "</svg>\n";
}

bool save(const QImage& image, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

bool drawApplicationIcon(const QDir& out)
{
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString size = QStringLiteral("%1x%1").arg(side);
        if (!save(badge(side, kOrange, vee), out.filePath(QStringLiteral("hicolor/%1/apps/velune.png").arg(size))))
            return false;
    }
    QFile svg(out.filePath(QStringLiteral("velune.svg")));
    return svg.open(QIODevice::WriteOnly) && svg.write(veeSvg()) > 0;
}

QImage arrow(bool open)
{
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    if (open)
        p.drawPolygon(QPolygonF{QPointF(3, 5), QPointF(11, 5), QPointF(7, 10)});
    else
        p.drawPolygon(QPolygonF{QPointF(5, 3), QPointF(10, 7), QPointF(5, 11)});
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const struct {
        const char* name;
        QImage image;
    } images[] = {
        {"Chat_FileHelper_icon", badge(44, kGreen, folder)},
        {"notifyspzs", badge(44, kBlue, clipboard)},
        {"commonIconCRM", badge(44, kTeal, briefcase)},
        {"notifyoasp", badge(44, kRed, page)},
        {"AppList_iconDoorCollection", badge(44, kPurple, door)},
        {"commonIconHead60", badge(60, kGrey, person)},
        {"commonIconStatusImage", badge(32, kOrange, vee)},
        {"groupIconTreeClose", arrow(false)},
        {"groupIconTreeOpen", arrow(true)},
    };
    for (const auto& [name, image] : images)
        if (!save(image, out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"))))
            return 1;
    if (argc > 2 && !drawApplicationIcon(QDir(QString::fromLocal8Bit(argv[2]))))
        return 1;
    return 0;
}
