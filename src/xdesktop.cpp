// xdesktop.cpp: the X server's monitors (XRandR, Xinerama), the pointer, the window's place, the
// EWMH full-screen state, and the window image updated from rows the game wrote itself. Alone in
// this file because xalleg.h brings Xlib's macros (None, Status, Window...).
#include "xdesktop.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace {

// XRandR 1.5 introduced monitors.
constexpr int RANDR_MONITORS_MAJOR = 1;
constexpr int RANDR_MONITORS_MINOR = 5;
constexpr long NET_WM_STATE_REMOVE = 0;
constexpr long NET_WM_STATE_ADD = 1;
constexpr long SOURCE_NORMAL_APPLICATION = 1;
constexpr int PROPERTY_FORMAT_32 = 32;
constexpr long MAX_SUPPORTED_ATOMS = 4096;
// What the desktop reads to name a window and show its icon. _NET_WM_ICON holds every size of
// the icon in full colour: its length in 32-bit items is bounded well above it.
const char *const IDENTITY_PROPERTIES[] = {"WM_CLASS", "WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "WM_HINTS",
                                           "_NET_WM_ICON", "_NET_WM_PID", "WM_CLIENT_MACHINE"};
constexpr long MAX_PROPERTY_ITEMS = 1L << 20;

Display *display() { return _xwin.display; }

// The window the window manager frames: the one that carries the class.
Window top_window() { return _xwin.wm_window ? _xwin.wm_window : _xwin.window; }

void add_monitor(MonitorList *list, int x, int y, int w, int h, bool primary)
{
    if (list->count >= MAX_MONITORS || w <= 0 || h <= 0)
        return;
    list->monitor[list->count++] = {x, y, w, h, primary};
}

void read_randr_monitors(Display *d, MonitorList *list)
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor))
        return;
    if (major < RANDR_MONITORS_MAJOR || (major == RANDR_MONITORS_MAJOR && minor < RANDR_MONITORS_MINOR))
        return;
    int n = 0;
    XRRMonitorInfo *m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
    if (!m)
        return;
    for (int i = 0; i < n; i++)
        add_monitor(list, m[i].x, m[i].y, m[i].width, m[i].height, m[i].primary != 0);
    XRRFreeMonitors(m);
}

void read_xinerama_heads(Display *d, MonitorList *list)
{
    int event_base = 0, error_base = 0;
    if (!XineramaQueryExtension(d, &event_base, &error_base) || !XineramaIsActive(d))
        return;
    int n = 0;
    XineramaScreenInfo *s = XineramaQueryScreens(d, &n);
    if (!s)
        return;
    // Xinerama names no primary head; the first is the one the server lists first.
    for (int i = 0; i < n; i++)
        add_monitor(list, s[i].x_org, s[i].y_org, s[i].width, s[i].height, i == 0);
    XFree(s);
}

// The window manager's frame around the window, the child of the root that holds it; the window
// itself when nothing frames it.
Window frame_of(Display *d, Window w)
{
    Window root = DefaultRootWindow(d);
    for (;;) {
        Window parent = 0, root_return = 0;
        Window *children = nullptr;
        unsigned int nb_children = 0;
        if (!XQueryTree(d, w, &root_return, &parent, &children, &nb_children))
            return w;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

bool atom_supported(Display *d, Atom wanted)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char *data = nullptr;
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    if (XGetWindowProperty(d, DefaultRootWindow(d), supported, 0, MAX_SUPPORTED_ATOMS, False, XA_ATOM, &type,
                           &format, &n, &left, &data) != Success || !data)
        return false;
    const Atom *atoms = reinterpret_cast<const Atom *>(data); // format-32 items come as longs
    bool found = format == PROPERTY_FORMAT_32 && std::find(atoms, atoms + n, wanted) != atoms + n;
    XFree(data);
    return found;
}

// The property as `from` holds it, put on `to`; nothing when `from` lacks it.
void copy_property(Display *d, Window from, Window to, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, from, property, 0, MAX_PROPERTY_ITEMS, False, AnyPropertyType, &type, &format, &n,
                           &left, &data) != Success)
        return;
    // Items of format 32 come and go as longs, so the data passes on as it was read.
    if (data && type != 0 && left == 0)
        XChangeProperty(d, to, property, type, format, PropModeReplace, data, static_cast<int>(n));
    if (data)
        XFree(data);
}

} // namespace

