/*
 * Small helpers for text that goes into URLs, LIKE patterns, colours and text avatars. Most are
 * pure functions of their arguments that can be called in any order. The avatar style is the one
 * with several steps: it picks one character of the name or the pinyin and leaves the grouping to
 * StringAddition.
 */
#include "core/util/UtilToolsText.h"

#include "core/Logging.h"
#include "core/util/StringAddition.h"

#include <QCryptographicHash>

namespace velune::UtilTools {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The flag is set for characters of a name, which are turned into their first letter before
// grouping; a pinyin character is passed on as it is. What is no ideograph, ASCII letter or digit
// gets style 5.
int styleOfCharacter(QChar c, bool transliterateIdeograph)
{
    const QString unit(c);
    if (StringAddition::isChinessWord(unit))
        return StringAddition::letterRange(transliterateIdeograph ? StringAddition::wordFirstAlpha(unit) : unit);
    if (isAsciiLetter(c))
        return StringAddition::letterRange(unit);
    if (isDigit(c))
        return StringAddition::numberRange(unit);
    return 5;
}

} // namespace

QString encodeURLString(const QString& text)
{
    static const QString reserved = QStringLiteral("?!@#$^&%*+,:;='\"`<>()[]{}/\\| ");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A space becomes %20 and { becomes %7B. The percent sign is reserved too, so encoding
        // twice turns %20 into %2520. Since : and / are also encoded, this suits a part of an
        // address, not a whole one.
        if (reserved.contains(c))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

bool isHttpUrl(const QString& text)
{
    return text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"));
}

bool containHttpStr(const QString& text)
{
    return text.contains(QStringLiteral("http://")) || text.contains(QStringLiteral("https://"));
}

QString deleteSpecialChar(const QString& text)
{
    QString out = text;
    return out.remove(u'\n').remove(u'\t').remove(u'\r');
}

QString getInitials(const QString& text)
{
    // Starts as an empty but not null text, so the result is not null even when nothing is kept.
    QString out(QStringLiteral(""));
    for (const QChar c : text)
        if (!(c >= u'a' && c <= u'z'))
            out += c;
    return out;
}

QColor colorWithHexColorString(const QString& text)
{
    if (text.isNull())
        return QColor::fromRgbF(0, 0, 0, 1);
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X'))
        i += 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        // Reading stops at the first character that is no hex digit, so a leading # leaves 0,
        // which is black.
        const int digit = QStringLiteral("0123456789abcdef").indexOf(text.at(i).toLower());
        if (digit < 0)
            break;
        value = std::min<quint64>(value * 16 + quint64(digit), 0xFFFFFFFFu); // the scanner stops at 32 bits
    }
    // Only the low 24 bits count and the colour is opaque: "FFF" is 0x000FFF, so red 0, green 15,
    // blue 255. A value held at the 32-bit limit comes out white.
    const auto component = [value](int shift) { return float((value >> shift) & 0xFF) / 255.0f; };
    return QColor::fromRgbF(component(16), component(8), component(0), 1.0f);
}

QString transSqlKeyword(const QString& keyword)
{
    static const QString special = QStringLiteral("%_\\&[]/");
    QString out;
    out.reserve(keyword.size() * 2);
    for (const QChar c : keyword) {
        if (special.contains(c))
            out += u'/';
        out += c;
    }
    return out;
}

QString sha1(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool canShowProfileImageWithURLString(const QString& url, const QString& userName, const QString&)
{
    // The test is on the ending only, so an address ending in "woman.jpg" counts as the default
    // photo too.
    return !userName.isEmpty() && (url.isEmpty() || url.endsWith(QStringLiteral("man.jpg")));
}

int getprofileTypeWithName(const QString& name, const QString& pinyin)
{
    if (!name.isEmpty() && isAsciiLetter(name.at(0)))
        return StringAddition::letterRange(name.left(1));
    if (!pinyin.isEmpty()) {
        // Only the part before the first tab counts, and its last character decides: "zhangsan", a
        // tab and "zs" gives n.
        const QString head = pinyin.section(u'\t', 0, 0);
        return head.isEmpty() ? 5 : styleOfCharacter(head.back(), false);
    }
    return name.isEmpty() ? 5 : styleOfCharacter(name.back(), true);
}

bool ScreeningRecordPermissionCheck()
{
    return true;
}

void openSettingScreenCapture()
{
    Log::info(QStringLiteral("screen capture settings requested; no settings pane on this platform"));
}

void openSettingMicrophone()
{
    Log::info(QStringLiteral("microphone settings requested; no settings pane on this platform"));
}

} // namespace velune::UtilTools
