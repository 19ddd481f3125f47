#pragma once

#include <QStringList>

namespace velune::spelling {

// The first fullWords syllables whole, then the first letter of each later one; empty
// syllables are skipped (bei jing shi with 1 gives beijs).
QString briefSpellWord(const QStringList& syllables, int fullWords);

} // namespace velune::spelling
