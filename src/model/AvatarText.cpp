/*
 * Chooses the text and colour class of a drawn avatar, classing one character of the name or
 * pinyin key through the range helpers of StringAddition.
 */
#include "model/AvatarText.h"

#include "core/util/StringAddition.h"

namespace velune::avatartext {

namespace sa = StringAddition;

namespace {
bool isCjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5; }
bool isLatin(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A CJK character by the first letter of its spelling, a letter by its group, a digit by its
// digit group; anything else 5.
int characterClass(QChar c)
{
    if (isCjk(c)) {
        const QString first = sa::wordFirstAlpha(QString(c));
        // The spelling may be empty or start with something other than a Latin letter; both give
        // 5.
        return !first.isEmpty() && isLatin(first.at(0)) ? sa::letterRange(first) : 5;
    }
    if (isLatin(c))
        return sa::letterRange(QString(c));
    if (isDigit(c))
        return sa::numberRange(QString(c));
    return 5;
}
} // namespace

bool canShowProfileImage(const QString& url, const QString& name)
{
    return !name.isEmpty() && (url.isEmpty() || url.endsWith(QLatin1String("man.jpg")));
}

QString profileName(const QString& name) { return sa::profileName(name); }

int profileType(const QString& name, const QString& pinyin)
{
    // A leading Latin letter decides alone, so "Anna" is classed by "A" whatever the pinyin says.
    if (!name.isEmpty() && isLatin(name.at(0)))
        return sa::letterRange(QString(name.at(0)));
    if (!pinyin.isEmpty()) {
        const QString first = pinyin.section(u'\t', 0, 0);
        // The last character of the part before the first tab counts: "abc\tx" is classed by "c".
        // A key starting with a tab gives 5 without trying the name.
        return first.isEmpty() ? 5 : characterClass(first.at(first.size() - 1));
    }
    return name.isEmpty() ? 5 : characterClass(name.at(name.size() - 1));
}

} // namespace velune::avatartext
