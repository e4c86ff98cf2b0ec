// frame_counter.c: preloaded into the game, counts the pictures it sends to the X server (every
// image put into the window, shared or not) and keeps the running total in the file named by
// KAVIX_FRAME_COUNT, rewritten at most every COUNT_PERIOD_NS, for unsynced_frames.sh to read.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#define COUNT_PERIOD_NS 100000000L
#define COUNT_TEXT_SIZE 32

static atomic_long nb_images;
static atomic_long last_write_ns;

static long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// The total goes into the file in one write at its start, so that a reader sees one whole number.
static void count_image(void)
{
    long n = atomic_fetch_add(&nb_images, 1) + 1;
    long t = now_ns();
    long last = atomic_load(&last_write_ns);
    if (t - last < COUNT_PERIOD_NS || !atomic_compare_exchange_strong(&last_write_ns, &last, t))
        return;
    const char *path = getenv("KAVIX_FRAME_COUNT");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return;
    char text[COUNT_TEXT_SIZE];
    int len = snprintf(text, sizeof text, "%20ld\n", n);
    if (len > 0 && pwrite(fd, text, (size_t)len, 0) < 0)
        perror("frame_counter");
    close(fd);
}

Bool XShmPutImage(Display *d, Drawable w, GC gc, XImage *image, int sx, int sy, int dx, int dy, unsigned int width,
                  unsigned int height, Bool send_event)
{
    static Bool (*real)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int, Bool);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "XShmPutImage");
    count_image();
    return real(d, w, gc, image, sx, sy, dx, dy, width, height, send_event);
}

int XPutImage(Display *d, Drawable w, GC gc, XImage *image, int sx, int sy, int dx, int dy, unsigned int width,
              unsigned int height)
{
    static int (*real)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "XPutImage");
    count_image();
    return real(d, w, gc, image, sx, sy, dx, dy, width, height);
}
