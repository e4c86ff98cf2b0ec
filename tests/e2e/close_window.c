/* close_window.c: presses the close button of the window with the given title, as a window manager would. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

/* A busy X server may refuse a connection for a moment: tried for this long. */
#define OPEN_TRIES 50
static const struct timespec OPEN_RETRY_PAUSE = {0, 100 * 1000 * 1000};

static Display *open_display_patiently(void)
{
    Display *d = XOpenDisplay(NULL);
    for (int i = 1; !d && i < OPEN_TRIES; i++) {
        nanosleep(&OPEN_RETRY_PAUSE, NULL);
        d = XOpenDisplay(NULL);
    }
    return d;
}

/* The first window, depth first from w, whose name is exactly title; 0 when there is none. */
static Window find_window(Display *d, Window w, const char *title)
{
    char *name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return w;
    }

    Window root, parent, *children = NULL;
    unsigned int nb_children = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &nb_children))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < nb_children && !found; i++)
        found = find_window(d, children[i], title);
    if (children)
        XFree(children);
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }
    Display *d = open_display_patiently();
    if (!d) {
        fprintf(stderr, "close_window: cannot open the X display\n");
        return 2;
    }
    Window w = find_window(d, DefaultRootWindow(d), argv[1]);
    if (!w) {
        fprintf(stderr, "close_window: no window named \"%s\"\n", argv[1]);
        XCloseDisplay(d);
        return 1;
    }

    /* WM_DELETE_WINDOW is what a window manager sends when its close button is clicked. */
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
