// input.cpp: the input step, keyboard rackets, menu cursor, key redefinition and name entry.
#include "input.h"

#include "ai.h"
#include "draw.h"
#include "sounds.h"

#include <cstring>

// Display names by scancode, in the numbering of the library in use (Allegro 4.4).
constexpr const char *const key_names[NB_KEY_NAMES] = {
    "(none)",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
    "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "ESC", "KEY_TILDE", "KEY_MINUS", "KEY_EQUALS", "BACKSPACE", "TAB",
    "KEY_OPENBRACE", "KEY_CLOSEBRACE", "ENTER", "KEY_COLON", "KEY_QUOTE",
    "KEY_BACKSLASH", "KEY_BACKSLASH2", "KEY_COMMA", "KEY_STOP", "KEY_SLASH",
    "SPACE", "INSERT", "DEL", "KEY_HOME", "END", "PGUP", "PGDN",
    "LEFT", "RIGHT", "UP", "DOWN",
    "KEY_SLASH_PAD", "KEY_ASTERISK", "KEY_MINUS_PAD", "Keypad PLUS", "Keypad DEL",
    "Keypad ENTER", "KEY_PRTSCR", "KEY_PAUSE", "KEY_ABNT_C1", "KEY_YEN", "KEY_KANA",
    "KEY_CONVERT", "KEY_NOCONVERT", "KEY_AT", "KEY_CIRCUMFLEX", "KEY_COLON2", "KEY_KANJI",
    "KEY_EQUALS_PAD", "KEY_BACKQUOTE", "KEY_SEMICOLON", "KEY_COMMAND",
    "KEY_UNKNOWN1", "KEY_UNKNOWN2", "KEY_UNKNOWN3", "KEY_UNKNOWN4",
    "KEY_UNKNOWN5", "KEY_UNKNOWN6", "KEY_UNKNOWN7", "KEY_UNKNOWN8",
    "Left SHIFT", "Right SHIFT", "Left CTRL", "Right CTRL", "Left ALT", "ALT GR",
    "Left WIN", "Right WIN", "KEY_MENU", "KEY_SCRLOCK", "NUMLOCK", "CAPSLOCK",
    "KEY_MAX",
};

int key_pressed = 0;

