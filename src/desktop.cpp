// desktop.cpp: the switch between the window and the desktop full screen, which keeps the
// frame's own size and presents it enlarged and centred on black.
#include "desktop.h"

#include "monitors.h"
#include "pause.h"
#include "video.h"
#include "xdesktop.h"

#include <cstdlib>
#include <iterator>

int desktop_fullscreen = NO;

namespace {

// Where the window's frame stood when the full screen began; unknown when the window was not on
// screen yet (a start in the full screen), and the window then comes back where it is put.
MonitorRect window_place = {};
bool window_place_known = false;
bool switch_keys_were_down = false;
constexpr int MONITOR_REASON_SIZE = 48;

void log_refusal(const char *what, const char *reason)
{
    std::fprintf(fp, "%s refused (%s): the game stays as it was\n", what, reason);
}

// A refused mode leaves the library without a window: the one before is opened again. Without
// either the game cannot go on.
bool switch_mode(const WindowMode &to, const char *what)
{
    WindowMode from = current_window_mode();
    if (open_window_mode(to))
        return true;
    log_refusal(what, allegro_error);
    if (!open_window_mode(from)) {
        std::fprintf(fp, "The window could not be opened again (%s): the game ends\n", allegro_error);
        std::fflush(fp);
        std::exit(EXIT_FAILURE);
    }
    return false;
}

// The monitor the full screen covers: the window's, else the whole desktop.
bool fullscreen_monitor(MonitorRect *m)
{
    int nb_monitors = 0;
    if (measure_monitor(true, m, &nb_monitors))
        return true;
    *m = {0, 0, 0, 0, true};
    return get_desktop_resolution(&m->w, &m->h) == 0;
}

// Without a window manager the window is placed by hand; a window manager that offers the
// full-screen state covers the monitor the window stands on, without borders.
void cover_monitor(const MonitorRect &m)
{
    x_place_window(m.x, m.y);
    if (x_window_manager_does_fullscreen())
        x_ask_fullscreen_state(true);
}

// The library's event thread reports the focus a window change took away within this time.
constexpr int FOCUS_SETTLE_MS = 60;

// While the window changes, the match stands still: the ticks that come due are not the match's,
// and the focus the change takes away for a moment is given back without pausing it.
class WindowChange {
public:
    WindowChange() : ticks_(game_time), had_focus_(x_window_has_focus()) { hold_focus_pause(true); }
    ~WindowChange()
    {
        if (had_focus_)
            x_take_focus();
        rest(FOCUS_SETTLE_MS);
        hold_focus_pause(false);
        game_time = ticks_;
    }
    WindowChange(const WindowChange &) = delete;
    WindowChange &operator=(const WindowChange &) = delete;

private:
    int ticks_;
    bool had_focus_;
};

// The window goes back where the player had it, on the monitor it stood on. A place no monitor
// shows any more (one was unplugged meanwhile) would hide it: it then stays where it is put.
void put_window_back()
{
    if (!window_place_known)
        return;
    MonitorList lists[2];
    if (x_monitor_lists(&lists[0], &lists[1])) {
        int l = richest_list(lists, static_cast<int>(std::size(lists)));
        if (l >= 0 && !shows_on_a_monitor(lists[l], window_place))
            return;
    }
    x_move_window_frame(window_place.x, window_place.y);
}

// The display's own full screen (windowed = 0) and the video pages of the other drawing methods
// have no window to enlarge the frame in.
bool switch_refused_here(const char *what)
{
    if (WINDOWED != YES) {
        log_refusal(what, "windowed = 0");
        return true;
    }
    if (draw_method != DM_DOUBLE_BUFFERING) {
        log_refusal(what, "double buffering only");
        return true;
    }
    return false;
}

} // namespace

bool alt_held() { return key[KEY_ALT] != 0; }

void follow_fullscreen_keys()
{
    bool down = key[KEY_F11] || (key[KEY_ENTER] && alt_held());
    if (down && !switch_keys_were_down) {
        if (desktop_fullscreen == YES)
            leave_desktop_fullscreen();
        else
            enter_desktop_fullscreen();
    }
    switch_keys_were_down = down;
}

bool enter_desktop_fullscreen()
{
    const char what[] = "Desktop full screen";
    if (desktop_fullscreen == YES || switch_refused_here(what))
        return false;
    int width = SCREEN_W;
    int height = SCREEN_H;
    MonitorRect m;
    if (!fullscreen_monitor(&m)) {
        log_refusal(what, "no monitor size");
        return false;
    }
    int scale = drawable_scale(largest_scale_within(width, height, m.w, m.h), width, height);
    if (scale < 1) {
        char reason[MONITOR_REASON_SIZE];
        std::snprintf(reason, sizeof reason, "a %d*%d monitor", m.w, m.h);
        log_refusal(what, reason);
        return false;
    }
    WindowChange change;
    window_place_known = x_window_place(&window_place);
    WindowMode full = {m.w, m.h, scale, m.w - width * scale, m.h - height * scale};
    if (!switch_mode(full, what))
        return false;
    clear_bitmap(screen);
    cover_monitor(m);
    desktop_fullscreen = YES;
    invalidate_frame();
    std::fprintf(fp, "%s : %d*%d at %d,%d, frame at %dx\n", what, m.w, m.h, m.x, m.y, scale);
    return true;
}

bool leave_desktop_fullscreen()
{
    if (desktop_fullscreen != YES)
        return false;
    WindowChange change;
    if (x_window_manager_does_fullscreen())
        x_ask_fullscreen_state(false);
    WindowMode window = opened_window_mode();
    if (!switch_mode(window, "Window")) {
        if (x_window_manager_does_fullscreen())
            x_ask_fullscreen_state(true);
        return false;
    }
    put_window_back();
    desktop_fullscreen = NO;
    invalidate_frame();
    std::fprintf(fp, "Window : %d*%d, frame at %dx\n", window.w, window.h, window.scale);
    return true;
}
