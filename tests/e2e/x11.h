// x11.h: the few X11 questions the harness asks the display directly, kept apart so that Xlib's
// macros (None, Bool, Status...) never meet the other headers.
#ifndef KAVIX_E2E_X11_H
#define KAVIX_E2E_X11_H

#include "harness.h"

#include <string>

namespace e2e {

// Whether the display named by DISPLAY can be opened (tried for a few seconds). SetUp asks first.
bool x_display_available();
// Closes the connection, so that the next question opens the display DISPLAY then names: for a
// test that runs the game on an X server of its own, before it kills that server and after.
void x_forget_display();
// The depth Allegro reports for the desktop: bits per pixel of the default visual.
int x_desktop_depth();
// The size of the display's screen in pixels; false without a display.
bool x_screen_size(int *w, int *h);
// The id of the display's root window (the desktop), as xdotool takes it.
std::string x_root_window_id();
// The window's contents as shown now; false when the window is not on screen.
bool x_grab_window(const std::string &window_id, Picture *picture);

} // namespace e2e

#endif