namespace {

// The table above is written in scancode order: pin every group's ends to the library's codes.
constexpr bool same_text(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

struct KeyAnchor {
    int code;
    const char *text;
};

constexpr KeyAnchor KEY_ANCHORS[] = {
    {0, "(none)"}, {KEY_A, "A"}, {KEY_Z, "Z"}, {KEY_0, "0"}, {KEY_9, "9"},
    {KEY_0_PAD, "Keypad 0"}, {KEY_9_PAD, "Keypad 9"}, {KEY_F1, "F1"}, {KEY_F12, "F12"},
    {KEY_ESC, "ESC"}, {KEY_BACKSPACE, "BACKSPACE"}, {KEY_ENTER, "ENTER"},
    {KEY_SLASH, "KEY_SLASH"}, {KEY_SPACE, "SPACE"}, {KEY_PGDN, "PGDN"}, {KEY_UP, "UP"},
    {KEY_DOWN, "DOWN"}, {KEY_PLUS_PAD, "Keypad PLUS"}, {KEY_ENTER_PAD, "Keypad ENTER"},
    {KEY_PAUSE, "KEY_PAUSE"}, {KEY_KANJI, "KEY_KANJI"}, {KEY_EQUALS_PAD, "KEY_EQUALS_PAD"},
    {KEY_COMMAND, "KEY_COMMAND"}, {KEY_UNKNOWN1, "KEY_UNKNOWN1"},
    {KEY_UNKNOWN8, "KEY_UNKNOWN8"}, {KEY_LSHIFT, "Left SHIFT"}, {KEY_ALTGR, "ALT GR"},
    {KEY_CAPSLOCK, "CAPSLOCK"}, {KEY_MAX, "KEY_MAX"},
};

constexpr bool key_names_match_scancodes()
{
    for (const KeyAnchor &a : KEY_ANCHORS)
        if (!same_text(key_names[a.code], a.text))
            return false;
    return true;
}

static_assert(key_names_match_scancodes(), "key_names is out of step with the scancodes");

// Keyboard step of a human racket.
constexpr double RACKET_PUSH = 0.01;      // pixels per tick gained every tick a key is held
constexpr double RACKET_TOP_SPEED = 0.5;  // pixels per tick

// Menu cursor and name entry.
constexpr int CURSOR_MOVE = 1;

// Name entry.
constexpr int NAME_MAX_LENGTH = SCORE_NAME_SIZE - 2; // 14 characters
constexpr int CHAR_MASK = 0xff;                      // readkey: the character is the low byte
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_ENTER = 13;
constexpr const char *NAME_PROMPT = "Your name?";
constexpr const char *NAME_FALLBACK = "Default";

// Key redefinition prompt.
constexpr const char *ASK_UP = "Press a key for UP";
constexpr const char *ASK_DOWN = "Press a key for DOWN";
constexpr int PROMPT_RED = 150;
constexpr int PROMPT_GREEN = 255;
constexpr int PROMPT_BLUE = 255;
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

// The menu's Up, Down and Escape, from the keyboard or any controller.
bool menu_up_held() { return key[KEY_UP] || any_controller_up(); }
bool menu_down_held() { return key[KEY_DOWN] || any_controller_down(); }
bool menu_back_held() { return key[KEY_ESC] || any_controller_button(MENU_BACK_BUTTON); }

// Up or Down acts once per press: the latch holds until a tick with none of the menu keys.
void move_cursor(Menu *m, int step)
{
    if (key_pressed == 0) {
        m->selected += step;
        play_click();
    }
    key_pressed = YES;
}

void wrap_cursor(Menu *m)
{
    if (m->selected < 0)
        m->selected = m->nb_items - 1;
    else if (m->selected >= m->nb_items)
        m->selected = 0;
}

// One frame of the option screen with the question over it.
void show_key_question(const char *question)
{
    prepare_to_draw();
    clear_bitmap(buffer);
    draw_option_menu(option_menu);
    textout_centre_ex(buffer, font_at(FONT_TEXT), question, SCREEN_W / 2, SCREEN_H / 6,
                      makecol(PROMPT_RED, PROMPT_GREEN, PROMPT_BLUE), -1);
    buffer_onto_screen();
}

// Keys that can never be bound: the menu's own keys.
bool is_refused_key(int code)
{
    return code == KEY_ENTER || code == KEY_ENTER_PAD || code == KEY_ESC;
}

bool is_name_character(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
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

// The direction a human holds with its keys or its controller: up wins over down.
uint8_t held_direction(const Player *p, int controller)
{
    if (is_held(p->key_up) || controller_up(controller))
        return INPUT_UP;
    if (is_held(p->key_down) || controller_down(controller))
        return INPUT_DOWN;
    return INPUT_NONE;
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

} // namespace

const char *key_name(int code)
{
    if (code < 0 || code > KEY_MAX)
        return key_names[0];
    return key_names[code];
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
    if (!is_menu_state(game_state))
        return;
    if (menu_up_held())
        move_cursor(m, -CURSOR_MOVE);
    else if (menu_down_held())
        move_cursor(m, CURSOR_MOVE);
    else if (menu_back_held())
        key_pressed = YES;
    else if (!menu_choose_held())
        key_pressed = 0;
    wrap_cursor(m);
}

bool menu_choose_held() { return key[KEY_ENTER] || any_controller_button(MENU_CHOOSE_BUTTON); }

void set_player_keys(PlayerKeys *keys)
{
    show_key_question(ASK_UP);
    keys->key_up = detect_key();
    show_key_question(ASK_DOWN);
    keys->key_down = detect_key();
}

int detect_key()
{
    // Keys already down at the call must be let go before they can count.
    bool was_down[KEY_MAX];
    for (int k = 0; k < KEY_MAX; k++)
        was_down[k] = key[k] != 0;

    for (;;) {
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
}

void get_player_name(char *buf)
{
    BITMAP *screen_copy = draw_method == DM_DOUBLE_BUFFERING ? create_bitmap(SCREEN_W, SCREEN_H)
                                           : create_video_bitmap(SCREEN_W, SCREEN_H);
    std::snprintf(buf, SCORE_NAME_SIZE, "%s", NAME_PROMPT);
    if (!screen_copy) {
        std::snprintf(buf, SCORE_NAME_SIZE, "%s", NAME_FALLBACK);
        return;
    }

    bool done = false;
    while (!done) {
        restart_click();
        draw();
        clear_keybuf();
        done = apply_name_key(buf, readkey() & CHAR_MASK);
    }

    // Neither the seconds spent typing nor the ticks piled up meanwhile count.
    current_score = 0;
    game_time = 0;
    destroy_bitmap(screen_copy);
}
