#include "model/Spelling.h"

#include "core/util/StringAddition.h"

namespace velune::spelling {

QString transliterate(const QString& text) { return StringAddition::transliterate(text); }

QString spellForWord(const QString& word) { return StringAddition::pinyin(word); }

QString briefSpellWord(const QStringList& syllables, int fullWords)
{
    QString out;
    int position = 0;
    for (const QString& syllable : syllables) {
        if (syllable.isEmpty())
            continue;
        if (position < fullWords)
            out += syllable;
        else
            out += syllable.at(0);
        ++position;
    }
    return out;
}

QString initials(const QString& pinyin)
{
    QString out;
    out.reserve(pinyin.size());
    for (QChar c : pinyin) {
        if (c >= u'a' && c <= u'z')
            continue;
        out += c;
    }
    if (out == QLatin1String("null"))
        return QString();
    return out;
}

} // namespace velune::spelling
