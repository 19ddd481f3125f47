#pragma once

namespace velune {

// Tool tips show 50 ms after the pointer rests, application-wide: the emotion picker names each
// emotion in its tip, and a user moving over the grid reads them as they go. The same style
// keeps each standard icon it looked up in the icon theme.
void installToolTipDelay();

} // namespace velune
