#include "model/AvatarText.h"

#include "model/Spelling.h"

namespace velune::avatartext {

namespace {
bool isCjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5; }
bool isLatin(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int letterClass(QChar letter)
{
    const char c = static_cast<char>(letter.toUpper().unicode());
    if (c >= 'A' && c <= 'E') return 0;
    if (c >= 'F' && c <= 'K') return 1;
    if (c >= 'I' && c <= 'O') return 2;
    if (c >= 'P' && c <= 'S') return 3;
    if (c >= 'T' && c <= 'X') return 4;
    return 5;
}

int digitClass(QChar digit)
{
    const int d = digit.unicode() - u'0';
    if (d == 0 || d == 9) return 2;
    if (d <= 4) return 0;
    return 1;
}

int cjkClass(QChar c)
{
    const QString latin = spelling::transliterate(QString(c));
    for (QChar l : latin) {
        if (isLatin(l))
            return letterClass(l);
    }
    return 5;
}
} // namespace

bool canShowProfileImage(const QString& url, const QString& name)
{
    return !name.isEmpty() && (url.isEmpty() || url.endsWith(QLatin1String("man.jpg")));
}

QString profileName(const QString& name)
{
    const QString n = QString(name).remove(u' ');
    if (n.size() <= 1)
        return n.isNull() ? QStringLiteral("") : n;
    QChar c;
    if (isCjk(n.at(0)))
        c = n.at(n.size() - 1);
    else if (isLatin(n.at(0)))
        c = n.at(0);
    else
        c = n.at(n.size() - 1);
    return isLatin(c) ? QString(c.toUpper()) : QString(c);
}

int profileType(const QString& name, const QString& pinyin)
{
    if (!name.isEmpty() && isLatin(name.at(0)))
        return letterClass(name.at(0));
    if (!pinyin.isEmpty()) {
        const QString first = pinyin.section(u'\t', 0, 0);
        if (first.isEmpty())
            return 5;
        const QChar c = first.at(first.size() - 1);
        if (isCjk(c))
            return cjkClass(c);
        if (isLatin(c))
            return letterClass(c);
        return isDigit(c) ? digitClass(c) : 5;
    }
    if (name.isEmpty())
        return 5;
    const QChar c = name.at(name.size() - 1);
    if (isCjk(c))
        return cjkClass(c);
    if (isLatin(c))
        return letterClass(c);
    return isDigit(c) ? digitClass(c) : 5;
}

} // namespace velune::avatartext
