#pragma once

#include <QString>

namespace velune::vnc {

// The viewer's string table: the text of a key, or the key itself when it has none.
QString localizedString(const char* key);

} // namespace velune::vnc
