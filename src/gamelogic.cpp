// gamelogic.cpp: the menu and match loops, and the logic step with the end of a point.
#include "gamelogic.h"

#include "draw.h"
#include "hscore.h"
#include "input.h"
#include "joystick.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "moves.h"
#include "pause.h"
#include "session.h"
#include "sounds.h"
#include "timer.h"
#include "video.h"

#include <cmath>

int game_state = GS_NOTHING;
int fps = 0;
int current_fps = 0;
char *name = nullptr;

namespace {

// A slow machine still draws and still sees Escape: the ticks beyond this stay pending.
constexpr int MAX_STEPS_PER_FRAME = 100;
constexpr int NO_PLACE = -1;
constexpr int GAME_LOOP_DONE = 3;
// The paused screen is redrawn at a calm pace, leaving the processor to others.
constexpr unsigned int PAUSED_FRAME_REST_MS = 20;

bool asked_to_leave() { return key[KEY_ESC] || close_state != 0 || match_session_over(); }

void catch_up_match()
{
    // A pause from another thread or input source stops the catch-up at once.
    for (int steps = 0; game_time > 0 && steps < MAX_STEPS_PER_FRAME && game_paused != YES; steps++) {
        poll_controllers();
        if (controller_left_match(game_type)) {
            pause_match();
            break;
        }
        if (any_controller_pressed(PAD_START)) {
            toggle_pause();
            break;
        }
        play_match_tick();
        game_time--;
    }
}

// A paused match runs no tick: the pads are read once a frame, so that Start can resume it and B
// leave it, as Escape does. Whether B asked to leave.
bool watch_paused_controllers()
{
    poll_controllers();
    controller_left_match(game_type); // paused already
    if (any_controller_pressed(PAD_B))
        return true;
    if (any_controller_pressed(PAD_START))
        toggle_pause();
    return false;
}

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

int play_the_menu(Menu *m, int state)
{
    game_state = state;
    key_pressed = YES;
    latch_controllers();
    game_time = 0;
    invalidate_frame(); // a new screen: its first frame is always shown
    for (;;) {
        if ((key[KEY_ESC] && key_pressed != YES) || close_state != 0)
            return -1;
        while (game_time > 0) {
            poll_controllers();
            gere_input_menu(m);
            if (pad_went_back())
                return -1;
            if ((menu_choose_held() && key_pressed == NO) || pad_chose()) {
                play_sound(sample_at(SFX_MENU_CONFIRM), SCREEN_W / 2);
                return m->selected;
            }
            game_time--;
        }
        draw_menu(m);
    }
}

int play_the_game()
{
    int last_second = 0;
    current_score = 0;
    full_ticks();
    game_time = 0;
    begin_pause_watch();
    controller_left_match(game_type); // pads pulled out before the match are no reason to pause
    bool was_paused = false;
    bool pad_leaves = false;
    while (!asked_to_leave() && !pad_leaves) {
        gere_pause_keys();
        bool paused = game_paused == YES;
        if (was_paused && !paused) {
            full_ticks();
            game_time = 0; // the match resumes where it stopped: the pause's ticks are dropped
        }
        was_paused = paused;
        if (!paused)
            catch_up_match();
        count_frame(&last_second);
        draw();
        if (paused) {
            pad_leaves = watch_paused_controllers();
            rest(PAUSED_FRAME_REST_MS);
        }
    }
    end_pause_watch();
    log_tallies();
    return GAME_LOOP_DONE;
}

// fps holds the frames of the previous second of the seconds timer.
void count_frame(int *last_second)
{
    if (current_sec_counter != *last_second) {
        fps = current_fps;
        *last_second = current_sec_counter;
        current_fps = 0;
    }
    current_fps++;
}

void log_tallies()
{
    if (game_type == GT_HUMAN_VS_HUMAN || game_type == GT_COMPUTER_VS_COMPUTER)
        std::fprintf(fp, " Left scored : %d\nRight scored : %d\n", game_info.left_scored,
                     game_info.right_scored);
}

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
