#include "model/Spelling.h"

namespace velune::spelling {

QString briefSpellWord(const QStringList& syllables, int fullWords)
{
    QString out;
    int position = 0;
    for (const QString& syllable : syllables) {
        if (syllable.isEmpty())
            continue;
        out += position < fullWords ? syllable : QString(syllable.at(0));
        ++position;
    }
    return out;
}

} // namespace velune::spelling
