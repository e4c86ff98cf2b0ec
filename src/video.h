// video.h: the screen mode, the window's whole scale, the surfaces of the drawing method and the
// part of the screen the frame goes to.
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
// Called by run_allegro once the window is in its mode: the drawing buffer's memory is written on a
// thread of its own while the start-up goes on, so that the first frame does not wait for it.
// Nothing may draw on the buffer until finish_warming_buffer.
void start_warming_buffer();
// Called by init_game before anything is drawn, and by destroy_surfaces: waits for the writing
// start_warming_buffer began, if any.
void finish_warming_buffer();
// Called by free_vars: releases the surfaces of the drawing method.
void destroy_surfaces();

// A window mode of the library and how the frame sits in it.
struct WindowMode {
    int w, h;      // the window
    int scale;     // the frame's enlargement
    int spare_w;   // the window's pixels beside and below the enlarged frame
    int spare_h;
};

// Called by the full-screen switch before it changes the window: the mode in force.
WindowMode current_window_mode();
// Called by the full-screen switch when it leaves: the window init_video opened, at the scale it
// was opened at.
WindowMode opened_window_mode();
// Called by the full-screen switch: the library's window set to the mode, the frame's place
// following it. False when the library refused it (there is then no window).
bool open_window_mode(const WindowMode &m);
// Called by buffer_onto_screen: where the frame goes, the screen or its centred part.
BITMAP *frame_target();

// Called wherever the picture may have to be drawn again for a reason the frames cannot see (a
// new screen mode, the focus back, another screen): the next frame is drawn and presented.
// Safe from any thread.
void invalidate_frame();
// Called by the frames before they leave one out: whether invalidate_frame was called since the
// last call.
bool consume_frame_invalidation();

#endif
