// video.h: the screen mode, the window's whole scale and the surfaces of the drawing method.
#ifndef KAVIX_VIDEO_H
#define KAVIX_VIDEO_H

#include "kavix.h"

// draw_method values.
constexpr int DM_DOUBLE_BUFFERING = 1;
constexpr int DM_PAGE_FLIPPING = 2;
constexpr int DM_TRIPLE_BUFFERING = 3;

// [gfx] scale: 0 fits the window to the desktop, 1 to 4 enlarge it by that whole scale.
constexpr int FIT_WINDOW_SCALE = 0;
constexpr int MAX_WINDOW_SCALE = 4;
constexpr int DESKTOP_SHARE = 9; // tenths of the desktop a fitted window may take each way

// Called by window_scale_in_force for a window fitted to the desktop: the largest whole scale,
// 1 to MAX_WINDOW_SCALE, whose window fits the desktop's share; 1 for an unknown desktop size
// (0 or less).
int fit_window_scale(int width, int height, int desktop_w, int desktop_h);
// Called by init_video: the scale in force; always 1 in full screen. The monitor measured is the
// one under the pointer (else the primary one) of the X screen.
int window_scale_in_force(int setting, int windowed, int width, int height);
// Called by window_scale_in_force when the screen has several monitors: a scale set by hand,
// lowered (logged) to the largest whole scale whose window fits the monitor, 1 at least.
int scale_for_monitor(int scale, int width, int height, int monitor_w, int monitor_h);
// Called by init_video: the scale, lowered (to 1 if need be) until the window's sides stay within
// what X servers and the library's sizes take.
int drawable_scale(int scale, int width, int height);
// Called by run_allegro: opens the graphics mode and the surfaces of the drawing method.
int init_video(int method, int width, int height, int depth, int windowed);
// Called by free_vars: releases the surfaces of the drawing method.
void destroy_surfaces();

#endif
