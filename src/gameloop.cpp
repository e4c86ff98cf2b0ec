// gameloop.cpp: the menu and match loops: the pending ticks caught up, then one frame drawn, until
// the screen is left; and the frames counted.
#include "gameloop.h"

#include "draw.h"
#include "input.h"
#include "joystick.h"
#include "pause.h"
#include "session.h"
#include "sounds.h"
#include "timer.h"
#include "video.h"

int fps = 0;
int current_fps = 0;

namespace {

// A slow machine still draws and still sees Escape: the ticks beyond this stay pending.
constexpr int MAX_STEPS_PER_FRAME = 100;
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
