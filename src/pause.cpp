// pause.cpp: pausing a match by key, by another input source, and when the window loses the focus.
#include "pause.h"

#include "joystick.h"
#include "keyhold.h"

#include <atomic>
#include <chrono>

std::atomic<int> game_paused{NO};

namespace {

// The library lets go of the keys at a focus loss a little before or after it reports the loss.
constexpr long PAUSE_KEY_QUIET_MS = 100;
// The library's event thread may hand over a repeat's flip this long after the server showed the
// key let go; a finger's next press that the server never shows down comes later than this.
constexpr long LATE_REPEAT_MS = 200;

PauseKeyWatch pause_watch = {0, false, false, false, 0};
bool p_was_down = false;
// Set by the display's thread; the match loop settles the keys on its next frame.
std::atomic<bool> focus_lost{false};
// Whether a focus loss pauses the match in progress; read by the display's thread.
std::atomic<bool> pause_at_focus_loss{false};
// Set while the game itself changes the window: its focus losses are not the player's.
std::atomic<bool> focus_pause_held{false};
std::atomic<bool> focus_lost_quietly{false};
long ignore_pause_key_until_ms = 0;
// key[KEY_PAUSE] before the focus loss let go of it, until it is put back; or NO_KEY_STATE.
constexpr int NO_KEY_STATE = -1;
int pause_key_before_loss = NO_KEY_STATE;
constexpr char LIBRARY_KEY_DOWN = -1; // the value the library gives a key that is down

long now_ms()
{
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool match_has_human()
{
    for (int i = 0; i < nb_max_players; i++)
        if (player[i]->control == CONTROL_HUMAN)
            return true;
    return false;
}

bool bound_by_a_human(int code)
{
    for (int i = 0; i < nb_max_players; i++) {
        const Player *p = player[i];
        if (p->control == CONTROL_HUMAN && (p->key_up == code || p->key_down == code))
            return true;
    }
    return false;
}

// The keys as they stand now are the starting point: nothing held over counts as a press.
void sync_keys(long now)
{
    pause_watch = {key[KEY_PAUSE] != 0, false, false, false, now - LATE_REPEAT_MS};
    p_was_down = key[KEY_P] != 0;
}

// The library lets go of every key when the focus leaves, which may flip key[KEY_PAUSE]: that
// change, before or after this call, is no press.
void settle_focus_loss(long now, bool pauses)
{
    if (pauses && pause_at_focus_loss)
        game_paused = YES;
    if (pause_key_before_loss == NO_KEY_STATE)
        pause_key_before_loss = pause_watch.last_state;
    sync_keys(now);
    ignore_pause_key_until_ms = now + PAUSE_KEY_QUIET_MS;
}

// The library's own Pause toggle did not follow the release: its next press would only set the key
// back to what it was. Put back, that press flips the key as every other press does.
void restore_pause_key(long now)
{
    key[KEY_PAUSE] = pause_key_before_loss ? LIBRARY_KEY_DOWN : 0;
    pause_key_before_loss = NO_KEY_STATE;
    sync_keys(now);
}

bool pause_key_pressed_now(long now)
{
    int state = key[KEY_PAUSE] != 0;
    if (now < ignore_pause_key_until_ms) {
        sync_keys(now);
        return false;
    }
    if (pause_key_before_loss != NO_KEY_STATE) {
        restore_pause_key(now);
        return false;
    }
    return pause_key_pressed(&pause_watch, state, pause_key_held_on_server, now);
}

bool p_key_pressed_now()
{
    bool down = key[KEY_P] != 0;
    bool pressed = down && !p_was_down;
    p_was_down = down;
    return pressed && p_key_pauses();
}

// A key let go and a key pressed again, as the server shows them.
void follow_the_server(PauseKeyWatch *w, bool down, long now_ms)
{
    if (down && w->seen_up) {
        w->seen_up = false;
        w->fresh_press = true;
    } else if (!down && !w->seen_up) {
        w->seen_up = true;
        w->up_since_ms = now_ms;
    }
}

} // namespace

void toggle_pause() { game_paused.fetch_xor(YES); } // YES is all bits set: -1 <-> 0

void pause_match() { game_paused = YES; }

void pause_help_line(char *text, int size)
{
    const char *keys = p_key_pauses() ? "Pause or P" : "Pause";
    if (nb_controllers() == 0) {
        std::snprintf(text, static_cast<size_t>(size), "%s to play on - Escape to leave the match", keys);
        return;
    }
    // The pad's buttons by the words printed on it.
    PadButtonNames pad = controller_button_names();
    const char *keys_before_pad = p_key_pauses() ? "Pause, P" : "Pause";
    std::snprintf(text, static_cast<size_t>(size), "%s or %s to play on - Escape or %s to leave the match",
                  keys_before_pad, pad.start, pad.b);
}

void begin_pause_watch()
{
    game_paused = NO;
    focus_lost = false;
    focus_lost_quietly = false;
    ignore_pause_key_until_ms = 0;
    pause_key_before_loss = NO_KEY_STATE;
    sync_keys(now_ms());
    // Computer vs Computer is a show to watch: it plays on in the background. The focus loss is
    // still watched there, for the key release that comes with it.
    pause_at_focus_loss = match_has_human();
    set_display_switch_callback(SWITCH_OUT, pause_on_focus_loss);
}

void end_pause_watch()
{
    remove_display_switch_callback(pause_on_focus_loss);
    game_paused = NO;
    focus_lost = false;
}

void begin_pause_watch_without_focus()
{
    begin_pause_watch();
    pause_at_focus_loss = false;
}

bool pause_keys_pressed()
{
    long now = now_ms();
    if (focus_lost.exchange(false))
        settle_focus_loss(now, !focus_lost_quietly.exchange(false));
    bool pressed = pause_key_pressed_now(now);
    if (p_key_pressed_now())
        pressed = !pressed; // both at once are two presses
    return pressed;
}

void gere_pause_keys()
{
    if (pause_keys_pressed())
        toggle_pause();
}

bool p_key_pauses() { return !bound_by_a_human(KEY_P); }

bool pause_key_pressed(PauseKeyWatch *w, int state, bool (*held_on_server)(), long now_ms)
{
    bool flipped = state != w->last_state;
    w->last_state = state;
    // Let go long enough ago: what comes next is a press from rest (a fresh press included).
    if (w->watching && w->seen_up && now_ms - w->up_since_ms >= LATE_REPEAT_MS)
        w->watching = false;
    if (!w->watching) {
        if (!flipped)
            return false;
        *w = {state, true, false, false, now_ms};
        follow_the_server(w, held_on_server(), now_ms);
        return true;
    }
    follow_the_server(w, held_on_server(), now_ms);
    bool pressed = flipped && w->fresh_press;
    if (pressed)
        w->fresh_press = false;
    return pressed;
}

void pause_on_focus_loss()
{
    if (focus_pause_held) {
        focus_lost_quietly = true;
    } else if (pause_at_focus_loss) {
        game_paused = YES;
    }
    focus_lost = true;
}

void hold_focus_pause(bool held) { focus_pause_held = held; }

void forget_pause_keys() { sync_keys(now_ms()); }
