// settings.h: config//config.ini read at start-up, and the options saved in config//options.ini.
#ifndef KAVIX_SETTINGS_H
#define KAVIX_SETTINGS_H

#include "kavix.h"

// Called by run_allegro: reads config//config.ini into the display and sound settings.
int load_config_options();
// Called by load_config_options: the scale setting, or 1 (logged) for a value out of range.
int checked_scale_setting(int value);
// Called before the library reads a settings file: selects it, or an empty configuration when the
// path is no regular file of sensible size.
void select_settings_file(const char *path);

// Called by init_game after init_levels: current level and key bindings.
void load_options();
// Called after every change of a binding or of the level.
void save_options();

#endif
