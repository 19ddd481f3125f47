/*
 * Pins down the small text, dictionary, date, key-event and notification helpers, mostly with
 * tables of inputs and expected answers. The edge rows matter as much as the plain ones: they fix
 * what happens on empty, null, overflowing or half-readable input, which callers can rely on.
 * Helpers that depend on the current time are run against a fake clock, so their answers are
 * exact. The JSON tests join the two main namespaces, since text written by the string helpers is
 * parsed back by the dictionary helpers.
 */
#include "core/util/DateAddition.h"
#include "core/util/DictionaryAddition.h"
#include "core/util/EventAddition.h"
#include "core/util/NotificationAddition.h"
#include "core/util/StringAddition.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QKeyEvent>

namespace foundation_test {

using namespace velune;
namespace S = velune::StringAddition;
namespace D = velune::DictionaryAddition;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the instant from local date and time, because the day tests compare calendar days in the
// local zone. The default of noon keeps a date well away from either midnight.
qint64 localMs(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

} // namespace

TEST(StringAddition, AvatarTextAndColourGroups)
{
    // A Latin start gives its first letter in upper case (li lei is L, a9 is A); otherwise the
    // last character is taken (9号 is 号). A single character is returned unchanged, so x stays
    // lower case.
    const struct {
        const char* text;
        const char* profile;
    } profiles[] = {
        {"张三", "三"}, {"li lei", "L"}, {"bob", "B"}, {"x", "x"}, {"9号", "号"}, {"", ""}, {"   ", ""}, {"9", "9"}, {"a9", "A"},
    };
    for (const auto& c : profiles) {
        EXPECT_EQ(S::profileName(u8(c.text)), u8(c.profile)) << c.text;
        // QString equality treats null and empty as equal, so the blank rows need this separate
        // check that the answer is empty but not null.
        EXPECT_FALSE(S::profileName(u8(c.text)).isNull()) << c.text;
    }

    // The first letter decides, in either case: az is in group 0 like A, not in group 5 like z.
    // Empty text and a Chinese character fall back to group 0.
    const struct {
        const char* text;
        int group;
    } letters[] = {{"k", 1}, {"A", 0}, {"z", 5}, {"ab", 0}, {"az", 0}, {"", 0}, {"张", 0}, {"L", 2}, {"Q", 3}, {"w", 4}, {"FGH", 1}};
    for (const auto& c : letters)
        EXPECT_EQ(S::letterRange(u8(c.text)), c.group) << c.text;

    // The text is read as a leading integer: " 2x" counts as 2, and abc yields no number and lands
    // in group 2, as 0 does. Values outside a single digit, 12 and -3, share group 1 with 7.
    const struct {
        const char* text;
        int group;
    } numbers[] = {{"0", 2}, {"9", 2}, {"3", 0}, {"1", 0}, {"4", 0}, {"7", 1}, {"12", 1}, {"-3", 1}, {"abc", 2}, {" 2x", 0}};
    for (const auto& c : numbers)
        EXPECT_EQ(S::numberRange(u8(c.text)), c.group) << c.text;
}

TEST(StringAddition, EmojiRules)
{
    // One emoji among plain letters is enough. Neighbouring code points can differ, as U+263A
    // counts and U+263B does not. U+1F600 and U+1F780 both take two UTF-16 units, yet only the
    // first is an emoji here, so a surrogate pair alone does not decide it.
    const struct {
        QString text;
        bool emoji;
    } cases[] = {
        {QStringLiteral("plain text"), false},
        {QString(QChar(0x00A9)), true},
        {QString(QChar(0x263B)), false},
        {QString(QChar(0x263A)), true},
        {QStringLiteral("1") + QChar(0x20E3), true},
        {QString::fromUcs4(U"\U0001F600"), true},
        {QString::fromUcs4(U"\U0001F780"), false},
        {QStringLiteral("ab") + QChar(0x2B50), true},
        {QString(QChar(0x3299)), true},
        {u8("中文"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::isContainsEmoji(c.text), c.emoji) << c.text.toStdString();
}

TEST(StringAddition, Tests)
{
    EXPECT_TRUE(S::isEmpty(QString()));
    EXPECT_TRUE(S::isEmpty(QStringLiteral(" \t ")));
    // isEmpty skips spaces and tabs but takes a newline as content, whereas allSpaceAllNewLine
    // below treats line breaks as blank too.
    EXPECT_FALSE(S::isEmpty(QStringLiteral("\n")));
    EXPECT_TRUE(S::allSpaceAllNewLine(QString()));
    EXPECT_TRUE(S::allSpaceAllNewLine(QStringLiteral(" \n \r\n")));
    EXPECT_FALSE(S::allSpaceAllNewLine(QStringLiteral(" x ")));

    EXPECT_TRUE(S::isRightEmail(QStringLiteral("li_lei@corp-1.example.cn")));
    // The last row guards the end of the match: in a PCRE pattern a plain $ also matches just
    // before a final newline.
    for (const char* bad : {"", "a@b", "a b@c.d", "@c.d", "a@c.d\n"})
        EXPECT_FALSE(S::isRightEmail(QString::fromLatin1(bad))) << bad;

    // Goes by the missing space: Latin letters directly against a Chinese character answer true,
    // and the same text with a space between them answers false.
    EXPECT_TRUE(S::isContainsSpecialChar(u8("Li雷")));
    EXPECT_FALSE(S::isContainsSpecialChar(u8("Li 雷")));
    EXPECT_FALSE(S::isContainsSpecialChar(QString()));
    EXPECT_TRUE(S::isChinessWord(u8("雷锋")));
    EXPECT_FALSE(S::isChinessWord(u8("雷a")));
    EXPECT_TRUE(S::isAlphaWord(QStringLiteral("Ab")));
    EXPECT_FALSE(S::isAlphaWord(QStringLiteral("A1")));
    EXPECT_TRUE(S::isNumberWord(QStringLiteral("0123")));
    EXPECT_FALSE(S::isNumberWord(QString()));

    // Versions are compared part by part as numbers, so 1.9 is older than 1.10 although it sorts
    // later as text. An extra part makes 2.0.1 newer than 2.0, and leading zeros carry no weight,
    // so 3.01 and 3.1 are neither older nor newer than each other.
    EXPECT_TRUE(S::isOlderVersionThan(QStringLiteral("1.9"), QStringLiteral("1.10")));
    EXPECT_TRUE(S::isNewerVersionThan(QStringLiteral("2.0.1"), QStringLiteral("2.0")));
    EXPECT_TRUE(S::isOlderVersionThan(QStringLiteral("1.2.9"), QStringLiteral("1.10.0")));
    EXPECT_FALSE(S::isOlderVersionThan(QStringLiteral("3.01"), QStringLiteral("3.1")));
    EXPECT_FALSE(S::isNewerVersionThan(QStringLiteral("3.01"), QStringLiteral("3.1")));
}

TEST(StringAddition, Transformations)
{
    EXPECT_EQ(S::trim(QStringLiteral(" \n a b \t\r\n")), QStringLiteral("a b"));
    // The removers differ in what they spare: removeAllSpace drops spaces only, noWhiteSpaceString
    // drops line breaks as well but keeps an inner tab, and notnullString also drops tabs and the
    // ideographic space U+3000.
    EXPECT_EQ(S::removeAllSpace(QStringLiteral(" a\tb c ")), QStringLiteral("a\tbc"));
    EXPECT_EQ(S::noWhiteSpaceString(QStringLiteral("  a b\r\nc\td  ")), QStringLiteral("abc\td"));
    // The literal word null, as a server may send it for a missing value, becomes empty text.
    EXPECT_EQ(S::notnullString(QStringLiteral("null")), QStringLiteral(""));
    EXPECT_EQ(S::notnullString(QStringLiteral(" a\tb\nc") + QChar(0x3000)), QStringLiteral("abc"));

    const auto ws = S::CharacterSet::whitespace();
    // The two directions differ on text made wholly of the set: trimming from the left returns it
    // unchanged, trimming from the right returns empty text.
    EXPECT_EQ(S::stringByTrimmingLeftCharactersInSet(QStringLiteral("   "), ws), QStringLiteral("   "));
    EXPECT_EQ(S::stringByTrimmingRightCharactersInSet(QStringLiteral("   "), ws), QStringLiteral(""));
    EXPECT_EQ(S::stringByTrimmingLeftCharactersInSet(QStringLiteral("  a "), ws), QStringLiteral("a "));
    // The whitespace set leaves out the newline, so trimming stops there, and the leading space is
    // outside the right-hand trim's reach.
    EXPECT_EQ(S::stringByTrimmingRightCharactersInSet(QStringLiteral(" a\n "), ws), QStringLiteral(" a\n"));
    EXPECT_EQ(S::stringByTrimmingRightCharactersInSet(QStringLiteral("a,;"), S::CharacterSet::fromCharacters(QStringLiteral(";,"))),
              QStringLiteral("a"));

    // Characters that structure the address (: / ? & =) stay, while the space and the UTF-8 bytes
    // of the Chinese characters are percent-encoded. A lone % becomes %25, so 50% does not read as
    // a broken escape.
    EXPECT_EQ(S::toURL(u8("http://a.com/路 径?q=1&r=50%")).toString(QUrl::FullyEncoded),
              QStringLiteral("http://a.com/%E8%B7%AF%20%E5%BE%84?q=1&r=50%25"));
    EXPECT_EQ(S::MD5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Hashing stops at the first NUL character, so whatever follows it has no influence on the
    // digest.
    EXPECT_EQ(S::MD5(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")), S::MD5(QStringLiteral("abc")));

    // Eleven digits are split 3-4-4. A ten-digit number gives empty text instead of a partly
    // formatted one.
    EXPECT_EQ(S::formatPhoneNumber(QStringLiteral("13800138000")), QStringLiteral("138 0013 8000"));
    EXPECT_EQ(S::formatPhoneNumber(QStringLiteral("1380013800")), QStringLiteral(""));
}

TEST(StringAddition, Pinyin)
{
    // Syllables are joined without separators. Latin text passes through with its case and digits
    // kept and its spaces removed, though for initials the spaces still mark the words, so Li Lei
    // gives LL.
    EXPECT_EQ(S::pinyin(u8("张三")), QStringLiteral("zhangsan"));
    EXPECT_EQ(S::pinyinInitial(u8("张三")), QStringLiteral("zs"));
    EXPECT_EQ(S::wordFirstAlpha(u8("张")), QStringLiteral("Z"));
    EXPECT_EQ(S::wordFirstAlpha(QStringLiteral("bob")), QStringLiteral("B"));
    EXPECT_EQ(S::pinyin(QStringLiteral("Li Lei 42")), QStringLiteral("LiLei42"));
    EXPECT_EQ(S::pinyinInitial(QStringLiteral("Li Lei")), QStringLiteral("LL"));
}

TEST(StringAddition, SizeTexts)
{
    // The unit changes at each power of 1024. Below the first step the fraction is cut, not
    // rounded, so 1023.9 stays 1023 bytes; 1536 / 1024 gives 1.50KB, and the suffix is appended
    // directly after the unit.
    const struct {
        double quantity;
        const char* suffix;
        const char* text;
    } cases[] = {
        {500, nullptr, "500 bytes"},       {1023, nullptr, "1023 bytes"},  {1023.9, nullptr, "1023 bytes"},
        {1024, nullptr, "1.00KB"},         {1536, "/s", "1.50KB/s"},       {1048576, nullptr, "1.00MB"},
        {1073741824, nullptr, "1.00GB"},   {5.5 * 1073741824, nullptr, "5.50GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::stringFromByteQuantity(c.quantity, c.suffix ? QString::fromLatin1(c.suffix) : QString()),
                  QString::fromLatin1(c.text))
            << c.quantity;
    EXPECT_EQ(S::stringFromBitQuantity(2048, QStringLiteral("ps")), QStringLiteral("2.00Kbps"));
    EXPECT_EQ(S::stringFromBitQuantity(12), QStringLiteral("12 bits"));
}

TEST(StringAddition, ClockTexts)
{
    // Both formats come from the same fixed instant: getNowDate leaves month and day unpadded and
    // adds the weekday, while the other two pad to two digits.
    test::FakeClock clock(localMs(2024, 3, 5, 9, 7));
    EXPECT_EQ(S::getNowDate(), u8("2024/3/5 星期二"));
    EXPECT_EQ(S::formatCurDate(), QStringLiteral("2024-03-05 09:07:00"));
    EXPECT_EQ(S::formatCurDay(), QStringLiteral("2024-03-05"));
    // Moves to a Sunday, which QDate numbers 7, the end of its weekday range and the likeliest
    // place for an indexing slip.
    clock.setNowMs(localMs(2024, 3, 10));
    EXPECT_EQ(S::getNowDate(), u8("2024/3/10 星期日"));
}

TEST(StringAddition, JsonText)
{
    const QString text = S::jsonStringFromDic(QVariantMap{{QStringLiteral("a"), 1}});
    // More than one line break shows that the output is indented, so it is parsed back instead of
    // being compared with a fixed string.
    EXPECT_GT(text.count(u'\n'), 1) << text.toStdString();
    EXPECT_EQ(D::objectFromJSONData(text.toUtf8()), QVariant(QVariantMap{{QStringLiteral("a"), 1}}));
    EXPECT_FALSE(S::jsonStringFromDic(QVariantList{1, QStringLiteral("x")}).isNull());
    // One value without a JSON form, a date-time here and NaN below, makes the whole result null
    // rather than dropping that entry. The top level has to be a map or a list, so a bare string
    // is refused too.
    EXPECT_TRUE(S::jsonStringFromDic(QVariantMap{{QStringLiteral("t"), QDateTime::currentDateTime()}}).isNull());
    EXPECT_TRUE(S::jsonStringFromDic(QVariantMap{{QStringLiteral("n"), std::nan("")}}).isNull());
    EXPECT_TRUE(S::jsonStringFromDic(QStringLiteral("scalar")).isNull());
}

TEST(StringAddition, Measurement)
{
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    // Font metrics vary between machines, so heights and widths are compared with each other and
    // not with fixed pixel counts. The factor of 1.5 for two lines leaves room for line spacing.
    const double oneLine = S::heightForWidth(QStringLiteral("x"), 10000);
    const double wrapped = S::heightForWidth(text, 60);
    EXPECT_GT(oneLine, 0);
    EXPECT_GT(wrapped, 2 * oneLine);
    EXPECT_GT(S::heightForWidth(QStringLiteral("a\nb"), 10000), 1.5 * oneLine);
    QFont big = QFont();
    big.setPointSize(40);
    EXPECT_GT(S::heightForWidth(QStringLiteral("x"), 10000, big), oneLine);

    const double shortWidth = S::widthByFont(QStringLiteral("09:30"), QFont(), 18);
    EXPECT_GT(shortWidth, 0);
    EXPECT_GT(S::widthByFont(QStringLiteral("2024/03/05 09:30"), QFont(), 18), shortWidth);
    EXPECT_DOUBLE_EQ(S::widthByFont(QStringLiteral("09:30"), big, 18), shortWidth); // the font argument is not used
}

TEST(DictionaryAddition, NullTolerantReads)
{
    const QVariantMap map = D::objectFromJSONData(
                                R"({"n": 42, "s": " 17abc", "d": "2.5e1x", "f": 3.9, "null": null, "big": "99999999999",
                                   "neg": -7.9, "list": [1]})")
                                .toMap();
    // A JSON null is kept in the map as a marker, which differs from the invalid QVariant that
    // stands for a missing key.
    EXPECT_TRUE(D::isNullMarker(map.value(QStringLiteral("null"))));

    // Numbers are cut toward zero, so -7.9 reads as -7. Strings are read up to the first character
    // that does not fit: 2.5e1x gives 2 as an integer, stopping at the point, but 25 as a double.
    // The string 99999999999 exceeds an int and is clamped to 2147483647.
    const struct {
        const char* key;
        int asInt;
        double asDouble;
        const char* asString; // nullptr: no text
    } cases[] = {
        {"n", 42, 42, "42"},
        {"s", 17, 17, nullptr},
        {"d", 2, 25, nullptr},
        {"f", 3, 3.9, "3.9"},
        {"neg", -7, -7.9, "-7.9"},
        {"null", 0, 0, nullptr},
        {"missing", 0, 0, nullptr},
        {"big", 2147483647, 99999999999.0, nullptr},
        {"list", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(D::intValueForKey(map, key), c.asInt) << c.key;
        EXPECT_DOUBLE_EQ(D::doubleValueForKey(map, key), c.asDouble) << c.key;
        // Only the rows holding numbers have a text; those holding strings expect an empty answer
        // from stringValueForKey.
        EXPECT_EQ(D::stringValueForKey(map, key), c.asString ? QString::fromLatin1(c.asString) : QString()) << c.key;
    }
    // safeObjectForKey hides a JSON null as if the key were missing, while containKey and
    // safeDataForKey still let the caller tell the two apart.
    EXPECT_FALSE(D::safeObjectForKey(map, QStringLiteral("null")).isValid());
    EXPECT_FALSE(D::safeObjectForKey(map, QString()).isValid());
    EXPECT_TRUE(D::containKey(map, QStringLiteral("null")));
    EXPECT_TRUE(D::isNullMarker(D::safeDataForKey(map, QStringLiteral("null"))));
    EXPECT_FALSE(D::safeDataForKey(map, QStringLiteral("missing")).isValid());

    // A lookup that reaches a list (or anything but a map) answers absent.
    EXPECT_FALSE(D::objectForKey(map.value(QStringLiteral("list")), QStringLiteral("x")).isValid());
    EXPECT_FALSE(D::objectForKey(QStringLiteral("text"), QStringLiteral("x")).isValid());
    EXPECT_EQ(D::objectForKey(map, QStringLiteral("n")).toInt(), 42);
}

TEST(DictionaryAddition, Writes)
{
    QVariantMap map{{QStringLiteral("keep"), 1}, {QStringLiteral("drop"), 2}};
    // Setting an invalid value removes the existing entry, and the empty key in the next call is
    // ignored, which leaves only keep in the map.
    D::safeSetObject(map, QVariant(), QStringLiteral("drop"));
    EXPECT_FALSE(map.contains(QStringLiteral("drop")));
    D::safeSetObject(map, 5, QString());
    EXPECT_EQ(map.size(), 1);
    D::setIntValue(map, 42, QStringLiteral("i"));
    D::setDoubleValue(map, 2.5, QStringLiteral("d"));
    D::setStringValueForKey(map, QStringLiteral("v"), QStringLiteral("s"));
    // Integers and doubles are stored as text, so code reading the map directly gets a string and
    // has to use the value getters for a number.
    EXPECT_EQ(map.value(QStringLiteral("i")), QVariant(QStringLiteral("42")));
    EXPECT_EQ(map.value(QStringLiteral("d")), QVariant(QStringLiteral("2.5")));
    EXPECT_EQ(map.value(QStringLiteral("s")), QVariant(QStringLiteral("v")));
}

TEST(DictionaryAddition, JsonParsing)
{
    EXPECT_FALSE(D::objectFromJSONData("{bad").isValid());
    EXPECT_FALSE(D::objectFromJSONData("").isValid());
    // Valid JSON by itself, but only an object or an array is accepted at the top level.
    EXPECT_FALSE(D::objectFromJSONData("42").isValid());
    EXPECT_FALSE(D::objectFromJSONData("\"text\"").isValid());
    EXPECT_EQ(D::objectFromJSONData("[1,2]").toList().size(), 2);
    QString error = QStringLiteral("untouched");
    // The failure shows only in the invalid result; the error argument is left as the caller set
    // it, so it cannot be used to detect a failed parse.
    EXPECT_FALSE(D::objectFromJSONDataWithOptions("{", 0, &error).isValid());
    EXPECT_EQ(error, QStringLiteral("untouched"));
    // 64-bit ids survive parsing exactly.
    EXPECT_EQ(D::objectFromJSONData(R"({"id": 9007199254740993})").toMap().value(QStringLiteral("id")).toLongLong(),
              9007199254740993LL);
}

TEST(DictionaryAddition, DeepMutableCopy)
{
    const QString text = QStringLiteral("shared text");
    const QVariantMap source{{QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("t"), text}}}}};
    QVariantMap copy = D::deepMutableCopy(source).toMap();
    EXPECT_EQ(copy, source);

    const QString inner = copy[QStringLiteral("list")].toList().at(0).toMap().value(QStringLiteral("t")).toString();
    EXPECT_EQ(inner.constData(), text.constData()); // leaves are shared, not copied

    // QVariant containers are values, so a nested change means taking each level out, altering it
    // and putting it back. Without the last assignment the copy would stay as it was and the
    // checks on the source would show nothing.
    QVariantList list = copy[QStringLiteral("list")].toList();
    QVariantMap element = list[0].toMap();
    element.insert(QStringLiteral("new"), 1);
    list[0] = element;
    list.append(2);
    copy[QStringLiteral("list")] = list;
    EXPECT_EQ(source.value(QStringLiteral("list")).toList().size(), 1);
    EXPECT_EQ(source.value(QStringLiteral("list")).toList().at(0).toMap().size(), 1);
}

TEST(DateAddition, DayTestsAgainstTheClock)
{
    // The clock stands on the first of a month, so yesterday lies in another month. 23:59 on 30
    // January is under 35 hours back but two calendar days away, and 31 January 2023 matches
    // yesterday in day and month but not in year.
    test::FakeClock clock(localMs(2024, 2, 1, 10, 0));
    const struct {
        qint64 when;
        bool today;
        bool yesterday;
        bool thisYear;
    } cases[] = {
        {localMs(2024, 1, 31, 12, 0), false, true, true},
        {localMs(2024, 1, 31, 23, 59), false, true, true},
        {localMs(2024, 2, 1, 0, 0), true, false, true},
        {localMs(2024, 2, 1, 23, 59), true, false, true},
        {localMs(2024, 1, 30, 23, 59), false, false, true},
        {localMs(2023, 1, 31, 12, 0), false, false, false},
    };
    for (const auto& c : cases) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(c.when);
        EXPECT_EQ(DateAddition::isToday(when), c.today) << when.toString().toStdString();
        EXPECT_EQ(DateAddition::isYesterday(when), c.yesterday) << when.toString().toStdString();
        EXPECT_EQ(DateAddition::isThisYear(when), c.thisYear) << when.toString().toStdString();
    }
    // Just after New Year, yesterday also falls in another year, so the test cannot rely on
    // comparing day numbers within one year.
    clock.setNowMs(localMs(2025, 1, 1, 0, 30));
    EXPECT_TRUE(DateAddition::isYesterday(QDateTime::fromMSecsSinceEpoch(localMs(2024, 12, 31, 8, 0))));
}

TEST(DateAddition, CalendarDifference)
{
    const auto at = [](int y, int m, int d, int h, int min, int s) { return QDateTime(QDate(y, m, d), QTime(h, min, s)); };
    using C = DateAddition::DateComponents;
    // Whole years are counted first, then months, days and the time: 2023-01-01 12:00 plus one
    // year and two months is 2024-03-01 12:00, one more day is 2 March, and 1:04:05 remains.
    EXPECT_EQ(DateAddition::delteFrom(at(2024, 3, 2, 13, 4, 5), at(2023, 1, 1, 12, 0, 0)), (C{1, 2, 1, 1, 4, 5}));
    // 31 January plus one month is clamped to 29 February in this leap year, so one further day
    // reaches 1 March.
    EXPECT_EQ(DateAddition::delteFrom(at(2024, 3, 1, 0, 0, 0), at(2024, 1, 31, 0, 0, 0)), (C{0, 1, 1, 0, 0, 0}));
    // With the earlier date first, the parts that differ turn negative.
    EXPECT_EQ(DateAddition::delteFrom(at(2024, 1, 1, 0, 0, 0), at(2024, 1, 2, 1, 0, 0)), (C{0, 0, -1, -1, 0, 0}));
}

TEST(EventAddition, ModifierBits)
{
    // Qt's Control modifier maps to the Command bit and its Meta modifier to the Control bit, the
    // pairing Qt itself uses on macOS. Bit 20 is the one AppKit assigns to Command.
    const quint64 flags = EventAddition::modifierFlags(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(flags, EventAddition::kCommandKeyMask | EventAddition::kShiftKeyMask);
    EXPECT_EQ(EventAddition::kCommandKeyMask, quint64(1) << 20);
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::AltModifier | Qt::MetaModifier);
    EXPECT_TRUE(EventAddition::optionKey(event));
    EXPECT_TRUE(EventAddition::controlKey(event));
    EXPECT_FALSE(EventAddition::cmdKey(event));
    EXPECT_FALSE(EventAddition::shiftKey(event));
}

TEST(NotificationAddition, SessionIdInUserInfo)
{
    Notification note{QStringLiteral("n"), nullptr, {{QStringLiteral("other"), 1}}};
    EXPECT_FALSE(NotificationAddition::sessionId(note).isValid());
    // The id is added beside the entries already in userInfo, so the unrelated one survives and
    // the size becomes 2.
    NotificationAddition::setSessionId(note, QStringLiteral("group_12"));
    EXPECT_EQ(note.userInfo.value(QStringLiteral("notification_sid")), QVariant(QStringLiteral("group_12")));
    EXPECT_EQ(NotificationAddition::sessionId(note), QVariant(QStringLiteral("group_12")));
    EXPECT_EQ(note.userInfo.size(), 2);
}
} // namespace foundation_test
