// input.h: the input step, human controls, menu navigation, key redefinition, name entry.
#ifndef KAVIX_INPUT_H
#define KAVIX_INPUT_H

#include "joystick.h"
#include "kavix.h"
#include "matchstate.h"

#include <atomic>

// Called by the match loop once per tick: hands every player to its control.
void gere_input();
// Called by sample_tick_input and the network match, once per tick for each human: the direction
// the human holds with its keys or its controller (NO_CONTROLLER: none). Up wins over down on the
// keys and on the pad; between the two the newest push wins until it is let go.
uint8_t held_direction(const Player *p, int controller);
// Called by gere_input and a recording: reads the keyboard and the controllers into the tick's record.
void sample_tick_input(TickInput *in);
// Called by gere_input and run_match_tick: pushes the human rackets as the record says and lets
// the computer players choose.
void apply_tick_input(const TickInput *in);
// Called by tests for one human player, with the controller that also steers it.
void gere_input_player(Player *p, int controller = NO_CONTROLLER);
// Called by play_the_menu once per tick: cursor navigation with the key latch; Up and Down held
// on the keyboard or a pad repeat.
void gere_input_menu(Menu *m);
// A push held on one source (the keyboard, a pad), and when it acts again.
struct HeldPush {
    int input;    // the PadInput held since it acted, NO_PUSH (nothing held) or LATCHED_PUSH
    long next_ms; // when a held direction repeats
};
constexpr int NO_PUSH = -1;
constexpr int LATCHED_PUSH = -2; // what is held counts only once everything is let go
// A direction held in the menus and the name entry repeats: first after this, then at this pace.
constexpr long REPEAT_DELAY_MS = 400;
constexpr long REPEAT_INTERVAL_MS = 80;
// Called by the menu step and the name entry at each look at a pad, with the input it holds (the
// first of those the screen takes, or NO_PUSH) and the time: the input that acts now, or NO_PUSH.
// A new push acts at once; a direction still held acts again after REPEAT_DELAY_MS, then every
// REPEAT_INTERVAL_MS; A, B and Start act once a press. A change of input without a let-go
// between acts only after one.
int held_push_acts(HeldPush *h, int held, long now_ms);
// Called by gere_input_menu at each tick, with the time: the cursor step the keyboard's arrows
// take now (-1 up, 1 down, or 0), as held_push_acts rules a pad's. The menu key latch
// (key_pressed) is set while Up, Down or Escape is down and kept while Enter is; an arrow pushed
// while it is set acts only after a tick with none of those keys.
int keyboard_menu_step(long now_ms);
// Called by play_the_menu: Enter is down.
bool menu_choose_held();
// Called by play_the_menu when a menu starts and by the name entry: a pad's push, or an arrow
// key, still held from the screen before acts only once let go and pushed again.
void latch_controllers();
// Called by play_the_menu after gere_input_menu: whether a pad's A chose (B went back) at this tick.
bool pad_chose();
bool pad_went_back();
// Called by the option menu: asks for the UP and then the DOWN key. False, with the binding
// unchanged, when the prompt was left (a pad's B, a stop signal or the close button).
bool set_player_keys(PlayerKeys *keys);
// What detect_key returns when the prompt was left without a key.
constexpr int NO_KEY_CHOSEN = 0;
// Called by set_player_keys: waits for a key that goes down after the call and returns its
// scancode, or NO_KEY_CHOSEN once a pad's B, a stop signal or the close button leaves the prompt.
int detect_key();
// Called at the end of a point that made the table: the player types a name with the keyboard
// or a pad. A stop signal ends it with the name typed so far ("Default" when none is left).
void get_player_name(char *buf);
// Waits for a key the name entry has begun, each after the keys before it were cleared: the tests
// type into the entry one key per wait.
extern std::atomic<unsigned> name_entry_waits;
// Called by the name entry for each push of a pad (a PadInput): Up/Down change the character at
// the cursor (the last), Right or A add one, Left or B erase one, Start ends a name that is not
// empty; the untouched prompt gives way to the first push. Whether the entry ends.
bool apply_name_push(char *buf, int push);

#endif
