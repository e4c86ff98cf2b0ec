// video.cpp: the screen mode, the window's whole scale, the surfaces of the drawing method and
// the part of the screen the frame goes to.
#include "video.h"

#include "monitors.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

BITMAP *buffer = nullptr;
BITMAP *page1 = nullptr;
BITMAP *page2 = nullptr;
BITMAP *page3 = nullptr;
int current_page = 0;
int window_scale = 1;
int frame_spare_w = 0;
int frame_spare_h = 0;

namespace {

constexpr int MIN_DESKTOP_DEPTH = 16;
// The largest screen side: the biggest frame buffer X servers set up, and small enough that the
// library's sizes in bytes (width x height x 4) stay inside an int.
constexpr int MAX_SCREEN_SIDE = 16384;

WindowMode opened_window = {};  // the window init_video opened: the one to come back to
BITMAP *centred_part = nullptr; // the screen's part the frame takes in the full screen
// Set by invalidate_frame from any thread: the next frame is drawn whatever it looks like.
std::atomic<bool> frame_invalidated{false};

constexpr int BITS_PER_BYTE = 8;
// Writes the drawing buffer's memory once, beside the start-up; a program that ends meanwhile
// waits for it rather than ending on a thread still running.
struct BufferWarmer {
    std::thread thread;
    ~BufferWarmer() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};
BufferWarmer buffer_warmer;

// A new buffer's pages come to the process at their first write, one fault each: some three
// hundred for a 640x480 frame in 32 bits, milliseconds in a virtual machine.
void write_every_row(BITMAP *b)
{
    int bytes_per_pixel = (bitmap_color_depth(b) + BITS_PER_BYTE - 1) / BITS_PER_BYTE; // 15 bits take 2
    size_t row = static_cast<size_t>(b->w) * static_cast<size_t>(bytes_per_pixel);
    for (int y = 0; y < b->h; y++)
        std::memset(b->line[y], 0, row);
}

// Creates n video pages of screen size; on a shortage releases them all and says so.
bool create_video_pages(BITMAP **pages[], int n)
{
    bool complete = true;
    for (int i = 0; i < n; i++) {
        *pages[i] = create_video_bitmap(SCREEN_W, SCREEN_H);
        complete = complete && *pages[i] != nullptr;
    }
    if (complete)
        return true;
    for (int i = 0; i < n; i++) {
        if (*pages[i])
            destroy_bitmap(*pages[i]);
        *pages[i] = nullptr;
    }
    return false;
}

void settle_page_method()
{
    if (draw_method == DM_TRIPLE_BUFFERING) {
        BITMAP **pages[] = {&page1, &page2, &page3};
        if (create_video_pages(pages, 3)) {
            std::fprintf(fp, "Drawing mode : Triple buffering\n");
        } else {
            std::fprintf(fp, "Not enough memory to create three video pages!\n");
            draw_method = DM_DOUBLE_BUFFERING;
        }
    }
    if (draw_method == DM_PAGE_FLIPPING) {
        BITMAP **pages[] = {&page1, &page2};
        if (create_video_pages(pages, 2)) {
            std::fprintf(fp, "Drawing mode : Page flipping\n");
        } else {
            std::fprintf(fp, "Not enough memory to enable page flipping!\n");
            draw_method = DM_DOUBLE_BUFFERING;
        }
    }
}

bool create_double_buffer()
{
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer) {
        std::fprintf(fp, "Not enough memory for the drawing buffer!\n");
        std::snprintf(kavix_error, sizeof kavix_error, "%s", "Not enough memory for the drawing buffer");
        return false;
    }
    std::fprintf(fp, "Drawing mode : Double buffering\n");
    std::fprintf(fp, ENABLE_VSYNC == YES ? "VSync is activated\n" : "VSync is NOT activated\n");
    return true;
}

// A scaled window shows the frame from memory; the video pages of the other methods cannot be
// enlarged on their way to the screen.
void settle_scaled_method(int *method)
{
    if (window_scale == 1 || *method == DM_DOUBLE_BUFFERING)
        return;
    std::fprintf(fp, "%s is not used in a scaled window: double buffering instead\n",
                 *method == DM_TRIPLE_BUFFERING ? "Triple buffering" : "Page flipping");
    *method = DM_DOUBLE_BUFFERING;
}

// The mode, in a window enlarged by window_scale; a window too big for the library falls back
// to the game's own size.
bool open_gfx_mode(int card, int width, int height)
{
    if (window_scale > 1) {
        if (set_gfx_mode(card, width * window_scale, height * window_scale, 0, 0) == 0)
            return true;
        std::fprintf(fp, "Window scale : %dx refused (%s), 1x used instead\n", window_scale,
                     allegro_error);
        window_scale = 1;
    }
    return set_gfx_mode(card, width, height, 0, 0) == 0;
}

// The centred part of the screen goes with the mode it was made in.
void release_frame_target()
{
    if (centred_part)
        destroy_bitmap(centred_part);
    centred_part = nullptr;
}

// A size the library cannot take is refused before it reaches the library, as a refused mode is.
bool screen_size_refused(int width, int height)
{
    if (width >= 1 && width <= MAX_SCREEN_SIDE && height >= 1 && height <= MAX_SCREEN_SIDE)
        return false;
    std::snprintf(kavix_error, sizeof kavix_error, "Screen size %d*%d refused: width and height go from 1 to %d",
                  width, height, MAX_SCREEN_SIDE);
    return true;
}

} // namespace

