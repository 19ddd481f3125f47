#pragma once

#include <QtGlobal>

namespace velune::recallwindow {

// The managers' recall window of the signed-in user, in seconds: value13 of the back end's
// settings times 60. One value for the recall limit and the away-recall query, so the logout
// that resets one resets both. 60 until the settings arrive and after logout.
inline constexpr qint64 kDefaultSeconds = 60;
qint64 seconds();
void setSeconds(qint64 seconds);
void reset();

} // namespace velune::recallwindow
