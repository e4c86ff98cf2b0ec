// input.cpp: the input step, keyboard rackets, menu cursor, key redefinition and name entry.
#include "input.h"

#include "ai.h"
#include "desktop.h"
#include "draw.h"
#include "sounds.h"
#include "timer.h"
#include "video.h"

#include <algorithm>
#include <chrono>
#include <cstring>

int key_pressed = 0;

namespace {

// Keyboard step of a human racket.
constexpr double RACKET_PUSH = 0.01;      // pixels per tick gained every tick a key is held
constexpr double RACKET_TOP_SPEED = 0.5;  // pixels per tick

// Menu cursor and name entry.
constexpr int CURSOR_MOVE = 1;

// Name entry.
constexpr int NAME_MAX_LENGTH = SCORE_NAME_SIZE - 2; // 14 characters
constexpr int CHAR_MASK = 0xff;                      // readkey: the character is the low byte
constexpr int SCANCODE_SHIFT = 8;                    // readkey: the scancode is the high byte
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_ENTER = 13;
constexpr const char *NAME_FALLBACK = "Default";
constexpr unsigned int NAME_WAIT_PAUSE_MS = 1; // between two looks at the keys and the pads

// Key redefinition prompt.
constexpr const char *ASK_UP = "Press a key for UP";
constexpr const char *ASK_DOWN = "Press a key for DOWN";
constexpr unsigned int KEY_WAIT_PAUSE_MS = 1;

// Whether a bound key is down; a code the key state does not hold counts as no key.
bool is_held(int code)
{
    return code > 0 && code < KEY_MAX && key[code] != 0;
}

// One click of the cursor set, from the middle of the stereo field.
void play_click()
{
    play_sound(sample_at(SFX_CLICK + rand() % NB_CLICKS), SCREEN_W / 2);
}

bool is_menu_state(int state)
{
    return state == GS_MAIN_MENU || state == GS_OPTION_MENU || state == GS_MODE_SELECTOR;
}

// Every pad has its own latch, like key_pressed for the keyboard: a push acts once (a direction
// then repeats while held), and the next needs a look with none of the inputs that act on the
// screen held.
HeldPush pad_pushes[NB_CONTROLLER_SEATS] = {{NO_PUSH, 0}, {NO_PUSH, 0}, {NO_PUSH, 0}, {NO_PUSH, 0}};
static_assert(NB_CONTROLLER_SEATS == 4, "one latch a seat");
// What a pad asked of the menu at the last tick of gere_input_menu: PAD_A, PAD_B or NO_PUSH.
int pad_menu_push = NO_PUSH;

constexpr int MENU_PAD_INPUTS[] = {PAD_UP, PAD_DOWN, PAD_B, PAD_A};
constexpr int NAME_PAD_INPUTS[] = {PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_A, PAD_B, PAD_START};

long steady_now_ms()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

constexpr bool is_direction(int input)
{
    return input == PAD_UP || input == PAD_DOWN || input == PAD_LEFT || input == PAD_RIGHT;
}

// The next repeat after one due at `due`; a slow look does not pile up repeats.
long next_repeat(long due, long now)
{
    return std::max(due + REPEAT_INTERVAL_MS, now + 1);
}

// The first of `inputs` that pad c holds, when it acts (see held_push_acts); NO_PUSH otherwise.
template <size_t N>
int latched_push(int c, const int (&inputs)[N])
{
    int held = NO_PUSH;
    for (int input : inputs) {
        if (controller_held(c, input)) {
            held = input;
            break;
        }
    }
    return held_push_acts(&pad_pushes[c], held, steady_now_ms());
}

// The keyboard's arrows in the menus, which repeat as a pad's directions do. The library keeps a
// key down in key[] through the X server's own repeat (it drops the server's release and press
// pairs), so key[] is the hold itself.
HeldPush arrow_push = {NO_PUSH, 0};

// The arrow the keyboard holds, as the pad input it stands for: Up wins.
int held_arrow()
{
    if (key[KEY_UP])
        return PAD_UP;
    return key[KEY_DOWN] ? PAD_DOWN : NO_PUSH;
}

// A pad's push that acts: Up and Down move the cursor, A and B are kept for the menu loop.
void follow_pad_in_menu(Menu *m, int push)
{
    if (push == PAD_UP || push == PAD_DOWN) {
        m->selected += push == PAD_UP ? -CURSOR_MOVE : CURSOR_MOVE;
        play_click();
    } else if (push != NO_PUSH && pad_menu_push == NO_PUSH) {
        pad_menu_push = push;
    }
}

void wrap_cursor(Menu *m)
{
    if (m->selected < 0)
        m->selected = m->nb_items - 1;
    else if (m->selected >= m->nb_items)
        m->selected = 0;
}

// Whether the key prompt gives way, leaving the binding as it was: a stop signal or the close
// button (the game then ends), or a pad's B (back to the option menu).
bool key_prompt_left()
{
    if (close_state != 0)
        return true;
    poll_controllers();
    return any_controller_pressed(PAD_B);
}

// Keys that can never be bound: the menu's own keys.
bool is_refused_key(int code)
{
    return code == KEY_ENTER || code == KEY_ENTER_PAD || code == KEY_ESC;
}

constexpr bool is_name_character(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}

// The characters a pad steps through at the name entry's cursor: exactly those the keyboard may
// type, letters first, then digits, the space and the signs.
constexpr int FIRST_SIGN = 33;
constexpr int LAST_SIGN = 126;
struct NameCycle {
    char chars[LAST_SIGN + 1];
    int n;
};

constexpr bool is_alphanumeric(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr void add_to_cycle(NameCycle *cycle, int c)
{
    if (is_name_character(c))
        cycle->chars[cycle->n++] = static_cast<char>(c);
}

constexpr NameCycle make_name_cycle()
{
    NameCycle cycle{};
    const char *runs[] = {"AZ", "az", "09", "  "};
    for (const char *run : runs)
        for (int c = run[0]; c <= run[1]; c++)
            add_to_cycle(&cycle, c);
    for (int c = FIRST_SIGN; c <= LAST_SIGN; c++)
        if (!is_alphanumeric(c))
            add_to_cycle(&cycle, c);
    return cycle;
}

constexpr NameCycle NAME_CYCLE = make_name_cycle();
static_assert(NAME_CYCLE.n > 0 && NAME_CYCLE.chars[0] == 'A', "a pad's name starts at A");

// The character `step` places further along the cycle; one outside it steps from the start.
char step_name_character(char c, int step)
{
    int i = 0;
    while (i < NAME_CYCLE.n && NAME_CYCLE.chars[i] != c)
        i++;
    if (i == NAME_CYCLE.n)
        return NAME_CYCLE.chars[0];
    return NAME_CYCLE.chars[(i + step + NAME_CYCLE.n) % NAME_CYCLE.n];
}

// Stops any click still sounding, then plays a fresh one.
void restart_click()
{
    for (int n = SFX_CLICK; n < SFX_CLICK + NB_CLICKS; n++)
        stop_sample(sample_at(n));
    play_click();
}

// One key of the name entry applied to the text; whether it ends the entry.
bool apply_name_key(char *buf, int c)
{
    size_t len = std::strlen(buf);
    if (len < static_cast<size_t>(NAME_MAX_LENGTH) && is_name_character(c)) {
        buf[len++] = static_cast<char>(c);
        buf[len] = '\0';
    }
    if (c == CHAR_BACKSPACE) {
        if (len == 0)
            return false;
        buf[--len] = '\0';
    }
    return len > 0 && c == CHAR_ENTER;
}

// What one seat's keyboard and pad ask for. Each source settles its own up against down (up
// wins); between the two the newest push wins until it is let go, so neither blocks the other.
struct SeatSources {
    uint8_t keys; // the direction each gave at the last look
    uint8_t pad;
    bool pad_newest;
};
// By the pad seat that steers the human: each steers one human of a match at most.
SeatSources seat_sources[NB_CONTROLLER_SEATS] = {};

uint8_t keys_direction(const Player *p)
{
    if (is_held(p->key_up))
        return INPUT_UP;
    return is_held(p->key_down) ? INPUT_DOWN : INPUT_NONE;
}

uint8_t pad_direction(int controller)
{
    if (controller_up(controller))
        return INPUT_UP;
    return controller_down(controller) ? INPUT_DOWN : INPUT_NONE;
}

uint8_t newest_direction(SeatSources *s, uint8_t keys, uint8_t pad)
{
    bool keys_pushed = keys != INPUT_NONE && keys != s->keys;
    bool pad_pushed = pad != INPUT_NONE && pad != s->pad;
    if (keys_pushed && pad_pushed)
        s->pad_newest = pad == INPUT_UP; // at the same tick: up wins, as on one source
    else if (keys_pushed || pad_pushed)
        s->pad_newest = pad_pushed;
    s->keys = keys;
    s->pad = pad;
    if (keys == INPUT_NONE || keys == pad)
        return pad;
    if (pad == INPUT_NONE)
        return keys;
    return s->pad_newest ? pad : keys;
}

// The keyboard step of a human racket: held, it gains speed up to the top speed.
void push_racket(Racket *r, uint8_t direction)
{
    r->held = NO;
    if (direction == INPUT_UP) {
        r->vy -= RACKET_PUSH;
        if (r->vy <= -RACKET_TOP_SPEED)
            r->vy = -RACKET_TOP_SPEED;
        r->held = YES;
    } else if (direction == INPUT_DOWN) {
        r->vy += RACKET_PUSH;
        if (r->vy >= RACKET_TOP_SPEED)
            r->vy = RACKET_TOP_SPEED;
        r->held = YES;
    }
}

void append_name_character(char *buf, char c)
{
    size_t len = std::strlen(buf);
    if (len < static_cast<size_t>(NAME_MAX_LENGTH)) {
        buf[len] = c;
        buf[len + 1] = '\0';
    }
}

// The prompt is no name: a pad's first push replaces it. Start keeps it, as Enter does.
bool apply_push_to_prompt(char *buf, int push)
{
    if (push == PAD_START)
        return true;
    buf[0] = '\0';
    if (push != PAD_LEFT && push != PAD_B)
        append_name_character(buf, NAME_CYCLE.chars[0]);
    return false;
}

// A key of the key buffer, a pad's push, or a stop signal.
struct NameInput {
    bool from_pad;
    int value;    // the key's character, or the PadInput
    bool stopped; // the game is asked to end: the name stays as typed so far
};

// Waits for the next key in the buffer, the next push of a pad or a stop signal.
NameInput wait_for_name_input()
{
    for (;;) {
        if (stop_requested())
            return {false, 0, true};
        if (keypressed()) {
            int k = readkey();
            // Alt+Enter switches the full screen (at the redraw that follows); it ends no name.
            if (k >> SCANCODE_SHIFT == KEY_ENTER && alt_held())
                return {false, 0, false};
            return {false, k & CHAR_MASK, false};
        }
        poll_controllers();
        for (int c = 0; c < NB_CONTROLLER_SEATS; c++) {
            int push = latched_push(c, NAME_PAD_INPUTS);
            if (push != NO_PUSH)
                return {true, push, false};
        }
        rest(NAME_WAIT_PAUSE_MS);
    }
}

} // namespace

uint8_t held_direction(const Player *p, int controller)
{
    if (controller < 0 || controller >= NB_CONTROLLER_SEATS)
        return keys_direction(p);
    return newest_direction(&seat_sources[controller], keys_direction(p), pad_direction(controller));
}

void gere_input()
{
    if (game_state != GS_MATCH)
        return;
    TickInput in;
    sample_tick_input(&in);
    apply_tick_input(&in);
}

void sample_tick_input(TickInput *in)
{
    for (int i = 0; i < MAX_SEATS; i++) {
        bool human = i < nb_max_players && player[i]->control == CONTROL_HUMAN;
        in->seat[i] = human ? held_direction(player[i], controller_of_seat(game_type, i)) : INPUT_NONE;
    }
}

void apply_tick_input(const TickInput *in)
{
    for (int i = 0; i < nb_max_players; i++) {
        if (player[i]->control == CONTROL_HUMAN)
            push_racket(player[i]->racket, i < MAX_SEATS ? in->seat[i] : INPUT_NONE);
        else
            gere_input_ai(player[i]);
    }
}

void gere_input_player(Player *p, int controller)
{
    push_racket(p->racket, held_direction(p, controller));
}

void gere_input_menu(Menu *m)
{
    pad_menu_push = NO_PUSH;
    if (!is_menu_state(game_state))
        return;
    int step = keyboard_menu_step(steady_now_ms());
    if (step != 0) {
        m->selected += step;
        play_click();
    }
    for (int c = 0; c < NB_CONTROLLER_SEATS; c++)
        follow_pad_in_menu(m, latched_push(c, MENU_PAD_INPUTS));
    wrap_cursor(m);
}

int keyboard_menu_step(long now_ms)
{
    int arrow = held_arrow();
    if (arrow == NO_PUSH) {
        held_push_acts(&arrow_push, NO_PUSH, now_ms);
        if (key[KEY_ESC])
            key_pressed = YES;
        else if (!menu_choose_held())
            key_pressed = 0;
        return 0;
    }
    // A free latch makes any arrow a new press; one held by Escape or Enter makes it wait for a
    // tick with none of the menu keys.
    if (key_pressed == 0)
        arrow_push.input = NO_PUSH;
    else if (arrow_push.input == NO_PUSH)
        arrow_push.input = LATCHED_PUSH;
    key_pressed = YES;
    int acts = held_push_acts(&arrow_push, arrow, now_ms);
    if (acts == NO_PUSH)
        return 0;
    return acts == PAD_UP ? -CURSOR_MOVE : CURSOR_MOVE;
}

bool menu_choose_held() { return key[KEY_ENTER] && !alt_held(); }

void latch_controllers()
{
    for (HeldPush &push : pad_pushes)
        push.input = LATCHED_PUSH;
    arrow_push.input = LATCHED_PUSH;
    pad_menu_push = NO_PUSH;
}

int held_push_acts(HeldPush *h, int held, long now_ms)
{
    if (held == NO_PUSH) {
        h->input = NO_PUSH;
        return NO_PUSH;
    }
    if (h->input == NO_PUSH) {
        *h = {held, now_ms + REPEAT_DELAY_MS};
        return held;
    }
    if (h->input != held) {
        h->input = LATCHED_PUSH; // another input without a let-go between: wait for one
        return NO_PUSH;
    }
    if (!is_direction(held) || now_ms < h->next_ms)
        return NO_PUSH;
    h->next_ms = next_repeat(h->next_ms, now_ms);
    return held;
}

bool pad_chose() { return pad_menu_push == PAD_A; }

bool pad_went_back() { return pad_menu_push == PAD_B; }

bool set_player_keys(PlayerKeys *keys)
{
    draw_key_question(ASK_UP);
    int up = detect_key();
    if (up == NO_KEY_CHOSEN)
        return false;
    draw_key_question(ASK_DOWN);
    int down = detect_key();
    if (down == NO_KEY_CHOSEN)
        return false;
    keys->key_up = up;
    keys->key_down = down;
    return true;
}

int detect_key()
{
    // Keys already down at the call must be let go before they can count.
    bool was_down[KEY_MAX];
    for (int k = 0; k < KEY_MAX; k++)
        was_down[k] = key[k] != 0;

    while (!key_prompt_left()) {
        for (int k = 0; k < KEY_MAX; k++) {
            if (k == KEY_PAUSE)
                continue;
            bool down = key[k] != 0;
            if (was_down[k]) {
                was_down[k] = down;
            } else if (down && !is_refused_key(k)) {
                return k;
            }
        }
        rest(KEY_WAIT_PAUSE_MS);
    }
    return NO_KEY_CHOSEN;
}

std::atomic<unsigned> name_entry_waits{0};

void get_player_name(char *buf)
{
    BITMAP *screen_copy = draw_method == DM_DOUBLE_BUFFERING ? create_bitmap(SCREEN_W, SCREEN_H)
                                           : create_video_bitmap(SCREEN_W, SCREEN_H);
    std::snprintf(buf, SCORE_NAME_SIZE, "%s", NAME_PROMPT);
    if (!screen_copy) {
        std::snprintf(buf, SCORE_NAME_SIZE, "%s", NAME_FALLBACK);
        return;
    }

    // Whatever a pad held in the match acts only once let go.
    latch_controllers();
    bool done = false;
    while (!done) {
        restart_click();
        draw();
        clear_keybuf();
        name_entry_waits++;
        NameInput in = wait_for_name_input();
        if (in.stopped)
            break;
        done = in.from_pad ? apply_name_push(buf, in.value) : apply_name_key(buf, in.value);
    }
    // Stopped with everything erased: the row gets the name of an empty row.
    if (buf[0] == '\0')
        std::snprintf(buf, SCORE_NAME_SIZE, "%s", NAME_FALLBACK);

    // Neither the seconds spent typing nor the ticks piled up meanwhile count.
    current_score = 0;
    game_time = 0;
    destroy_bitmap(screen_copy);
}

bool apply_name_push(char *buf, int push)
{
    if (std::strcmp(buf, NAME_PROMPT) == 0)
        return apply_push_to_prompt(buf, push);
    size_t len = std::strlen(buf);
    if (len == 0 && (push == PAD_UP || push == PAD_DOWN))
        push = PAD_RIGHT; // nothing under the cursor yet: the first character
    switch (push) {
    case PAD_UP:
    case PAD_DOWN:
        buf[len - 1] = step_name_character(buf[len - 1], push == PAD_UP ? 1 : -1);
        return false;
    case PAD_RIGHT:
    case PAD_A:
        append_name_character(buf, NAME_CYCLE.chars[0]);
        return false;
    case PAD_LEFT:
    case PAD_B:
        if (len > 0)
            buf[len - 1] = '\0';
        return false;
    default:
        return push == PAD_START && len > 0;
    }
}
