#pragma once

#include <QString>

namespace velune::LoginTexts {

// Name given to an id the user centre does not know, for a company account.
inline const QString tempUserPlaceholderName = QStringLiteral("Parrin客服");

} // namespace velune::LoginTexts