int fit_window_scale(int width, int height, int desktop_w, int desktop_h)
{
    int scale = 1;
    if (width <= 0 || height <= 0 || desktop_w <= 0 || desktop_h <= 0)
        return scale;
    // The window may take DESKTOP_SHARE tenths of the desktop's width and height.
    while (scale < MAX_WINDOW_SCALE &&
           static_cast<long>(width) * (scale + 1) * 10 <= static_cast<long>(desktop_w) * DESKTOP_SHARE &&
           static_cast<long>(height) * (scale + 1) * 10 <= static_cast<long>(desktop_h) * DESKTOP_SHARE)
        scale++;
    return scale;
}

int window_scale_in_force(int setting, int windowed, int width, int height)
{
    if (windowed != YES)
        return 1;
    MonitorRect m;
    int nb_monitors = 0;
    bool measured = measure_monitor(false, &m, &nb_monitors);
    if (setting != FIT_WINDOW_SCALE)
        return measured && nb_monitors > 1 ? scale_for_monitor(setting, width, height, m.w, m.h) : setting;
    if (!measured) {
        m = {0, 0, 0, 0, true};
        if (get_desktop_resolution(&m.w, &m.h) != 0)
            return 1;
    }
    return fit_window_scale(width, height, m.w, m.h);
}

int scale_for_monitor(int scale, int width, int height, int monitor_w, int monitor_h)
{
    int fitting = largest_scale_within(width, height, monitor_w, monitor_h);
    if (fitting < 1)
        fitting = 1;
    if (scale <= fitting)
        return scale;
    std::fprintf(fp, "Window scale : %dx too big for a %d*%d monitor, %dx used instead\n", scale, monitor_w,
                 monitor_h, fitting);
    return fitting;
}

int drawable_scale(int scale, int width, int height)
{
    while (scale > 1 && (static_cast<long>(width) * scale > MAX_SCREEN_SIDE ||
                         static_cast<long>(height) * scale > MAX_SCREEN_SIDE))
        scale--;
    return scale;
}

int init_video(int method, int width, int height, int depth, int windowed)
{
    int card = GFX_AUTODETECT_FULLSCREEN;
    if (windowed == YES) {
        card = GFX_AUTODETECT_WINDOWED;
        depth = desktop_color_depth();
        if (depth < MIN_DESKTOP_DEPTH) {
            depth = MIN_DESKTOP_DEPTH;
            std::fprintf(fp, "You shouldn't play with a 8bpp desktop window!\n");
        }
    }
    if (screen_size_refused(width, height))
        return NO;
    set_color_depth(depth);
    window_scale = window_scale_in_force(gfx_scale, windowed, width, height);
    int drawable = drawable_scale(window_scale, width, height);
    if (drawable != window_scale) {
        std::fprintf(fp, "Window scale : %dx too big for a %d*%d screen, %dx used instead\n", window_scale,
                     width, height, drawable);
        window_scale = drawable;
    }
    if (!open_gfx_mode(card, width, height)) {
        std::snprintf(kavix_error, sizeof kavix_error, "%s", allegro_error);
        return NO;
    }
    std::fprintf(fp, "GFX Driver : %s (%d*%d*%d)\n", gfx_driver->name, SCREEN_W, SCREEN_H, depth);
    if (window_scale > 1)
        std::fprintf(fp, "Window scale : %dx (%d*%d)\n", window_scale, gfx_driver->w, gfx_driver->h);
    opened_window = {width * window_scale, height * window_scale, window_scale, 0, 0};
    settle_scaled_method(&method);

    if (method == DM_TRIPLE_BUFFERING)
        enable_triple_buffer();
    bool triple_offered = (gfx_capabilities & GFX_CAN_TRIPLE_BUFFER) != 0;
    draw_method = (method == DM_TRIPLE_BUFFERING && !triple_offered) ? DM_DOUBLE_BUFFERING : method;
    settle_page_method();
    if (draw_method == DM_DOUBLE_BUFFERING && !create_double_buffer())
        return NO;
    return YES;
}

void start_warming_buffer()
{
    // Only the double buffer is the game's own memory; video pages belong to the library.
    if (draw_method != DM_DOUBLE_BUFFERING || !buffer || !is_memory_bitmap(buffer) ||
        buffer_warmer.thread.joinable())
        return;
    try {
        buffer_warmer.thread = std::thread(write_every_row, buffer);
    } catch (const std::system_error &) {
        // no thread to spare: the first frame takes the faults itself
    }
}

void finish_warming_buffer() { buffer_warmer.join(); }

void destroy_surfaces()
{
    finish_warming_buffer();
    if (draw_method == DM_DOUBLE_BUFFERING) {
        destroy_bitmap(buffer);
    } else if (draw_method == DM_TRIPLE_BUFFERING) {
        destroy_bitmap(page1);
        destroy_bitmap(page2);
        destroy_bitmap(page3);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        destroy_bitmap(page1);
        destroy_bitmap(page2);
    }
    buffer = page1 = page2 = page3 = nullptr;
    release_frame_target();
}

WindowMode current_window_mode()
{
    return {gfx_driver->w, gfx_driver->h, window_scale, frame_spare_w, frame_spare_h};
}

WindowMode opened_window_mode() { return opened_window; }

bool open_window_mode(const WindowMode &m)
{
    release_frame_target();
    window_scale = m.scale;
    frame_spare_w = m.spare_w;
    frame_spare_h = m.spare_h;
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, m.w, m.h, 0, 0) == 0;
}

BITMAP *frame_target()
{
    if (frame_spare_w == 0 && frame_spare_h == 0)
        return screen;
    if (!centred_part) {
        int w = SCREEN_W * window_scale;
        int h = SCREEN_H * window_scale;
        centred_part = create_sub_bitmap(screen, centred_offset(w, gfx_driver->w),
                                         centred_offset(h, gfx_driver->h), w, h);
    }
    return centred_part ? centred_part : screen;
}

void invalidate_frame() { frame_invalidated = true; }

bool consume_frame_invalidation() { return frame_invalidated.exchange(false); }
