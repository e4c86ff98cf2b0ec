// pause.cpp: pausing a match by key, by another input source, and when the window loses the focus.
#include "pause.h"

#include "joystick.h"

#include <atomic>
#include <chrono>

std::atomic<int> game_paused{NO};

namespace {

// Key repeat flips key[KEY_PAUSE] every 30-50 ms on common desktops; two presses of a finger
// are further apart than this.
constexpr long PAUSE_KEY_QUIET_MS = 100;

PauseKeyWatch pause_watch = {0, 0, NO_PENDING_FLIP};
bool p_was_down = false;
// Set by the display's thread; the match loop settles the keys on its next frame.
std::atomic<bool> focus_lost{false};
long ignore_pause_key_until_ms = 0;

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
    pause_watch = {key[KEY_PAUSE] != 0, now - PAUSE_KEY_QUIET_MS, NO_PENDING_FLIP};
    p_was_down = key[KEY_P] != 0;
}

// The library lets go of every key when the focus leaves, which may flip key[KEY_PAUSE]: that
// change, before or after this call, is no press.
void settle_focus_loss(long now)
{
    game_paused = YES;
    sync_keys(now);
    ignore_pause_key_until_ms = now + PAUSE_KEY_QUIET_MS;
}

bool pause_key_pressed_now(long now)
{
    int state = key[KEY_PAUSE] != 0;
    if (now < ignore_pause_key_until_ms) {
        sync_keys(now);
        return false;
    }
    return pause_key_pressed(&pause_watch, state, now);
}

bool p_key_pressed_now()
{
    bool down = key[KEY_P] != 0;
    bool pressed = down && !p_was_down;
    p_was_down = down;
    return pressed && p_key_pauses();
}

} // namespace

void toggle_pause() { game_paused.fetch_xor(YES); } // YES is all bits set: -1 <-> 0

void pause_match() { game_paused = YES; }

void pause_help_line(char *text, int size)
{
    bool pads = nb_controllers() > 0;
    bool p_key = p_key_pauses();
    const char *play_on = pads ? (p_key ? "Pause, P or Start" : "Pause or Start") : (p_key ? "Pause or P" : "Pause");
    const char *leave = pads ? "Escape or B" : "Escape";
    std::snprintf(text, static_cast<size_t>(size), "%s to play on - %s to leave the match", play_on, leave);
}

void begin_pause_watch()
{
    game_paused = NO;
    focus_lost = false;
    ignore_pause_key_until_ms = 0;
    sync_keys(now_ms());
    // Computer vs Computer is a show to watch: it plays on in the background.
    if (match_has_human())
        set_display_switch_callback(SWITCH_OUT, pause_on_focus_loss);
}

void end_pause_watch()
{
    remove_display_switch_callback(pause_on_focus_loss);
    game_paused = NO;
    focus_lost = false;
}

void gere_pause_keys()
{
    long now = now_ms();
    if (focus_lost.exchange(false))
        settle_focus_loss(now);
    bool pressed = pause_key_pressed_now(now);
    if (p_key_pressed_now())
        pressed = !pressed; // both at once are two presses
    if (pressed)
        toggle_pause();
}

bool p_key_pauses() { return !bound_by_a_human(KEY_P); }

bool pause_key_pressed(PauseKeyWatch *w, int state, long now_ms)
{
    bool pressed = false;
    if (w->pending_ms != NO_PENDING_FLIP && now_ms - w->pending_ms >= PAUSE_KEY_QUIET_MS) {
        pressed = true;
        w->pending_ms = NO_PENDING_FLIP;
    }
    if (state != w->last_state) {
        // A change close behind another is key repeat, and so was the one before it.
        bool lone = now_ms - w->last_flip_ms >= PAUSE_KEY_QUIET_MS;
        w->pending_ms = lone ? now_ms : NO_PENDING_FLIP;
        w->last_state = state;
        w->last_flip_ms = now_ms;
    }
    return pressed;
}

void pause_on_focus_loss()
{
    game_paused = YES;
    focus_lost = true;
}
