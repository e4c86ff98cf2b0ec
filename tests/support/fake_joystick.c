/* fake_joystick.c: a preloaded library that gives Allegro's Linux joystick driver a game
 * controller where the machine has none.
 *
 * For controller i, KAVIX_FAKE_JS<i> = "PIPE AXES BUTTONS" sends the driver's open of
 * /dev/input/js<i> to the named pipe PIPE, and the descriptor then answers the version, axis-count
 * and button-count questions the driver asks before it reads. A test writes struct js_event
 * records into the pipe (tests/support/fake_controller.h) and the real driver reads them inside
 * poll_joystick(). Every other open, ioctl and close goes on to the C library untouched.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define FAKE_SLOTS 8 /* the driver looks at js0 to js7 */
#define FAKE_VERSION 0x020100
#define FAKE_NAME "Kavix fake controller"
#define DEVICE_PREFIX "/dev/input/js"
#define ENV_PREFIX "KAVIX_FAKE_JS"

typedef int (*open_fn)(const char *, int, ...);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

struct fake_device {
    int fd; /* -1 while free */
    unsigned char axes;
    unsigned char buttons;
};

static struct fake_device fakes[FAKE_SLOTS] = {
    {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
};

static void *next_symbol(const char *name) { return dlsym(RTLD_NEXT, name); }

static struct fake_device *fake_of(int fd)
{
    int i;
    if (fd < 0)
        return NULL;
    for (i = 0; i < FAKE_SLOTS; i++)
        if (fakes[i].fd == fd)
            return &fakes[i];
    return NULL;
}

/* The controller number of a /dev/input/js<i> path, or -1. */
static int device_index(const char *path)
{
    size_t n = strlen(DEVICE_PREFIX);
    char *end = NULL;
    long index;
    if (!path || strncmp(path, DEVICE_PREFIX, n) != 0 || path[n] < '0' || path[n] > '9')
        return -1;
    index = strtol(path + n, &end, 10);
    return (*end == '\0' && index < FAKE_SLOTS) ? (int)index : -1;
}

/* Opens the pipe that stands for controller i, or returns -2 when none is configured. */
static int open_fake(int index, int flags)
{
    char var[32];
    char pipe_path[4096];
    unsigned axes = 0, buttons = 0;
    const char *setting;
    int fd;
    snprintf(var, sizeof var, "%s%d", ENV_PREFIX, index);
    setting = getenv(var);
    if (!setting || sscanf(setting, "%4095s %u %u", pipe_path, &axes, &buttons) != 3)
        return -2;
    fd = ((open_fn)next_symbol("open"))(pipe_path, flags);
    if (fd >= 0) {
        fakes[index].fd = fd;
        fakes[index].axes = (unsigned char)axes;
        fakes[index].buttons = (unsigned char)buttons;
    }
    return fd;
}

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    int index = device_index(path);
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (index >= 0) {
        int fd = open_fake(index, flags);
        if (fd != -2)
            return fd;
    }
    return ((open_fn)next_symbol("open"))(path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...)
{
    struct fake_device *fake = fake_of(fd);
    void *arg;
    va_list ap;
    va_start(ap, request);
    arg = va_arg(ap, void *);
    va_end(ap);
    if (!fake)
        return ((ioctl_fn)next_symbol("ioctl"))(fd, request, arg);

    if (request == JSIOCGVERSION) {
        *(unsigned int *)arg = FAKE_VERSION;
        return 0;
    }
    if (request == JSIOCGAXES) {
        *(unsigned char *)arg = fake->axes;
        return 0;
    }
    if (request == JSIOCGBUTTONS) {
        *(unsigned char *)arg = fake->buttons;
        return 0;
    }
    if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == _IOC_NR(JSIOCGNAME(0))) {
        size_t len = _IOC_SIZE(request);
        if (len > 0) {
            strncpy((char *)arg, FAKE_NAME, len - 1);
            ((char *)arg)[len - 1] = '\0';
        }
        return (int)strlen(FAKE_NAME);
    }
    errno = EINVAL;
    return -1;
}

int close(int fd)
{
    struct fake_device *fake = fake_of(fd);
    if (fake)
        fake->fd = -1;
    return ((close_fn)next_symbol("close"))(fd);
}
