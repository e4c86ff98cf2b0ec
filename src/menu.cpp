// menu.cpp: the three menu dispatchers and the entry into a match.
#include "menu.h"

#include "gamelogic.h"
#include "input.h"
#include "kavix.h"
#include "matchsetup.h"
#include "session.h"
#include "settings.h"

namespace {

// One row of a dispatch table: what a menu entry stands for.
template <typename T>
struct EntryMeaning {
    int entry;
    T meaning;
};

// The game type each match entry of the main menu starts (not in menu order).
constexpr EntryMeaning<int> MATCH_TYPES[] = {
    {MAIN_HUMAN_VS_COMPUTER, GT_HUMAN_VS_COMPUTER},
    {MAIN_HUMAN_VS_HUMAN, GT_HUMAN_VS_HUMAN},
    {MAIN_COMPUTER_VS_COMPUTER, GT_COMPUTER_VS_COMPUTER},
    {MAIN_TWO_HUMANS_VS_COMPUTER, GT_TWO_HUMANS_VS_COMPUTER},
};
constexpr int NO_MATCH = 0;

// The binding each key entry of the option menu redefines.
const EntryMeaning<PlayerKeys *> BINDINGS[] = {
    {OPTION_SINGLE_PLAYER, &single_player},
    {OPTION_LEFT_PLAYER, &left_player},
    {OPTION_RIGHT_PLAYER, &right_player},
};

// The level each level entry of the mode selector chooses.
const EntryMeaning<Level *> LEVELS[] = {
    {MODE_REGULAR, &l_classic},
    {MODE_HARD, &l_hard},
    {MODE_UNLIMITED, &l_unlimited},
};

// What the chosen entry stands for in the table, or none when it is not listed.
template <typename T, int N>
T meaning_of(const EntryMeaning<T> (&table)[N], int entry, T none)
{
    for (const EntryMeaning<T> &row : table)
        if (row.entry == entry)
            return row.meaning;
    return none;
}

} // namespace

int highlighted_match_type() { return main_menu ? meaning_of(MATCH_TYPES, main_menu->selected, NO_MATCH) : NO_MATCH; }

PlayerKeys *binding_of_option(int entry)
{
    return meaning_of(BINDINGS, entry, static_cast<PlayerKeys *>(nullptr));
}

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

void launch_menu()
{
    for (;;) {
        int r = play_the_menu(main_menu, GS_MAIN_MENU);
        int type = meaning_of(MATCH_TYPES, r, NO_MATCH);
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
    Level *chosen = meaning_of(LEVELS, r, static_cast<Level *>(nullptr));
    if (!chosen)
        return; // the level stays as it was
    game.level = chosen;
    save_options();
}
