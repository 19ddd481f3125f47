#pragma once

#include <QString>
#include <QStringList>

namespace velune::spelling {

// Mandarin to Latin: lower-case toneless syllables separated by single spaces; Latin letters
// and digits pass unchanged.
QString transliterate(const QString& text);

// The spelling of a word with every space removed (张三 gives zhangsan).
QString spellForWord(const QString& word);

// The first fullWords syllables whole, then the first letter of each later one; empty
// syllables are skipped (bei jing shi with 1 gives beijs).
QString briefSpellWord(const QStringList& syllables, int fullWords);

// A pinyin written with capitalised syllables reduced to its initials: every character whose
// UTF-8 form starts with a byte a-z is dropped (ZhangSan gives ZS); "null" gives "".
QString initials(const QString& pinyin);

} // namespace velune::spelling
