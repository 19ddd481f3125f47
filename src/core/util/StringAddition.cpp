/*
 * Reads, tests, compares, trims and converts text, and supplies a few process values such as
 * folders, dates and the version. The pattern tests go through wholeMatch(), which takes its
 * expressions from a per-thread cache, while the white space tests and trims share a few unit
 * predicates that CharacterSet also wraps. The romanised forms start from transliterate(), which
 * uses one ICU object under a lock. Dates come from Clock, and the folder paths are worked out
 * once and kept.
 */
#include "core/util/StringAddition.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velune::StringAddition {

namespace {

// Gives the size of the text when it is all white space, so the number readers then find no digit
// and return 0.
qsizetype skipLeadingSpace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// Clamps at the bounds of T instead of wrapping, as text-to-number conversions do.
template <typename T>
T leadingInteger(const QString& text)
{
    qsizetype i = skipLeadingSpace(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulate toward the sign so the most negative value fits.
    T value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const T digit = T(text.at(i).unicode() - u'0');
        if (negative) {
            // Tests before multiplying, so the value cannot overflow. For int, -214748364 followed
            // by 8 passes, as (min + 8) / 10 is -214748364, and gives exactly the minimum;
            // followed by 9 the bound is -214748363 and the minimum is returned.
            if (value < (std::numeric_limits<T>::min() + digit) / 10)
                return std::numeric_limits<T>::min();
            value = value * 10 - digit;
        } else {
            // The same test upward: 214748364 followed by 7 reaches the int maximum, followed by 8
            // it clamps.
            if (value > (std::numeric_limits<T>::max() - digit) / 10)
                return std::numeric_limits<T>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

// Counts the misses of the cache in anchored(). The static expressions in doubleValue() and
// notnullString() are not counted.
thread_local int t_expressionsBuilt = 0;

// Building an expression costs far more than matching it, and the avatar initials match on
// every paint. A built expression is only reentrant, so each thread keeps its own.
const QRegularExpression& anchored(std::string_view pattern)
{
    // std::less<> lets find() take the string_view without building a std::string. Map nodes stay
    // put when others are added, so a returned reference holds until the thread ends.
    thread_local std::map<std::string, QRegularExpression, std::less<>> built;
    if (const auto it = built.find(pattern); it != built.end())
        return it->second;
    ++t_expressionsBuilt;
    QRegularExpression re(
        QRegularExpression::anchoredPattern(QString::fromUtf8(pattern.data(), qsizetype(pattern.size()))));
    re.optimize();
    return built.emplace(std::string(pattern), std::move(re)).first->second;
}

// Empty text fails before any matching, so each test built on this gives false for it. The pattern
// must cover the whole text: 12a is no number word.
bool wholeMatch(const QString& text, std::string_view pattern)
{
    return !text.isEmpty() && anchored(pattern).match(text).hasMatch();
}

// Tab is a control character outside the space separator category, so it needs its own test.
bool isHorizontalWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The controls U+0009 to U+000D and U+0085 belong to no separator category, hence the explicit
// tests beside the categories.
bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space
           || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

// Moves both ends inwards without letting them cross, so a text made only of members gives an
// empty result.
QString trimmedBy(const QString& text, bool (*member)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && member(text.at(begin)))
        ++begin;
    while (end > begin && member(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Checks that JSON can hold every value, as the writer would before producing any text.
bool representableInJson(const QVariant& value)
{
    // Recurses through maps and lists, so one bad value at any depth refuses the whole. A type
    // that is not listed, an invalid variant included, is refused.
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const auto map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!representableInJson(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantHash: {
        const auto hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            if (!representableInJson(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const auto list = value.toList();
        for (const auto& element : list)
            if (!representableInJson(element))
                return false;
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no way to write infinity or NaN.
        return std::isfinite(value.toDouble());
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Nullptr:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return true;
    default:
        return false;
    }
}

// One ICU object with the mutex that transliterate() holds while using it. A failed creation
// leaves the instance null, and transliterate() then returns its text unchanged.
struct Transliterator {
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> instance;
    Transliterator()
    {
        UErrorCode status = U_ZERO_ERROR;
        // The two steps run in turn: Han characters become Latin syllables with tone marks, then
        // the marks are dropped, so 张 passes through zhāng to zhang.
        instance.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            instance.reset();
    }
};

} // namespace

CharacterSet CharacterSet::whitespace()
{
    return CharacterSet(isHorizontalWhitespace);
}

CharacterSet CharacterSet::whitespaceAndNewline()
{
    return CharacterSet(isWhitespaceOrNewline);
}

CharacterSet CharacterSet::newline()
{
    return CharacterSet(isNewline);
}

CharacterSet CharacterSet::fromCharacters(const QString& characters)
{
    // The lambda keeps its own QString, so the set may outlive the argument.
    return CharacterSet([characters](QChar c) { return characters.contains(c); });
}

int intValue(const QString& text)
{
    return leadingInteger<int>(text);
}

qint64 longLongValue(const QString& text)
{
    return leadingInteger<qint64>(text);
}

double doubleValue(const QString& text)
{
    // Takes the number at the front and ignores what follows: 12.5kg gives 12.5 and .5 gives 0.5.
    // An exponent needs a digit, so 3e reads as 3.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?"));
    const auto match = number.match(text.mid(skipLeadingSpace(text)));
    return match.hasMatch() ? match.captured(0).toDouble() : 0.0;
}

QString documentPath()
{
    static std::once_flag once;
    static QString path;
    // Concurrent first calls wait here until the path is set.
    std::call_once(once, [] {
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(path));
    });
    return path;
}

bool addSkipBackupAttributeToItemAtURL(const QUrl&)
{
    return true; // no backup service to exclude anything from
}

QString cachePath()
{
    static const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return path;
}

QString formatCurDate()
{
    return Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString formatCurDay()
{
    return Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString getAppVer()
{
    // The deployment setting wins, then the version set on the application, then the one compiled
    // in.
    const QString bundled = DeploymentSettings::instance().string(QStringLiteral("bundle.CFBundleVersion"));
    if (!bundled.isEmpty())
        return bundled;
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(VELUNE_VERSION) : version;
}

QString jsonStringFromDic(const QVariant& object)
{
    const int type = object.typeId();
    const bool container = type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
                           || type == QMetaType::QVariantList || type == QMetaType::QStringList;
    // Scalars are refused at the top level. The contents are checked before the conversion because
    // Qt would write a NaN as null instead of failing.
    if (!container || !representableInJson(object))
        return QString();
    const QByteArray json = QJsonDocument::fromVariant(object).toJson(QJsonDocument::Indented);
    return json.isEmpty() ? QString() : QString::fromUtf8(json);
}

QString stringFromQuantity(double quantity, const QStringList& units, const QString& suffix)
{
    // A list with fewer than four units leaves the unit out instead of reading past its end.
    const auto unit = [&](int i) { return i < units.size() ? units.at(i) : QString(); };
    // The first step drops the fraction instead of rounding: 1023.9 gives 1023.
    if (quantity < 1024)
        return QString::number(qint64(std::trunc(quantity))) + unit(0) + suffix;
    // Starts from the last unit and steps down for smaller quantities: 1536 takes divisor 1024 and
    // gives 1.50. There is no larger unit, so 1099511627776 gives 1024.00 in the fourth.
    int index = 3;
    double divisor = 1073741824.0;
    if (quantity < 1048576) {
        index = 1;
        divisor = 1024.0;
    } else if (quantity < 1073741824) {
        index = 2;
        divisor = 1048576.0;
    }
    return QString::asprintf("%.2f", quantity / divisor) + unit(index) + suffix;
}

QString stringFromByteQuantity(double quantity, const QString& suffix)
{
    // Translated once, at the first call, so a translator installed later does not change these
    // units.
    static const QStringList units = {
        QCoreApplication::translate("StringAddition", " bytes"), QCoreApplication::translate("StringAddition", "KB"),
        QCoreApplication::translate("StringAddition", "MB"), QCoreApplication::translate("StringAddition", "GB")};
    return stringFromQuantity(quantity, units, suffix);
}

QString stringFromBitQuantity(double quantity, const QString& suffix)
{
    static const QStringList units = {
        QCoreApplication::translate("StringAddition", " bits"), QCoreApplication::translate("StringAddition", "Kb"),
        QCoreApplication::translate("StringAddition", "Mb"), QCoreApplication::translate("StringAddition", "Gb")};
    return stringFromQuantity(quantity, units, suffix);
}

bool isEmpty(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), isHorizontalWhitespace);
}

bool allSpaceAllNewLine(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), isWhitespaceOrNewline);
}

bool isRightEmail(const QString& text)
{
    return wholeMatch(text, "[a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+");
}

bool isContainsSpecialChar(const QString& text)
{
    return wholeMatch(text, "[a-zA-Z\u4e00-\u9fa5]+");
}

bool isContainsEmoji(const QString& text)
{
    // Walks by grapheme and looks at no more than the first two units of each.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        // toNextBoundary() gives -1 when there is no further boundary; taking the end of the text
        // instead makes sure the loop stops.
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const char16_t h = text.at(start).unicode();
        const bool hasSecond = end - start >= 2;
        const char16_t l = hasSecond ? text.at(start + 1).unicode() : 0;
        if (h >= 0xD800 && h <= 0xDBFF) {
            if (hasSecond) {
                // Joins a surrogate pair into its code point: D83D DE00 gives 0x3D * 0x400 + 0x200
                // + 0x10000 = 0x1F600, which is in the range.
                const char32_t cp = char32_t(h - 0xD800) * 0x400 + char32_t(l - 0xDC00) + 0x10000;
                if (cp >= 0x1D000 && cp <= 0x1F77F)
                    return true;
            }
        } else {
            if ((h >= 0x2100 && h <= 0x27FF && h != 0x263B) || (h >= 0x2B05 && h <= 0x2B07)
                || (h >= 0x2934 && h <= 0x2935) || (h >= 0x3297 && h <= 0x3299) || h == 0x00A9 || h == 0x00AE
                || h == 0x303D || h == 0x3030 || h == 0x2B55 || h == 0x2B1C || h == 0x2B1B || h == 0x2B50)
                return true;
            // U+20E3 is the combining keycap, so a digit directly followed by it counts.
            if (hasSecond && l == 0x20E3)
                return true;
        }
        start = end;
    }
    return false;
}

bool isChinessWord(const QString& text)
{
    return wholeMatch(text, "[\u4e00-\u9fa5]+");
}

bool isAlphaWord(const QString& text)
{
    return wholeMatch(text, "[A-Za-z]+");
}

bool isNumberWord(const QString& text)
{
    return wholeMatch(text, "[0-9]+");
}

// Walks both texts together, comparing digit runs as numbers and everything else unit by unit.
// When one text ends first the longer is greater, so 1.2 comes before 1.2.0.
int compareNumerically(const QString& a, const QString& b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && isDigit(a.at(ei)))
                ++ei;
            while (ej < b.size() && isDigit(b.at(ej)))
                ++ej;
            // Compare the runs by value without converting: drop leading zeros, then length, then digits.
            qsizetype si = i;
            qsizetype sj = j;
            // One digit is always left, so 0 and 00 compare as equal.
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number: for 1.10 against 1.9 the
            // lengths 2 and 1 decide. As nothing is converted, a run of any length cannot
            // overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            // Each side skips its own run, since equal runs may differ in length, as 007 and 7 do.
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool isOlderVersionThan(const QString& text, const QString& version)
{
    return compareNumerically(text, version) < 0;
}

bool isNewerVersionThan(const QString& text, const QString& version)
{
    return compareNumerically(text, version) > 0;
}

QString trim(const QString& text)
{
    return trimmedBy(text, isWhitespaceOrNewline);
}

QString removeAllSpace(const QString& text)
{
    // Only U+0020 goes; tabs and wide spaces stay.
    QString result = text;
    return result.remove(u' ');
}

QString noWhiteSpaceString(const QString& text)
{
    QString result = text;
    // Line breaks go wherever they stand, the trim takes other white space off the ends, and the
    // last step removes plain spaces. A tab between words stays.
    result.remove(u'\r').remove(u'\n');
    result = trim(result);
    return result.remove(u' ');
}

QString notnullString(const QString& text)
{
    if (text == u"null")
        return QStringLiteral("");
    // The Unicode option makes the class match spaces outside ASCII too, such as U+3000.
    static const QRegularExpression space(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    return result.remove(space);
}

QString stringByTrimmingLeftCharactersInSet(const QString& text, const CharacterSet& set)
{
    qsizetype i = 0;
    while (i < text.size() && set.contains(text.at(i)))
        ++i;
    return i == text.size() ? text : text.mid(i);
}

// A text made only of set members comes out empty here, unlike in the left trim.
QString stringByTrimmingRightCharactersInSet(const QString& text, const CharacterSet& set)
{
    qsizetype end = text.size();
    while (end > 0 && set.contains(text.at(end - 1)))
        --end;
    return text.left(end);
}

QUrl toURL(const QString& text)
{
    // Characters that may stand in a URL stay; everything else, "%" included, is escaped.
    const QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral("!#$&'()*+,/:;=?@~"));
    // An escape already in the text has been escaped again by now: %20 has become %2520. The
    // escaped form is pure ASCII, so fromLatin1() loses nothing.
    const QUrl url(QString::fromLatin1(escaped), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// Hashes the UTF-8 bytes up to the first zero byte, where a C string would end, and gives 32
// lower-case hex digits.
QString MD5(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString formatPhoneNumber(const QString& text)
{
    if (text.size() != 11)
        return QStringLiteral("");
    // The single arg() call fills all places in one pass, so a % in the text is not taken for a
    // place.
    return QStringLiteral("%1 %2 %3").arg(text.mid(0, 3), text.mid(3, 4), text.mid(7, 4));
}

QString getNowDate()
{
    static const char* const weekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    const QDate today = Clock::instance().now().toLocalTime().date();
    const int sundayFirst = today.dayOfWeek() % 7; // Qt counts Monday 1 ... Sunday 7
    return QStringLiteral("%1/%2/%3 %4")
        .arg(today.year())
        .arg(today.month())
        .arg(today.day())
        .arg(QString::fromUtf8(weekdays[sundayFirst]));
}

QString transliterate(const QString& text)
{
    static Transliterator shared;
    // Held for the whole conversion, so calls from several threads run one after another.
    std::lock_guard lock(shared.mutex);
    if (!shared.instance)
        return text;
    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    shared.instance->transliterate(value);
    // Copies the units out, since value owns the buffer and ends with this call.
    return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

QString pinyin(const QString& text)
{
    return removeAllSpace(transliterate(text));
}

QString pinyinInitial(const QString& text)
{
    QString initials;
    // Each piece gives its first unit, so hello world gives hw. Empty parts must be skipped
    // because at(0) needs a unit to read.
    for (const QString& piece : transliterate(text).split(u' ', Qt::SkipEmptyParts))
        initials += piece.at(0);
    return initials;
}

QString wordFirstAlpha(const QString& text)
{
    const QString latin = transliterate(text);
    return latin.isEmpty() ? QString() : QString(latin.at(0).toUpper());
}

// Picks the one unit shown for a name: the first if it is a Latin letter, otherwise the last, with
// a letter made upper-case. 张三 gives 三, tom gives T and 7b gives B. A name of a single unit comes
// back as it is, so t stays lower-case.
QString profileName(const QString& text)
{
    const QString compact = removeAllSpace(text);
    if (compact.isEmpty())
        return QStringLiteral("");
    if (compact.size() == 1)
        return compact;
    QChar unit = compact.at(0);
    if (isChinessWord(QString(unit)) || !isAlphaWord(QString(unit)))
        unit = compact.at(compact.size() - 1);
    if (isAlphaWord(QString(unit)))
        unit = unit.toUpper();
    return QString(unit);
}

// The whole text must lie in one group: abc gives 0, while tom mixes groups and matches none. 0 is
// also the answer for no match.
int letterRange(const QString& text)
{
    static const char* const groups[] = {"[A-Ea-e]+", "[F-Kf-k]+", "[I-Oi-o]+", "[P-Sp-s]+", "[T-Xt-x]+", "[Y-Zy-z]+"};
    for (int i = 0; i < 6; ++i)
        if (wholeMatch(text, groups[i]))
            return i;
    return 0;
}

int expressionsBuilt()
{
    return t_expressionsBuilt;
}

// intValue() gives 0 for text without a number, so such text lands in 2 together with 0 and 9.
// Values 1 to 4 give 0; the rest, such as 5, 12 or -3, give 1.
int numberRange(const QString& text)
{
    const int value = intValue(text);
    if (value == 0 || value == 9)
        return 2;
    if (value >= 1 && value <= 4)
        return 0;
    return 1;
}

} // namespace velune::StringAddition
