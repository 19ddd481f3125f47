/*
 * Shortens a pinyin to whole leading syllables plus single letters, or to its initials.
 */
#include "model/Spelling.h"

#include "core/UtilTools.h"

namespace velune::spelling {

QString briefSpellWord(const QStringList& syllables, int fullWords)
{
    QString out;
    int position = 0;
    for (const QString& syllable : syllables) {
        if (syllable.isEmpty())
            continue;
        out += position < fullWords ? syllable : QString(syllable.at(0));
        // Counts kept syllables alone, so an empty one uses up no whole word.
        ++position;
    }
    return out;
}

QString initials(const QString& pinyin) { return UtilTools::getInitials(pinyin); }

} // namespace velune::spelling
