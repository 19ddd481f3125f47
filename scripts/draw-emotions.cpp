// Draws the built-in emotion images (resources/emotions/emotions/bqN@2x.png) from the colour
// emoji font (Debian fonts-noto-color-emoji): each emotion of emotionList.xml gets the picture
// that says the same, cut to what it covers and fitted into 48 × 48 px. The pictures are the
// font's, under its SIL Open Font License 1.1.
//
//   g++ -std=c++20 -fPIC scripts/draw-emotions.cpp -o /tmp/draw-emotions $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw-emotions resources/emotions

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// The picture of each emotion's text, as the emotion list names it.
const QHash<QString, QString>& pictures()
{
    // Built once on the first call and shared afterwards. Callers look texts up with value(), so a
    // text that has no entry here yields an empty string, which main() counts as a failure instead
    // of drawing something else.
    static const QHash<QString, QString> map = {
        {"[微笑]", "🙂"}, {"[大笑]", "😃"}, {"[哈哈]", "😄"}, {"[偷笑]", "🤭"}, {"[憨笑]", "😁"},
        {"[害羞]", "😳"}, {"[调皮]", "😜"}, {"[得意]", "😏"}, {"[可爱]", "🥰"}, {"[酷]", "😎"},
        {"[惊讶]", "😮"}, {"[惊恐]", "😱"}, {"[疑问]", "❓"}, {"[晕]", "😵"}, {"[衰]", "😫"},
        {"[睡觉]", "😴"}, {"[困]", "😪"}, {"[打哈欠]", "🥱"}, {"[发呆]", "😶"}, {"[难过]", "🙁"},
        {"[流泪]", "😢"}, {"[大哭]", "😭"}, {"[委屈]", "🥺"}, {"[快哭了]", "😥"}, {"[生气]", "😠"},
        {"[发怒]", "😡"}, {"[抓狂]", "🤯"}, {"[鄙视]", "😒"}, {"[白眼]", "🙄"}, {"[撇嘴]", "😕"},
        {"[色]", "😍"}, {"[亲亲]", "😙"}, {"[飞吻]", "😘"}, {"[坏笑]", "😈"}, {"[奸笑]", "😼"},
        {"[阴险]", "👿"}, {"[嘘]", "🤫"}, {"[闭嘴]", "🤐"}, {"[吐]", "🤮"}, {"[汗]", "😅"},
        {"[冷汗]", "😰"}, {"[擦汗]", "😓"}, {"[尴尬]", "😬"}, {"[无语]", "😑"}, {"[叹气]", "😔"},
        {"[思考]", "🤔"}, {"[期待]", "👀"}, {"[感动]", "🥹"}, {"[开心]", "😀"}, {"[兴奋]", "🥳"},
        {"[骄傲]", "🏅"}, {"[傲慢]", "🤨"}, {"[愉快]", "😊"}, {"[悠闲]", "😌"}, {"[奋斗]", "💪"},
        {"[加油]", "🔥"}, {"[咒骂]", "🤬"}, {"[敲打]", "🔨"}, {"[再见]", "👋"}, {"[拜拜]", "🙋"},
        {"[捂脸]", "🤦"}, {"[吃瓜]", "🍿"}, {"[机智]", "🤓"}, {"[皱眉]", "😣"}, {"[耶]", "✌️"},
        {"[好的]", "🙆"}, {"[收到]", "✅"}, {"[辛苦了]", "🙇"}, {"[谢谢]", "💐"}, {"[抱抱]", "🤗"},
        {"[爱心]", "❤️"}, {"[心碎]", "💔"}, {"[点赞]", "👍"}, {"[差评]", "👎"}, {"[鼓掌]", "👏"},
        {"[握手]", "🤝"}, {"[胜利]", "🥇"}, {"[抱拳]", "🤛"}, {"[拳头]", "👊"}, {"[勾引]", "👉"},
        {"[拜托]", "🤲"}, {"[合十]", "🙏"}, {"[强]", "💯"}, {"[弱]", "📉"}, {"[玫瑰]", "🌹"},
        {"[凋谢]", "🥀"}, {"[礼物]", "🎁"}, {"[红包]", "🧧"}, {"[蛋糕]", "🎂"}, {"[咖啡]", "☕"},
        {"[啤酒]", "🍺"}, {"[干杯]", "🍻"}, {"[饭]", "🍚"}, {"[西瓜]", "🍉"}, {"[苹果]", "🍎"},
        {"[面条]", "🍜"}, {"[太阳]", "☀️"}, {"[月亮]", "🌙"}, {"[星星]", "⭐"}, {"[闪电]", "⚡"},
        {"[下雨]", "🌧️"}, {"[雪花]", "❄️"}, {"[彩虹]", "🌈"}, {"[炸弹]", "💣"}, {"[菜刀]", "🔪"},
        {"[刀]", "🗡️"}, {"[足球]", "⚽"}, {"[篮球]", "🏀"}, {"[乒乓]", "🏓"}, {"[奖杯]", "🏆"},
        {"[灯泡]", "💡"}, {"[钱]", "💰"}, {"[猪头]", "🐷"}, {"[狗头]", "🐶"}, {"[猫]", "🐱"},
        {"[兔子]", "🐰"}, {"[熊猫]", "🐼"}, {"[小鸡]", "🐤"}, {"[青蛙]", "🐸"}, {"[蛇]", "🐍"},
        {"[跳跳]", "🤸"}, {"[转圈]", "🌀"}, {"[发抖]", "🥶"}, {"[怄气]", "🙍"}, {"[跳绳]", "🏃"},
        {"[挥手]", "🖐️"}, {"[激动]", "😆"}, {"[街舞]", "🕺"}, {"[献吻]", "💋"}, {"[左哼哼]", "😤"},
        {"[右哼哼]", "😾"}, {"[嘿哈]", "🥋"}, {"[旺柴]", "🐕"}, {"[哇]", "🤩"}, {"[让我看看]", "🧐"},
        {"[叹]", "😩"}, {"[苦涩]", "🥲"}, {"[裂开]", "💥"}, {"[好滴]", "👌"}, {"[庆祝]", "🎉"},
        {"[烟花]", "🎆"}, {"[爆竹]", "🧨"}, {"[福]", "🏮"}, {"[发]", "🤑"}, {"[OK]", "🆗"},
        {"[NO]", "🙅"},
    };
    return map;
}

