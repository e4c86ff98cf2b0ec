// desktop.cpp: the monitor the game stands on, and the switch between the window and the desktop
// full screen, which keeps the frame's own size and presents it enlarged and centred on black.
#include "desktop.h"

#include "draw.h"
#include "pause.h"
#include "video.h"
#include "xdesktop.h"

#include <cstdlib>
#include <iterator>

int desktop_fullscreen = NO;
int frame_spare_w = 0;
int frame_spare_h = 0;

namespace {

// A window mode of the library and how the frame sits in it.
struct WindowMode {
    int w, h;      // the window
    int scale;     // the frame's enlargement
    int spare_w;   // the window's pixels beside and below the enlarged frame
    int spare_h;
};

WindowMode window_mode = {};  // the window to come back to
// Where the window's frame stood when the full screen began; unknown when the window was not on
// screen yet (a start in the full screen), and the window then comes back where it is put.
MonitorRect window_place = {};
bool window_place_known = false;
BITMAP *centred_part = nullptr; // the screen's part the frame takes in the full screen
bool switch_keys_were_down = false;
constexpr int MONITOR_REASON_SIZE = 48;

bool contains(const MonitorRect &m, int px, int py)
{
    return px >= m.x && px < m.x + m.w && py >= m.y && py < m.y + m.h;
}

long area(const MonitorRect &m) { return static_cast<long>(m.w) * m.h; }

WindowMode current_mode()
{
    return {gfx_driver->w, gfx_driver->h, window_scale, frame_spare_w, frame_spare_h};
}

void log_refusal(const char *what, const char *reason)
{
    std::fprintf(fp, "%s refused (%s): the game stays as it was\n", what, reason);
}

// The library's window set to the mode; the frame's place follows it.
bool open_mode(const WindowMode &m)
{
    release_frame_target();
    window_scale = m.scale;
    frame_spare_w = m.spare_w;
    frame_spare_h = m.spare_h;
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, m.w, m.h, 0, 0) == 0;
}

// A refused mode leaves the library without a window: the one before is opened again. Without
// either the game cannot go on.
bool switch_mode(const WindowMode &to, const char *what)
{
    WindowMode from = current_mode();
    if (open_mode(to))
        return true;
    log_refusal(what, allegro_error);
    if (!open_mode(from)) {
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

int pick_monitor(const MonitorList &list, int px, int py)
{
    int picked = -1;
    for (int i = 0; i < list.count; i++)
        if (contains(list.monitor[i], px, py) && (picked < 0 || area(list.monitor[i]) < area(list.monitor[picked])))
            picked = i;
    if (picked >= 0)
        return picked;
    for (int i = 0; i < list.count; i++)
        if (list.monitor[i].primary)
            return i;
    return list.count > 0 ? 0 : -1;
}

int richest_list(const MonitorList *lists, int nb_lists)
{
    int best = -1;
    for (int l = 0; l < nb_lists; l++)
        if (lists[l].count > 0 && (best < 0 || lists[l].count > lists[best].count))
            best = l;
    return best;
}

bool shows_on_a_monitor(const MonitorList &list, const MonitorRect &place)
{
    if (list.count == 0)
        return true;
    for (int i = 0; i < list.count; i++) {
        const MonitorRect &m = list.monitor[i];
        bool across = place.x < m.x + m.w && m.x < place.x + place.w;
        bool down = place.y < m.y + m.h && m.y < place.y + place.h;
        if (across && down)
            return true;
    }
    return false;
}

int choose_monitor(const MonitorList *lists, int nb_lists, int px, int py, MonitorRect *chosen)
{
    int best = richest_list(lists, nb_lists);
    if (best < 0)
        return -1;
    *chosen = lists[best].monitor[pick_monitor(lists[best], px, py)];
    return best;
}

int largest_scale_within(int width, int height, int area_w, int area_h)
{
    if (width <= 0 || height <= 0)
        return 0;
    int by_width = area_w / width;
    int by_height = area_h / height;
    int scale = by_width < by_height ? by_width : by_height;
    return scale > 0 ? scale : 0;
}

int centred_offset(int frame, int area) { return (area - frame) / 2; }

bool measure_monitor(bool at_window, MonitorRect *chosen, int *nb_monitors)
{
    // XRandR 1.5 knows the monitors as the desktop arranges them; an X server with Xinerama
    // heads of its own (Xvfb +xinerama) lists only its first screen in XRandR.
    MonitorList lists[2];
    if (!x_monitor_lists(&lists[0], &lists[1]))
        return false;
    int px = 0, py = 0;
    if (!(at_window && x_window_centre(&px, &py)))
        x_pointer_position(&px, &py);
    int l = choose_monitor(lists, static_cast<int>(std::size(lists)), px, py, chosen);
    if (l < 0)
        return false;
    *nb_monitors = lists[l].count;
    return true;
}

void remember_window_mode(int width, int height, int scale)
{
    window_mode = {width * scale, height * scale, scale, 0, 0};
}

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
    if (!switch_mode(window_mode, "Window")) {
        if (x_window_manager_does_fullscreen())
            x_ask_fullscreen_state(true);
        return false;
    }
    put_window_back();
    desktop_fullscreen = NO;
    invalidate_frame();
    std::fprintf(fp, "Window : %d*%d, frame at %dx\n", window_mode.w, window_mode.h, window_mode.scale);
    return true;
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

void release_frame_target()
{
    if (centred_part)
        destroy_bitmap(centred_part);
    centred_part = nullptr;
}
