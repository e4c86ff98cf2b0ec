// xdesktop.h: what the desktop full screen and the monitor measure ask the X server directly,
// and the enlarged frame's way into the window's image.
#ifndef KAVIX_XDESKTOP_H
#define KAVIX_XDESKTOP_H

#include "kavix.h"

// Called by measure_monitor: the monitors XRandR (1.5 monitors) and Xinerama report; a source
// the server lacks gives an empty list. False without the library's X connection.
bool x_monitor_lists(MonitorList *randr, MonitorList *xinerama);
// Called by measure_monitor: the pointer's place on the X screen.
bool x_pointer_position(int *x, int *y);
// Called by measure_monitor: the centre of the game's window on the X screen.
bool x_window_centre(int *x, int *y);
// Called by the full-screen switch: whether a window manager runs that takes the EWMH full-screen
// state (it then places and sizes the window itself).
bool x_window_manager_does_fullscreen();
// Called by the full-screen switch: asks the window manager to add or remove the full-screen state.
void x_ask_fullscreen_state(bool on);
// Called by the full-screen switch without such a window manager: puts the window's top-left
// corner there, above every other window.
void x_place_window(int x, int y);
// Called by the full-screen switch before it enters: the place of the window's frame on the X
// screen (its outer top-left corner; the window's own without a window manager), and its size;
// false while the window is not on screen.
bool x_window_place(MonitorRect *place);
// Called by the full-screen switch once the window is back: its frame's outer top-left corner
// goes there again, the way a window manager places a window that asks for a spot.
void x_move_window_frame(int x, int y);
// Called by the full-screen switch: whether the game's window has the keyboard focus, and to
// give it back after the window changed.
bool x_window_has_focus();
void x_take_focus();
// Called by the start-up once the window carries its identity: the display's own full screen
// (windowed = 0) shows a window of the library's other than the one it names, which gets the
// same class, title, icon and process. Nothing happens in a window.
void x_lend_identity_to_fullscreen_window();
// Called by enlarge_frame once rows of the screen were written straight into its memory: has the
// library's window show the rectangle (screen coordinates).
void x_show_screen_rect(int x, int y, int w, int h);

#endif
