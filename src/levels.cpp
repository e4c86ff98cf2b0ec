// levels.cpp: the three difficulty levels, their ball speeds, names and high-score tables.
#include "levels.h"

#include "hscore.h"
#include "safesave.h"

#include <cstdio>
#include <cstdlib>

Level l_classic = {};
Level l_hard = {};
Level l_unlimited = {};
Game game = {};

namespace {

// Copies both texts with snprintf, so a name or file longer than its field is cut to fit. The
// vertical minimum is always 0, and the table stays null until init_levels loads it. The emblem is
// fetched only when the sprite data is loaded.
void fill_level(Level *l, int id, double max_vx, double max_vy, double min_vx, const char *level_name,
                const char *score_file, int emblem)
{
    l->id = id;
    l->max_vx = max_vx;
    l->max_vy = max_vy;
    l->min_vx = min_vx;
    l->min_vy = 0;
    std::snprintf(l->name, sizeof l->name, "%s", level_name);
    std::snprintf(l->score_file, sizeof l->score_file, "%s", score_file);
    l->nb_scores = NB_HIGH_SCORES;
    l->scores = nullptr;
    l->sprite = data_sprite ? sprite_at(emblem) : nullptr; // no data for --scores
}

} // namespace

// Matches against the ids set by define_levels. Any other id, including one asked for before the
// levels are defined, gives Regular.
Level *level_by_id(int id)
{
    if (id == l_hard.id)
        return &l_hard;
    if (id == l_unlimited.id)
        return &l_unlimited;
    return &l_classic;
}

// Defines the levels first so that every score_file name is set. The password is set before the
// stale saves are removed and the tables are loaded, then cleared.
void init_levels()
{
    define_levels();

    packfile_password(score_file_password());
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        remove_stale_saves(l->score_file);
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        l->scores = load_scores(l->score_file, &l->nb_scores);
    packfile_password(nullptr);
}

void define_levels()
{
    fill_level(&l_classic, 1, 0.75, 0.75, 0.17, "Regular", "scores.sco", SPR_EMBLEM_REGULAR);
    fill_level(&l_hard, 2, 1.25, 1.1, 0.18, "Hard", "scoresh.sco", SPR_EMBLEM_HARD);
    fill_level(&l_unlimited, 3, 0, 0, 0.25, "! Unlimited speed !", "scoresu.sco", SPR_EMBLEM_UNLIMITED);
    game.level = &l_classic;
}

// Each freed pointer is set to null, so a second call frees nothing twice.
void free_levels()
{
    for (Level *l : {&l_classic, &l_hard, &l_unlimited}) {
        std::free(l->scores);
        l->scores = nullptr;
    }
}
