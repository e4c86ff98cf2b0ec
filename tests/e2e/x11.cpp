// x11.cpp: grabs the game's window and asks the display its depth, straight through Xlib.
#include "x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr int DEPTH_WITH_PADDING = 24; // 24-bit visuals usually store pixels in 32 bits
// A busy X server may refuse a connection for a moment.
constexpr auto OPEN_PATIENCE = std::chrono::seconds(5);
constexpr auto OPEN_RETRY_PAUSE = std::chrono::milliseconds(100);

Display *open_display_patiently()
{
    auto give_up = std::chrono::steady_clock::now() + OPEN_PATIENCE;
    Display *d = XOpenDisplay(nullptr);
    while (!d && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(OPEN_RETRY_PAUSE);
        d = XOpenDisplay(nullptr);
    }
    return d;
}

// One connection, opened at the first question and kept until x_forget_display.
Display *connection = nullptr;

Display *display()
{
    if (!connection)
        connection = open_display_patiently();
    return connection;
}

// A window that vanishes between two requests is an ordinary event here, not a reason to exit.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

int lowest_bit(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// One colour channel of an X pixel, scaled to 0-255.
int channel(unsigned long pixel, unsigned long mask)
{
    int shift = lowest_bit(mask);
    unsigned long top = mask >> shift;
    if (top == 0)
        return 0;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

void copy_image(XImage *img, const Visual *v, Picture *picture)
{
    picture->w = img->width;
    picture->h = img->height;
    picture->px.resize(static_cast<size_t>(img->width) * img->height);
    for (int y = 0; y < img->height; y++) {
        for (int x = 0; x < img->width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            picture->px[static_cast<size_t>(y) * img->width + x] =
                Rgb{channel(p, v->red_mask), channel(p, v->green_mask), channel(p, v->blue_mask)};
        }
    }
}

} // namespace

bool x_display_available() { return display() != nullptr; }

void x_forget_display()
{
    if (connection)
        XCloseDisplay(connection);
    connection = nullptr;
}

int x_desktop_depth()
{
    Display *d = display();
    if (!d)
        return 0;
    int depth = DefaultDepth(d, DefaultScreen(d));
    if (depth != DEPTH_WITH_PADDING)
        return depth;
    int nb_formats = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(d, &nb_formats);
    int bits = depth;
    for (int i = 0; i < nb_formats; i++) {
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return bits;
}

bool x_screen_size(int *w, int *h)
{
    Display *d = display();
    if (!d)
        return false;
    *w = DisplayWidth(d, DefaultScreen(d));
    *h = DisplayHeight(d, DefaultScreen(d));
    return true;
}

std::string x_root_window_id()
{
    Display *d = display();
    return d ? std::to_string(DefaultRootWindow(d)) : std::string();
}

bool x_grab_window(const std::string &window_id, Picture *picture)
{
    Display *d = display();
    if (!d || window_id.empty())
        return false;
    Window w = std::strtoul(window_id.c_str(), nullptr, 0);

    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    bool grabbed = false;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (img) {
            copy_image(img, a.visual, picture);
            XDestroyImage(img);
            grabbed = true;
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return grabbed;
}

} // namespace e2e
