// input.h: the input step, human controls, menu navigation, key redefinition, name entry.
#ifndef KAVIX_INPUT_H
#define KAVIX_INPUT_H

#include "joystick.h"
#include "kavix.h"
#include "matchstate.h"

// Called by the match loop once per tick: hands every player to its control.
void gere_input();
// Called by gere_input and a recording: reads the keyboard and the controllers into the tick's record.
void sample_tick_input(TickInput *in);
// Called by gere_input and run_match_tick: pushes the human rackets as the record says and lets
// the computer players choose.
void apply_tick_input(const TickInput *in);
// Called by tests for one human player, with the controller that also steers it.
void gere_input_player(Player *p, int controller = NO_CONTROLLER);
// Called by play_the_menu once per tick: cursor navigation with the key latch.
void gere_input_menu(Menu *m);
// Called by play_the_menu: Enter or a controller's choose button is down.
bool menu_choose_held();
// Called by the option menu: asks for the UP and then the DOWN key.
void set_player_keys(PlayerKeys *keys);
// Waits for a key that goes down after the call; returns its scancode.
int detect_key();
// Called at the end of a point that made the table: the player types a name.
void get_player_name(char *buf);
// The display name of a scancode; codes outside the table read as no key.
const char *key_name(int code);

#endif
