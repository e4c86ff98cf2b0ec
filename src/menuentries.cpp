// menuentries.cpp: what each menu entry stands for, as tables by entry position.
#include "menuentries.h"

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

int match_type_of_entry(int entry) { return meaning_of(MATCH_TYPES, entry, NO_MATCH); }

int highlighted_match_type() { return main_menu ? match_type_of_entry(main_menu->selected) : NO_MATCH; }

PlayerKeys *binding_of_option(int entry)
{
    return meaning_of(BINDINGS, entry, static_cast<PlayerKeys *>(nullptr));
}

Level *level_of_entry(int entry) { return meaning_of(LEVELS, entry, static_cast<Level *>(nullptr)); }
