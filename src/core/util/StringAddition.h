#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QUrl>

#include <functional>
#include <optional>

// Additions to text values. Lengths, first and last characters are UTF-16 units throughout.
namespace velune::StringAddition {

// A set of UTF-16 units, for the trimming operations.
class CharacterSet {
public:
    explicit CharacterSet(std::function<bool(QChar)> contains) : m_contains(std::move(contains)) {}
    // Space separators and tab; line breaks are not white space here.
    static CharacterSet whitespace();
    // Every separator, U+0009 to U+000D and U+0085.
    static CharacterSet whitespaceAndNewline();
    static CharacterSet newline();
    static CharacterSet fromCharacters(const QString& characters);
    bool contains(QChar unit) const { return m_contains(unit); }

private:
    std::function<bool(QChar)> m_contains;
};

// The decimal integer at the start of text after leading white space (an optional sign, then
// digits), clamped to the 32-bit range; 0 when there is none.
int intValue(const QString& text);
// The same for a 64-bit value.
qint64 longLongValue(const QString& text);
// The floating-point number at the start of text after leading white space; 0 when none.
double doubleValue(const QString& text);

// Folders and values of the process.
QString documentPath();
bool addSkipBackupAttributeToItemAtURL(const QUrl& url);
QString cachePath();
QString formatCurDate(); // "yyyy-MM-dd HH:mm:ss", local time
QString formatCurDay();  // "yyyy-MM-dd"
QString getAppVer();

// Indented JSON of a map or list; null when JSON cannot represent the contents.
QString jsonStringFromDic(const QVariant& object);

// "500 bytes", "1.00KB", "1.50KB/s": steps of 1024, two decimals from the second unit on.
QString stringFromQuantity(double quantity, const QStringList& units, const QString& suffix = QString());
QString stringFromByteQuantity(double quantity, const QString& suffix = QString());
QString stringFromBitQuantity(double quantity, const QString& suffix = QString());

// Tests.
bool isEmpty(const QString& text); // empty or horizontal white space only
bool allSpaceAllNewLine(const QString& text);
bool isRightEmail(const QString& text);
bool isContainsSpecialChar(const QString& text); // true: only Latin letters and CJK ideographs
bool isContainsEmoji(const QString& text);
bool isChinessWord(const QString& text);
bool isAlphaWord(const QString& text);
bool isNumberWord(const QString& text);
bool isOlderVersionThan(const QString& text, const QString& version);
bool isNewerVersionThan(const QString& text, const QString& version);
// Runs of digits compare by value ("1.10" after "1.9"); -1, 0 or 1.
int compareNumerically(const QString& a, const QString& b);

// Transformations.
QString trim(const QString& text);
QString removeAllSpace(const QString& text);
QString noWhiteSpaceString(const QString& text);
QString notnullString(const QString& text);
// Unlike a plain trim, a text made only of set members is returned unchanged.
QString stringByTrimmingLeftCharactersInSet(const QString& text, const CharacterSet& set);
QString stringByTrimmingRightCharactersInSet(const QString& text, const CharacterSet& set);
// The text percent-escaped as UTF-8 and parsed; an invalid URL when it does not parse.
QUrl toURL(const QString& text);
QString MD5(const QString& text);
QString formatPhoneNumber(const QString& text); // "138 0013 8000", or empty unless 11 units
QString getNowDate();                            // "2024/3/5 星期二"
QString pinyin(const QString& text);             // 张三 gives zhangsan
QString pinyinInitial(const QString& text);      // 张三 gives zs
QString wordFirstAlpha(const QString& text);     // 张 gives Z
// Mandarin to toneless Latin syllables separated by single spaces; Latin and digits stay.
QString transliterate(const QString& text);
QString profileName(const QString& text);
int letterRange(const QString& text);
int numberRange(const QString& text);
// How many regular expressions the checks above have built on the calling thread.
int expressionsBuilt();

// Measurement; main thread.
double heightForWidth(const QString& text, double width, const std::optional<QFont>& font = std::nullopt,
                      const std::optional<QTextOption>& style = std::nullopt);
double widthByFont(const QString& text, const QFont& font, double fixHeight);

} // namespace velune::StringAddition
