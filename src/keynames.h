// keynames.h: the display names of the keyboard's keys, by scancode.
#ifndef KAVIX_KEYNAMES_H
#define KAVIX_KEYNAMES_H

#include "kavix.h"

constexpr int NB_KEY_NAMES = KEY_MAX + 1;
// Read through key_name; the tests check the table against the library's scancodes.
extern const char *const key_names[NB_KEY_NAMES];

// Called by the option screen, the settings' log lines and the tests: the display name of a
// scancode; codes outside the table read as no key.
const char *key_name(int code);

#endif
