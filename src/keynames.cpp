// keynames.cpp: the display names of the keyboard's keys, by scancode, pinned to the library's
// numbering.
#include "keynames.h"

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

namespace {

// The table is written in scancode order: pin every group's ends to the library's codes.
constexpr bool same_text(const char *a, const char *b)
{
    // Walks both strings while they agree. It is written by hand because std::strcmp cannot run in
    // a constant expression, and the static_assert below needs this check at compile time.
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    // Equal only when both strings reach their terminators together. For example, "F1" against
    // "F12" stops at '\0' against '2' and fails.
    return *a == *b;
}

// One checkpoint: a library scancode and the text the table must hold at that index.
struct KeyAnchor {
    int code;
    const char *text;
};

// The anchors sit at each group's first and last key. A name added or dropped inside a group
// shifts every later entry, so the next anchor no longer matches.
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

// Any anchor whose index holds other text makes this false.
constexpr bool key_names_match_scancodes()
{
    for (const KeyAnchor &a : KEY_ANCHORS)
        if (!same_text(key_names[a.code], a.text))
            return false;
    return true;
}

// Runs at compile time, so a table out of step with the library's scancodes stops the build.
static_assert(key_names_match_scancodes(), "key_names is out of step with the scancodes");

} // namespace

const char *key_name(int code)
{
    // Negative codes and codes past KEY_MAX read as index 0, "(none)", and never index outside the
    // KEY_MAX + 1 entries.
    if (code < 0 || code > KEY_MAX)
        return key_names[0];
    return key_names[code];
}
