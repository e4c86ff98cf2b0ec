// gamelogic.cpp: the logic step with the end of a point, and one tick run from its input record.
#include "gamelogic.h"

#include "hscore.h"
#include "input.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "moves.h"
#include "pause.h"
#include "sounds.h"

#include <cmath>

int game_state = GS_NOTHING;
char *name = nullptr;

namespace {

constexpr int NO_PLACE = -1;

void move_balls()
{
    for (int i = 0; i < nb_max_balls; i++)
        if (ball[i]->in_play == YES)
            move_ball(ball[i]);
}

void move_rackets()
{
    for (int i = 0; i < nb_max_players; i++)
        move_racket(player[i]->racket);
}

void move_sparks()
{
    for (int i = 0; i < NB_SPARKS; i++)
        if (spark[i].alive == SPARK_ALIVE)
            move_spark(&spark[i]);
}

// The fast-ball sprite shows while the ball runs at the level's top horizontal speed.
void choose_ball_sprite()
{
    bool at_top_speed = std::fabs(ball[0]->vx) == game.level->max_vx;
    ball[0]->sprite = sprite_at(at_top_speed ? SPR_FAST_BALL : SPR_BALL);
}

// The place a rally takes in the current level's table, or NO_PLACE; a level without a table
// has no high scores.
int high_score_place(uint32_t rally)
{
    const ScoreEntry *table = game.level->scores;
    return table == nullptr ? NO_PLACE : check_scores(table, NB_HIGH_SCORES, rally);
}

// Inserts the rally, asks for the name and writes the table back under the password.
void enter_high_score(uint32_t rally)
{
    Level *level = game.level;
    game_state = GS_NAME_ENTRY;
    play_sound(sample_at(SFX_HIGH_SCORE), SCREEN_W / 2);
    update_scores(level->scores, NB_HIGH_SCORES, "", rally);

    char typed[SCORE_NAME_SIZE] = "";
    name = typed;
    get_player_name(name);
    forget_pause_keys();
    change_score_name(level->scores, name, game_info.high_score_place);
    name = nullptr;

    packfile_password(score_file_password());
    save_scores(level->scores, level->score_file, level->nb_scores);
    packfile_password(nullptr);
    game_state = GS_MATCH;
}

// The name entry's clicks draw from rand(): in a recorded match they must leave the match's
// draws as they were, so that its replay, which enters no name, draws the same.
void enter_high_score_aside(uint32_t rally)
{
    if (match_mode == MATCH_LOCAL) {
        enter_high_score(rally);
        return;
    }
    RandState kept;
    save_rand_state(&kept);
    enter_high_score(rally);
    load_rand_state(&kept);
}

void serve()
{
    init_new_ball(ball[0]);
    nb_current_balls = 1;
    game_time = 0;
    current_score = 0;
}

void end_point()
{
    // One reading of the rally score: the seconds timer may add to it meanwhile.
    int rally = current_score;
    game_info.rally_score = rally;
    bool new_high_score = false;
    if (game_type == GT_HUMAN_VS_COMPUTER) {
        game_info.high_score_place = high_score_place(static_cast<uint32_t>(rally));
        new_high_score = game_info.high_score_place != NO_PLACE;
    }

    // A replay shows a match again: its rallies are not entered into this machine's tables.
    if (match_mode == MATCH_REPLAYED)
        new_high_score = false;
    if (new_high_score)
        enter_high_score_aside(static_cast<uint32_t>(rally));
    else
        play_sound(sample_at(SFX_POINT_LOST), SCREEN_W / 2);
    serve();
}

} // namespace

void update_game_logic()
{
    move_balls();
    move_rackets();
    move_sparks();
    choose_ball_sprite();
    move_stars();
    if (nb_current_balls > 0)
        return;
    end_point();
}

void run_match_tick(const TickInput *in)
{
    apply_tick_input(in);
    update_game_logic();
    match_tick++;
    // Every 1000th tick is the second the seconds timer adds otherwise.
    if (match_tick % TICKS_PER_SECOND == 0)
        current_score++;
}
