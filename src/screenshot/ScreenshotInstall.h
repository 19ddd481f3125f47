#pragma once

namespace velune {

// The screenshot tool in the client: the picture from the X server (or, under Wayland, the
// desktop portal), the chat pane's screenshot button and the screenshot hot key.
void installScreenshot();

} // namespace velune
