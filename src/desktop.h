// desktop.h: the desktop full screen (a borderless window over the whole monitor, the frame
// enlarged and centred on black) and the keys that switch it.
#ifndef KAVIX_DESKTOP_H
#define KAVIX_DESKTOP_H

#include "kavix.h"

// YES while the game shows the desktop full screen.
extern int desktop_fullscreen;

// Called by prepare_to_draw at the start of every frame: F11 or Alt+Enter switches between the
// window and the desktop full screen.
void follow_fullscreen_keys();
// Called by follow_fullscreen_keys and at start-up: switches; a switch the library or the server
// refuses leaves the game as it was, with one log line. Whether the switch happened.
bool enter_desktop_fullscreen();
bool leave_desktop_fullscreen();
// Called by the menus: Alt is down, so that Enter then switches the full screen and chooses nothing.
bool alt_held();

#endif
