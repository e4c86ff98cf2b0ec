// menu.cpp: the three menu dispatchers and the entries into a match: a new game from the main
// menu, a replay file played back.
#include "menu.h"

#include "gameloop.h"
#include "input.h"
#include "kavix.h"
#include "matchsetup.h"
#include "menuentries.h"
#include "session.h"
#include "settings.h"

int new_game(int type)
{
    begin_match_session();
    init_new_game(type);
    game_state = GS_MATCH;
    play_the_game();
    end_match_session();
    free_playing_vars();
    return 1;
}

bool play_replay(const char *path)
{
    if (!begin_replay(path))
        return false;
    game_state = GS_MATCH;
    play_the_game();
    return end_replay(path);
}

void launch_menu()
{
    for (;;) {
        int r = play_the_menu(main_menu, GS_MAIN_MENU);
        int type = match_type_of_entry(r);
        if (type != NO_MATCH) {
            new_game(type);
        } else if (r == MAIN_OPTIONS) {
            std::fprintf(fp, "Launching the option menu...\n");
            launch_option_menu();
        } else {
            return; // "Quit", Escape or the close button
        }
    }
}

void launch_option_menu()
{
    for (;;) {
        int r = play_the_menu(option_menu, GS_OPTION_MENU);
        PlayerKeys *keys = binding_of_option(r);
        if (keys) {
            if (set_player_keys(keys))
                save_options();
        } else if (r == OPTION_GAME_MODE) {
            std::fprintf(fp, "Launching the mode selector...\n");
            launch_mode_selector_menu();
        } else {
            return; // "Return to main menu", Escape or the close button
        }
    }
}

void launch_mode_selector_menu()
{
    int r = play_the_menu(mode_selector_menu, GS_MODE_SELECTOR);
    Level *chosen = level_of_entry(r);
    if (!chosen)
        return; // the level stays as it was
    game.level = chosen;
    save_options();
}