// Pixel sizes: the edge of the finished image, the box the picture is fitted into, which leaves a
// margin of at least 1 px on each side, and the scratch canvas. The canvas must stay larger than a
// glyph at the font size set in main(), or the crop would measure a picture already cut off.
constexpr int kSide = 48, kInner = 46, kLarge = 160;

// Paints the text on the large canvas, finds the bounding box of its visible pixels, then scales
// that box and centres it in the output. Returns a null image when nothing visible was painted.
QImage draw(const QString& picture, const QFont& font)
{
    QImage large(kLarge, kLarge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this the scan below would measure leftover
    // memory.
    large.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&large);
        p.setFont(font);
        p.drawText(large.rect(), Qt::AlignCenter, picture);
    }
    // What the glyph covers, so that every picture fills the square alike.
    int left = kLarge, top = kLarge, right = -1, bottom = -1;
    // Every pixel is visited to grow the box. Alpha of 8 or less out of 255 is ignored, so a faint
    // fringe does not widen the box and shrink the picture.
    for (int y = 0; y < kLarge; ++y)
        for (int x = 0; x < kLarge; ++x)
            if (qAlpha(large.pixel(x, y)) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // right keeps its starting value of -1 only when no pixel passed the threshold.
    if (right < 0)
        return {};
    // A QRect made from two points includes both corners, so left 12 and right 147 give a width of
    // 136. The aspect ratio is kept: a box of 136 × 128 becomes 46 × 43.
    const QImage glyph = large.copy(QRect(QPoint(left, top), QPoint(right, bottom)))
                             .scaled(kInner, kInner, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(kSide, kSide, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Integer division puts an odd spare pixel below or to the right: a height of 43 leaves 5, so
    // 2 above and 3 below.
    p.drawImage((kSide - glyph.width()) / 2, (kSide - glyph.height()) / 2, glyph);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before fonts are used. It also takes Qt's own options out of argv, so the count
    // below sees only the folder.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-emotions RESOURCES/emotions\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QFile list(dir.filePath("emotionList.xml"));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no emotionList.xml in %s\n", argv[1]);
        return 1;
    }
    // Checked first because Qt silently substitutes another font for a missing one, and the wrong
    // pictures would then be saved over the images.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
        std::fprintf(stderr, "the colour emoji font (fonts-noto-color-emoji) is not installed\n");
        return 1;
    }
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(109); // the font's own bitmap size: drawn unscaled
    int failed = 0, drawn = 0;
    QXmlStreamReader xml(&list);
    while (!xml.atEnd()) {
        // Only start tags pass, so an element is handled once and not again at its end tag.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Emoticon"))
            continue;
        const QString text = xml.attributes().value("Text").toString();
        const QString file = xml.attributes().value("File").toString();
        const QString picture = pictures().value(text);
        const QImage image = picture.isEmpty() ? QImage() : draw(picture, font);
        // A null image is never saved. The format follows from the extension in the File
        // attribute, and save() creates no folders, so emotions/ must already exist. A failure
        // does not stop the run, so one pass reports all of them.
        if (image.isNull() || !image.save(dir.filePath("emotions/" + file))) {
            std::fprintf(stderr, "%s (%s): not drawn\n", qPrintable(file), qPrintable(text));
            ++failed;
            continue;
        }
        ++drawn;
    }
    std::printf("%d drawn, %d failed\n", drawn, failed);
    return failed ? 1 : 0;
}