bool x_monitor_lists(MonitorList *randr, MonitorList *xinerama)
{
    randr->count = 0;
    xinerama->count = 0;
    Display *d = display();
    if (!d)
        return false;
    read_randr_monitors(d, randr);
    read_xinerama_heads(d, xinerama);
    return true;
}

bool x_pointer_position(int *x, int *y)
{
    Display *d = display();
    if (!d)
        return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int buttons = 0;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &buttons) != 0;
}

bool x_window_centre(int *x, int *y)
{
    Display *d = display();
    if (!d || !top_window())
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, top_window(), &a))
        return false;
    Window child = 0;
    return XTranslateCoordinates(d, top_window(), DefaultRootWindow(d), a.width / 2, a.height / 2, x, y,
                                 &child) != 0;
}

bool x_window_manager_does_fullscreen()
{
    Display *d = display();
    return d && atom_supported(d, XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
}

void x_ask_fullscreen_state(bool on)
{
    Display *d = display();
    if (!d || !top_window())
        return;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = top_window();
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = PROPERTY_FORMAT_32;
    e.xclient.data.l[0] = on ? NET_WM_STATE_ADD : NET_WM_STATE_REMOVE;
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = SOURCE_NORMAL_APPLICATION;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

void x_place_window(int x, int y)
{
    Display *d = display();
    if (!d || !top_window())
        return;
    XMoveWindow(d, top_window(), x, y);
    XRaiseWindow(d, top_window());
    XFlush(d);
}

bool x_window_place(MonitorRect *place)
{
    Display *d = display();
    if (!d || !top_window())
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, top_window(), &a) || a.map_state != IsViewable)
        return false;
    XWindowAttributes frame;
    if (!XGetWindowAttributes(d, frame_of(d, top_window()), &frame))
        return false;
    *place = {frame.x, frame.y, frame.width + 2 * frame.border_width, frame.height + 2 * frame.border_width, false};
    return true;
}

void x_move_window_frame(int x, int y)
{
    Display *d = display();
    if (!d || !top_window())
        return;
    // The window asks for no gravity of its own: a window manager then puts the frame's outer
    // corner where the window is moved to, which is where the frame stood.
    XMoveWindow(d, top_window(), x, y);
    XFlush(d);
}

bool x_window_has_focus()
{
    Display *d = display();
    if (!d)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus != 0 && (focus == _xwin.window || focus == _xwin.wm_window);
}

void x_take_focus()
{
    Display *d = display();
    if (!d || !top_window())
        return;
    // Only a window on screen can take the focus: anything else is an X error.
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, top_window(), &a) || a.map_state != IsViewable)
        return;
    XSetInputFocus(d, top_window(), RevertToParent, CurrentTime);
    XSync(d, False);
}

void x_lend_identity_to_fullscreen_window()
{
    Display *d = display();
    if (!d || !_xwin.fs_window || !_xwin.wm_window)
        return;
    for (const char *name : IDENTITY_PROPERTIES)
        copy_property(d, _xwin.wm_window, _xwin.fs_window, XInternAtom(d, name, False));
    XFlush(d);
}

void x_show_screen_rect(int x, int y, int w, int h)
{
    Display *d = display();
    if (!d || !_xwin.ximage || w <= 0 || h <= 0)
        return;
    // The library keeps the screen in its own pixel format when the window's differs: converted
    // first, as the library's own drawing is.
    if (_xwin.screen_to_buffer)
        _xwin.screen_to_buffer(x, y, w, h);
    int to_x = x - _xwin.scroll_x;
    int to_y = y - _xwin.scroll_y;
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    if (_xwin.use_shm) {
        XShmPutImage(d, _xwin.window, _xwin.gc, _xwin.ximage, x, y, to_x, to_y, w, h, False);
        return;
    }
#endif
    XPutImage(d, _xwin.window, _xwin.gc, _xwin.ximage, x, y, to_x, to_y, w, h);
}
