// monitors.h: the monitor the game stands on, and the geometry that fits a frame in it.
#ifndef KAVIX_MONITORS_H
#define KAVIX_MONITORS_H

#include "kavix.h"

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
// Called by the full-screen switch and scale_for_monitor: the largest whole scale at which a width x height frame fits inside area_w x area_h; 0 when
// not even the frame's own size fits.
int largest_scale_within(int width, int height, int area_w, int area_h);
// Called by frame_target: where a `frame` long side starts, centred in an `area` long one.
int centred_offset(int frame, int area);

// Called at start-up (at the pointer) and by the full-screen switch (at the window's centre): the
// monitor there; false without any measure (the caller falls back to the whole desktop).
// nb_monitors: how many monitors the source chosen knows.
bool measure_monitor(bool at_window, MonitorRect *chosen, int *nb_monitors);

#endif
