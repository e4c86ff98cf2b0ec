// desktop.h: the monitors of the desktop, the one the game stands on, and the desktop full screen
// (a borderless window over the whole monitor, the frame enlarged and centred on black).
#ifndef KAVIX_DESKTOP_H
#define KAVIX_DESKTOP_H

#include "kavix.h"

// A monitor's place on the X screen.
struct MonitorRect {
    int x, y, w, h;
    bool primary;
};

// The monitors one source (XRandR, Xinerama) reports.
constexpr int MAX_MONITORS = 16;
struct MonitorList {
    int count;
    MonitorRect monitor[MAX_MONITORS];
};

// Called by choose_monitor: the index of the smallest monitor holding the point (monitors that
// overlap show the same picture, which must fit the smaller), else of the primary one, else 0;
// -1 for an empty list.
int pick_monitor(const MonitorList &list, int px, int py);
// Called by choose_monitor and when the window comes back from the full screen: the index of the
// list that knows the most monitors (a source that knows fewer does not see the whole desktop),
// the first on a tie; -1 when every list is empty.
int richest_list(const MonitorList *lists, int nb_lists);
// Called when the window comes back from the full screen: whether any part of the rectangle
// shows on a monitor of the list (an empty list knows nothing against it).
bool shows_on_a_monitor(const MonitorList &list, const MonitorRect &place);
// Called by measure_monitor with the sources in order of trust: the list that knows the most
// monitors (a source that knows fewer does not see the whole desktop), the first on a tie, and
// in it the monitor pick_monitor picks. The index of the list chosen; -1 when every list is empty.
int choose_monitor(const MonitorList *lists, int nb_lists, int px, int py, MonitorRect *chosen);
// The largest whole scale at which a width x height frame fits inside area_w x area_h; 0 when
// not even the frame's own size fits.
int largest_scale_within(int width, int height, int area_w, int area_h);
// Where a `frame` long side starts, centred in an `area` long one.
int centred_offset(int frame, int area);

// Called at start-up (at the pointer) and by the full-screen switch (at the window's centre): the
// monitor there; false without any measure (the caller falls back to the whole desktop).
// nb_monitors: how many monitors the source chosen knows.
bool measure_monitor(bool at_window, MonitorRect *chosen, int *nb_monitors);

// YES while the game shows the desktop full screen.
extern int desktop_fullscreen;

// Called by init_video once the window's mode is set: the window scale it was opened at, which
// the window gets back when the full screen is left.
void remember_window_mode(int width, int height, int scale);
// Called by prepare_to_draw at the start of every frame: F11 or Alt+Enter switches between the
// window and the desktop full screen.
void follow_fullscreen_keys();
// Called by follow_fullscreen_keys and at start-up: switches; a switch the library or the server
// refuses leaves the game as it was, with one log line. Whether the switch happened.
bool enter_desktop_fullscreen();
bool leave_desktop_fullscreen();
// Called by buffer_onto_screen: where the frame goes, the screen or its centred part.
BITMAP *frame_target();
// Called by destroy_surfaces: the centred part of the screen, if one was made.
void release_frame_target();
// Called by the menus: Alt is down, so that Enter then switches the full screen and chooses nothing.
bool alt_held();

#endif
