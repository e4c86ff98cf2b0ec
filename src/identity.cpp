// identity.cpp: the window's class (kavix / Kavix), which the desktop matches with the menu
// entry, the window's icon, and the properties today's task bars and switchers read (the icon in
// full colour, the process, the machine, the title in UTF-8). Alone in this file because xalleg.h
// brings Xlib's macros (None, Status, Window...), which break ordinary C++ code.
#include "identity.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

// The library's X11 icon hook. It is the library's own global, so it is declared, not defined,
// here: a definition would be a second variable that the library never reads.
extern "C" char **allegro_icon;

namespace {

// The generator's drawing of the icon, as the array kavix_xpm, and in full colour at several
// sizes, as the array kavix_icon_argb.
#include "kavix.xpm"
#include "kavix_icon_argb.h"

const char WINDOW_RES_NAME[] = "kavix";
const char WINDOW_RES_CLASS[] = "Kavix";
constexpr int HOST_NAME_SIZE = 256;
constexpr int PROPERTY_FORMAT_32 = 32; // Xlib passes such items as longs
constexpr int PROPERTY_FORMAT_8 = 8;

// The window the window manager frames: the one that carries the class.
Window top_window()
{
    return _xwin.wm_window ? _xwin.wm_window : _xwin.window;
}

void set_longs(Display *d, Window w, const char *property, Atom type, const std::vector<long> &items)
{
    XChangeProperty(d, w, XInternAtom(d, property, False), type, PROPERTY_FORMAT_32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(items.data()), static_cast<int>(items.size()));
}

// The pictures are a third of a megabyte that the X server keeps from here on: their pages in
// the game go back to the system, which reads them again from the program file if ever needed.
void release_pages(const void *data, size_t bytes)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

void set_net_icon(Display *d, Window w)
{
    std::vector<long> items(std::begin(kavix_icon_argb), std::end(kavix_icon_argb));
    set_longs(d, w, "_NET_WM_ICON", XA_CARDINAL, items);
    release_pages(kavix_icon_argb, sizeof kavix_icon_argb);
}

void set_process(Display *d, Window w)
{
    char host[HOST_NAME_SIZE] = "";
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char *names[] = {host};
        XTextProperty text;
        if (XStringListToTextProperty(names, 1, &text)) {
            XSetWMClientMachine(d, w, &text);
            XFree(text.value);
        }
    }
    set_longs(d, w, "_NET_WM_PID", XA_CARDINAL, {static_cast<long>(getpid())});
}

void set_utf8_name(Display *d, Window w, const char *title)
{
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                    PROPERTY_FORMAT_8, PropModeReplace, reinterpret_cast<const unsigned char *>(title),
                    static_cast<int>(std::strlen(title)));
}

} // namespace

void set_window_identity()
{
    // The library only reads the picture; its hook is not const.
    allegro_icon = const_cast<char **>(kavix_xpm);
    xwin_set_window_name(WINDOW_RES_NAME, WINDOW_RES_CLASS);
}

void set_desktop_properties(const char *title)
{
    Display *d = _xwin.display;
    if (!d || !top_window())
        return;
    Window w = top_window();
    set_net_icon(d, w);
    set_process(d, w);
    set_utf8_name(d, w, title);
    XFlush(d);
}
