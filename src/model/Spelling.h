#pragma once

#include <QStringList>

namespace velune::spelling {

// The first fullWords syllables whole, then the first letter of each later one; empty
// syllables are skipped (bei jing shi with 1 gives beijs).
QString briefSpellWord(const QStringList& syllables, int fullWords);

// The initials of a pinyin written with capitalised syllables (ZhangSan gives ZS).
QString initials(const QString& pinyin);

} // namespace velune::spelling
