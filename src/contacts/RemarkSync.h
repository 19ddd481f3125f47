#pragma once

#include <QString>

namespace velune {

// The remark names the signed-in user gave others, fetched incrementally from the business
// host with the "userremark" marker and applied to the store and the roster.
namespace remarksync {

inline const QString kMarker = QStringLiteral("userremark");

void getUserRemark();

} // namespace remarksync

} // namespace velune
