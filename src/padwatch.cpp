// padwatch.cpp: game controllers noticed without SDL: the readable event, js and hidraw devices,
// and an inotify watch on their folders. Apart from the game's other modules because the
// kernel's input header and the library's keyboard names clash (KEY_UP...).
#include "padwatch.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(NB_INPUT_KEY_CODES == KEY_CNT && NB_INPUT_AXIS_CODES == ABS_CNT, "the kernel's code counts");

constexpr int LONG_BITS = 8 * static_cast<int>(sizeof(unsigned long));
constexpr int KEY_WORDS = (KEY_CNT + LONG_BITS - 1) / LONG_BITS;
constexpr int AXIS_WORDS = (ABS_CNT + LONG_BITS - 1) / LONG_BITS;
constexpr uint32_t WATCHED_CHANGES = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;
constexpr size_t EVENT_BUFFER_BYTES = 4096;

// Joystick buttons (trigger, thumb...) and gamepad buttons (south, east... thumbs).
constexpr int FIRST_GAME_BUTTON = BTN_JOYSTICK;
constexpr int END_GAME_BUTTONS = BTN_DIGI;

int watch_fd = -1;
std::string watched_input, watched_hidraw;

bool any_key_in(const InputCaps &caps, int first, int end)
{
    for (int code = first; code < end; code++)
        if (caps.keys.test(static_cast<size_t>(code)))
            return true;
    return false;
}

// A touchpad, a tablet or a touch screen reports X and Y too, with its tools or a touch.
bool is_pointer_or_touch(const InputCaps &caps)
{
    return caps.keys.test(BTN_TOUCH) || caps.keys.test(BTN_LEFT) || any_key_in(caps, BTN_DIGI, BTN_WHEEL);
}

template <size_t N> void bits_of(const unsigned long *words, int nb_words, std::bitset<N> *bits)
{
    for (size_t code = 0; code < N && static_cast<int>(code / LONG_BITS) < nb_words; code++)
        if (words[code / LONG_BITS] & (1UL << (code % LONG_BITS)))
            bits->set(code);
}

// What the event device at path reports; false when it cannot be read.
bool read_caps(const std::string &path, InputCaps *caps)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned long keys[KEY_WORDS] = {};
    unsigned long axes[AXIS_WORDS] = {};
    bool read = ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 &&
                ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) >= 0;
    close(fd);
    if (!read)
        return false;
    bits_of(keys, KEY_WORDS, &caps->keys);
    bits_of(axes, AXIS_WORDS, &caps->axes);
    return true;
}

bool starts_with(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// A character device the game may open for reading.
bool readable_device(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Whether the named device of the folder may be a game controller.
bool is_game_device(const std::string &dir, const char *name, bool input_folder)
{
    std::string path = dir + "/" + name;
    if (input_folder && starts_with(name, "js"))
        return readable_device(path);
    if (input_folder && starts_with(name, "event")) {
        InputCaps caps;
        return readable_device(path) && read_caps(path, &caps) && looks_like_game_device(caps);
    }
    return !input_folder && starts_with(name, "hidraw") && readable_device(path);
}

bool game_device_among(const char *dir, bool input_folder)
{
    DIR *d = opendir(dir);
    if (!d)
        return false;
    bool found = false;
    for (const dirent *e = readdir(d); e && !found; e = readdir(d))
        found = is_game_device(dir, e->d_name, input_folder);
    closedir(d);
    return found;
}

// Drops what the watch holds; whether anything was there.
bool drain_watch()
{
    alignas(inotify_event) char buffer[EVENT_BUFFER_BYTES];
    bool changed = false;
    while (read(watch_fd, buffer, sizeof buffer) > 0)
        changed = true;
    return changed;
}

} // namespace

bool looks_like_game_device(const InputCaps &caps)
{
    if (any_key_in(caps, FIRST_GAME_BUTTON, END_GAME_BUTTONS) || any_key_in(caps, BTN_TRIGGER_HAPPY, KEY_CNT))
        return true;
    return caps.axes.test(ABS_X) && caps.axes.test(ABS_Y) && !is_pointer_or_touch(caps);
}

bool game_device_in(const char *input_dir, const char *hidraw_dir)
{
    return game_device_among(input_dir, true) || game_device_among(hidraw_dir, false);
}

bool watch_game_devices(const char *input_dir, const char *hidraw_dir)
{
    stop_watching_game_devices();
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0)
        return false;
    // The input folder may come later, with the first input device: the other one sees it come.
    inotify_add_watch(watch_fd, input_dir, WATCHED_CHANGES);
    if (inotify_add_watch(watch_fd, hidraw_dir, WATCHED_CHANGES) < 0) {
        stop_watching_game_devices();
        return false;
    }
    watched_input = input_dir;
    watched_hidraw = hidraw_dir;
    return true;
}

bool game_device_arrived()
{
    if (watch_fd < 0 || !drain_watch())
        return false;
    inotify_add_watch(watch_fd, watched_input.c_str(), WATCHED_CHANGES);
    return game_device_in(watched_input.c_str(), watched_hidraw.c_str());
}

void stop_watching_game_devices()
{
    if (watch_fd >= 0)
        close(watch_fd);
    watch_fd = -1;
}
