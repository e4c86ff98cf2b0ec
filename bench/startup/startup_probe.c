/* startup_probe.c: times whole programs from their start to the first frame their window shows
 * (the first pixel that is not black), taking turns: program 1, program 2, ..., again, so that
 * both meet the same load on a busy machine. Prints each program's median, its ratio to the
 * first program's median, and the median of its ratios to the first program within each round. The window is looked at only when the X server reports drawing in it: reading
 * it back on a timer kept the server busy, and the programs timed waited on it.
 * usage: startup_probe ROUNDS WORKDIR PROGRAM... */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MAX_PROGRAMS = 8, MAX_ROUNDS = 200, WAIT_US = 200000, GIVE_UP_S = 30 };

static int damage_event_base;

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int ignore_x_error(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

/* Whether a pixel holds any colour. The usual 32 and 16 bits per pixel in the machine's own byte
 * order are read straight from the rows: a frame that is mostly black is looked through whole,
 * and pixel by pixel that took the probe longer than some of the start-ups it times. */
static int pixel_has_colour(const XImage *img, const char *row, int x, int native, unsigned long colour)
{
    if (native && img->bits_per_pixel == 32) {
        uint32_t v;
        memcpy(&v, row + (size_t)x * 4, sizeof v);
        return (v & colour) != 0;
    }
    if (native && img->bits_per_pixel == 16) {
        uint16_t v;
        memcpy(&v, row + (size_t)x * 2, sizeof v);
        return (v & colour) != 0;
    }
    return (XGetPixel((XImage *)img, x, (int)((row - img->data) / img->bytes_per_line)) & colour) != 0;
}

static int any_colour(const XImage *img)
{
    const int one = 1;
    int native = (img->byte_order == LSBFirst) == (*(const char *)&one == 1);
    unsigned long colour = img->red_mask | img->green_mask | img->blue_mask;
    for (int y = 0; y < img->height; y++) {
        const char *row = img->data + (size_t)y * (size_t)img->bytes_per_line;
        for (int x = 0; x < img->width; x++)
            if (pixel_has_colour(img, row, x, native, colour))
                return 1;
    }
    return 0;
}

/* Whether the window shows any pixel that is not black. */
static int shows_a_frame(Display *d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return 0;
    XImage *img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img)
        return 0;
    int found = any_colour(img);
    XDestroyImage(img);
    return found;
}

/* Waits up to WAIT_US for an event from the X server. */
static void wait_for_event(Display *d)
{
    if (XPending(d))
        return;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    struct timeval tv = {0, WAIT_US};
    select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv);
}

/* Starts the program in dir; the seconds to its first frame, or -1. */
static double time_one(Display *d, const char *dir, const char *program)
{
    XSync(d, True); /* drop what earlier runs left */
    double start = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(program, program, (char *)NULL);
        _exit(127);
    }
    Window w = 0;
    Damage damage = 0;
    int look = 0; /* drawing was reported since the window was last looked at */
    double took = -1;
    while (now_s() - start < GIVE_UP_S) {
        wait_for_event(d);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !w) {
                w = e.xmap.window;
                damage = XDamageCreate(d, w, XDamageReportNonEmpty);
                look = 1; /* it may have drawn before the damage was watched */
            } else if (e.type == damage_event_base + XDamageNotify) {
                look = 1;
            }
        }
        if (!w || !look)
            continue;
        XDamageSubtract(d, damage, None, None); /* the next drawing is reported again */
        look = 0;
        if (shows_a_frame(d, w)) {
            took = now_s() - start;
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    if (damage)
        XDamageDestroy(d, damage);
    XSync(d, True);
    return took;
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: startup_probe ROUNDS WORKDIR PROGRAM...\n");
        return 2;
    }
    int rounds = atoi(argv[1]);
    int nb = argc - 3;
    if (rounds < 1 || rounds > MAX_ROUNDS || nb > MAX_PROGRAMS)
        return 2;
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    int damage_error_base;
    if (!XDamageQueryExtension(d, &damage_event_base, &damage_error_base)) {
        fprintf(stderr, "startup_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    static double times[MAX_PROGRAMS][MAX_ROUNDS];
    for (int r = 0; r < rounds; r++)
        for (int p = 0; p < nb; p++)
            if ((times[p][r] = time_one(d, argv[2], argv[3 + p])) < 0) {
                fprintf(stderr, "%s: no frame\n", argv[3 + p]);
                return 1;
            }
    /* The ratio within each round, where both programs met the same machine, is steadier than
     * the ratio of the medians when the machine's speed drifts between rounds. */
    static double ratios[MAX_PROGRAMS][MAX_ROUNDS];
    for (int p = 0; p < nb; p++) {
        for (int r = 0; r < rounds; r++)
            ratios[p][r] = times[p][r] / times[0][r];
        qsort(ratios[p], (size_t)rounds, sizeof(double), by_value);
    }
    double first = 0;
    for (int p = 0; p < nb; p++) {
        qsort(times[p], (size_t)rounds, sizeof(double), by_value);
        double median = times[p][rounds / 2];
        if (p == 0)
            first = median;
        printf("%-40s median %6.1f ms  (%5.1f-%5.1f)  %.2fx, %.2fx within rounds\n", argv[3 + p],
               median * 1000, times[p][0] * 1000, times[p][rounds - 1] * 1000, median / first,
               ratios[p][rounds / 2]);
    }
    XCloseDisplay(d);
    return 0;
}
