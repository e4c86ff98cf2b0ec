// test_pause.cpp: pausing a match: the Pause key's rule, P, the frozen match, the dropped ticks,
// the seconds timer and the paused screen.
#include "gameloop.h"
#include "loop_driver.h"
#include "matchscreen.h"
#include "pause.h"
#include "screen_probe.h"
#include "testenv.h"
#include "timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

// --- the Pause key's rule ------------------------------------------------------------------

// A key held from `from_ms` to `to_ms` (the server shows it down meanwhile), with the desktop's key
// repeat: a press after `delay_ms`, then every `interval_ms`. The library flips key[KEY_PAUSE] on
// every press, `late_ms` after the server sent it.
struct Hold {
    long from_ms, to_ms;
};
struct Repeat {
    long delay_ms, interval_ms, late_ms;
};
constexpr Repeat DEFAULT_REPEAT = {660, 40, 0}; // the X server's own default
constexpr long FRAME_MS = 10;

bool server_down = false;
bool server_shows_down() { return server_down; }

std::vector<long> flip_times(const std::vector<Hold> &holds, Repeat r)
{
    std::vector<long> flips;
    for (const Hold &h : holds) {
        flips.push_back(h.from_ms + r.late_ms);
        for (long t = h.from_ms + r.delay_ms; t < h.to_ms; t += r.interval_ms)
            flips.push_back(t + r.late_ms);
    }
    return flips;
}

// Polls the rule once a frame from 0 to end_ms; the presses it sees. A hold shorter than a frame
// may be missed by the server's view, as with a real quick tap.
int presses_of(int start_state, const std::vector<Hold> &holds, Repeat r, long end_ms)
{
    std::vector<long> flips = flip_times(holds, r);
    PauseKeyWatch w = {start_state, false, false, false, -1000};
    int presses = 0;
    for (long t = 0; t <= end_ms; t += FRAME_MS) {
        int nb_flips = 0;
        for (long f : flips)
            nb_flips += f <= t;
        server_down = false;
        for (const Hold &h : holds)
            server_down = server_down || (h.from_ms <= t && t < h.to_ms);
        if (pause_key_pressed(&w, start_state ^ (nb_flips & 1), server_shows_down, t))
            presses++;
    }
    return presses;
}

TEST(PauseKey, EachPressCountsOnceAndAHeldKeyOnce)
{
    struct Case {
        const char *what;
        int start_state;
        std::vector<Hold> holds;
        int presses;
    } cases[] = {
        {"no press", 0, {}, 0},
        {"one press", 0, {{50, 130}}, 1},
        {"one press from the flipped state", 1, {{50, 130}}, 1},
        {"a tap too quick for any look", 0, {{53, 55}}, 1},
        {"two quick taps 300 ms apart", 0, {{53, 55}, {353, 355}}, 2},
        {"two presses 300 ms apart", 0, {{50, 130}, {350, 430}}, 2},
        {"two presses 120 ms apart", 0, {{50, 110}, {170, 230}}, 2},
        {"three presses", 0, {{50, 130}, {350, 430}, {700, 780}}, 3},
        {"a key held for two seconds", 0, {{0, 2000}}, 1},
        {"two long holds", 0, {{0, 1500}, {1800, 3000}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presses_of(c.start_state, c.holds, DEFAULT_REPEAT, 4000), c.presses);
    }
}

// The repeat rates desktops offer (2 to 50 a second, after 150 to 1000 ms), with the library's
// flips on time or late, and a release just after a repeat whose flip comes after it.
TEST(PauseKey, AHeldKeyCountsOnceAtEveryRepeatRate)
{
    for (long delay : {150L, 250L, 500L, 660L, 1000L})
        for (int rate : {2, 8, 25, 50})
            for (long late : {0L, 15L, 60L}) {
                long interval = 1000 / rate;
                long to = 3000 + delay + 5; // 5 ms after a repeat for the even rates
                Repeat r = {delay, interval, late};
                SCOPED_TRACE(testing::Message() << "delay " << delay << " rate " << rate << " late " << late);
                EXPECT_EQ(presses_of(0, {{100, to}}, r, to + 1000), 1);
                EXPECT_EQ(presses_of(0, {{100, to}, {to + 400, to + 2500}}, r, to + 3500), 2);
            }
}

TEST(PauseKey, APressCountsAtOnce)
{
    PauseKeyWatch w = {0, false, false, false, -1000};
    server_down = true;
    EXPECT_TRUE(pause_key_pressed(&w, 1, server_shows_down, 0));
    EXPECT_FALSE(pause_key_pressed(&w, 1, server_shows_down, 10));
    EXPECT_FALSE(pause_key_pressed(&w, 0, server_shows_down, 700)) << "the key repeat";
    server_down = false;
    EXPECT_FALSE(pause_key_pressed(&w, 0, server_shows_down, 800));
    EXPECT_TRUE(pause_key_pressed(&w, 1, server_shows_down, 1200)) << "the next press";
}

// --- P and the match types ------------------------------------------------------------------

class PauseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_keys_[0] = single_player;
        saved_keys_[1] = left_player;
        saved_keys_[2] = right_player;
        saved_level_ = game.level;
    }
    void TearDown() override
    {
        end_pause_watch();
        end_match();
        single_player = saved_keys_[0];
        left_player = saved_keys_[1];
        right_player = saved_keys_[2];
        game.level = saved_level_;
        release_all_keys();
        close_state = 0;
        game_time = 0;
        current_score = 0;
        current_sec_counter = 0;
        game_state = GS_NOTHING;
    }
    PlayerKeys saved_keys_[3] = {};
    Level *saved_level_ = nullptr;
};

TEST_F(PauseTest, PTogglesUnlessAHumanOfTheMatchPlaysWithIt)
{
    struct Case {
        const char *what;
        int type;
        PlayerKeys *binding; // given P as its down key, or none
        bool pauses;
    } cases[] = {
        {"Human vs Computer, P free", GT_HUMAN_VS_COMPUTER, nullptr, true},
        {"Human vs Computer, P single player's", GT_HUMAN_VS_COMPUTER, &single_player, false},
        {"Human vs Computer, P left-hand player's", GT_HUMAN_VS_COMPUTER, &left_player, true},
        {"Human vs Human, P free", GT_HUMAN_VS_HUMAN, nullptr, true},
        {"Human vs Human, P left-hand player's", GT_HUMAN_VS_HUMAN, &left_player, false},
        {"Human vs Human, P right-hand player's", GT_HUMAN_VS_HUMAN, &right_player, false},
        {"Human vs Human, P single player's", GT_HUMAN_VS_HUMAN, &single_player, true},
        {"Computer vs Computer, P free", GT_COMPUTER_VS_COMPUTER, nullptr, true},
        {"Computer vs Computer, P single player's", GT_COMPUTER_VS_COMPUTER, &single_player, true},
        {"Two Humans vs Computer, P free", GT_TWO_HUMANS_VS_COMPUTER, nullptr, true},
        {"Two Humans vs Computer, P left-hand player's", GT_TWO_HUMANS_VS_COMPUTER, &left_player, false},
        {"Two Humans vs Computer, P right-hand player's", GT_TWO_HUMANS_VS_COMPUTER, &right_player, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        single_player = left_player = right_player = {KEY_UP, KEY_DOWN};
        if (c.binding)
            c.binding->key_down = KEY_P;
        start_match(c.type);
        game_state = GS_MATCH;
        begin_pause_watch();
        EXPECT_EQ(p_key_pauses(), c.pauses);

        key[KEY_P] = 1;
        gere_pause_keys();
        EXPECT_EQ(game_paused, c.pauses ? YES : NO) << "pressed";
        gere_pause_keys();
        EXPECT_EQ(game_paused, c.pauses ? YES : NO) << "held: no second toggle";
        key[KEY_P] = 0;
        gere_pause_keys();
        key[KEY_P] = 1;
        gere_pause_keys();
        EXPECT_EQ(game_paused, NO) << "pressed again";
        key[KEY_P] = 0;
        end_pause_watch();
    }
}

TEST_F(PauseTest, PHeldWhenTheMatchStartsIsNoPress)
{
    start_match(GT_HUMAN_VS_COMPUTER);
    key[KEY_P] = 1;
    begin_pause_watch();
    gere_pause_keys();
    EXPECT_EQ(game_paused, NO);
}

TEST_F(PauseTest, ToggleIsOneFlipACall)
{
    start_match(GT_COMPUTER_VS_COMPUTER);
    begin_pause_watch();
    EXPECT_EQ(game_paused, NO);
    toggle_pause();
    EXPECT_EQ(game_paused, YES);
    toggle_pause();
    EXPECT_EQ(game_paused, NO);
    toggle_pause();
    end_pause_watch();
    EXPECT_EQ(game_paused, NO) << "a match never ends paused";
}

TEST_F(PauseTest, FocusLossPausesAndAPauseKeyFlipFromTheReleaseIsNoPress)
{
    start_match(GT_HUMAN_VS_HUMAN);
    key[KEY_PAUSE] = 1; // flipped on by an earlier press
    begin_pause_watch();
    pause_on_focus_loss();
    EXPECT_EQ(game_paused, YES);
    key[KEY_PAUSE] = 0; // the library lets go of every key
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        gere_pause_keys();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(game_paused, YES) << "stays paused until the player resumes";
}

// The library's own toggle still holds the key down after the release of a focus loss, and sends its
// next press as a release: the key is put back, so that this press resumes.
TEST_F(PauseTest, AfterAFocusLossTheNextPauseKeyPressResumes)
{
    for (int type : {GT_HUMAN_VS_HUMAN, GT_COMPUTER_VS_COMPUTER}) {
        SCOPED_TRACE(type);
        start_match(type);
        key[KEY_PAUSE] = 0;
        begin_pause_watch();
        key[KEY_PAUSE] = -1; // a press
        gere_pause_keys();
        EXPECT_EQ(game_paused, YES);
        pause_on_focus_loss();
        key[KEY_PAUSE] = 0; // the library lets go of every key
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
            gere_pause_keys();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(game_paused, YES) << "stays paused, Computer vs Computer too";
        EXPECT_NE(key[KEY_PAUSE], 0) << "put back as the library's toggle has it";
        key[KEY_PAUSE] = 0; // the next press
        gere_pause_keys();
        EXPECT_EQ(game_paused, NO);
        end_pause_watch();
    }
}

TEST_F(PauseTest, SecondsTimerAddsNoRallyPointWhilePaused)
{
    current_score = 7;
    current_sec_counter = 3;
    game_paused = YES;
    game_sec_timer();
    EXPECT_EQ(current_score, 7);
    EXPECT_EQ(current_sec_counter, 4);
    game_paused = NO;
    game_sec_timer();
    EXPECT_EQ(current_score, 8);
    EXPECT_EQ(current_sec_counter, 5);
}

// The process stopped for 20 s one second into a rally: the library then delivers the missed
// seconds in a burst, and neither the call after the gap nor the burst is a played second.
TEST(SecondsTimer, StoppedTimeIsNoPlayedSecond)
{
    remove_int(game_sec_timer); // the library's own calls would come between these
    // The last call below is now: the library's next call follows it as usual.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    const long long start = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() - 23001;
    EXPECT_TRUE(is_a_played_second(start)) << "one second after the last call";
    is_a_played_second(start + 1000);
    EXPECT_FALSE(is_a_played_second(start + 21000)) << "20 s after the last call";
    for (int i = 0; i < 19; i++)
        EXPECT_FALSE(is_a_played_second(start + 21000 + i)) << "catch-up call " << i;
    EXPECT_TRUE(is_a_played_second(start + 22000));
    EXPECT_TRUE(is_a_played_second(start + 23001));
    install_int(game_sec_timer, 1000);
}

// --- the match loop, paused and resumed -------------------------------------------------------

constexpr unsigned SEED = 4242;
constexpr int TICKS_BEFORE = 1200;
constexpr int TICKS_AFTER = 1800;
constexpr int PILED_UP_TICKS = 700;
constexpr int PAUSED_FRAMES = 3;
constexpr double WAIT_SECONDS = 20;

int frames_drawn() { return __atomic_load_n(&current_fps, __ATOMIC_RELAXED); }

// What a match is made of, to compare two runs.
struct MatchState {
    double ball_x, ball_y, ball_vx, ball_vy;
    std::vector<std::pair<double, double>> rackets; // y, vy
    std::vector<std::pair<double, double>> sparks;  // x, y of the live ones
    double first_star_z, last_star_z, star_speed;
    int score;
    int left_scored, right_scored;

    bool operator==(const MatchState &o) const
    {
        return ball_x == o.ball_x && ball_y == o.ball_y && ball_vx == o.ball_vx &&
               ball_vy == o.ball_vy && rackets == o.rackets && sparks == o.sparks &&
               first_star_z == o.first_star_z && last_star_z == o.last_star_z &&
               star_speed == o.star_speed && score == o.score && left_scored == o.left_scored &&
               right_scored == o.right_scored;
    }
};

MatchState state_of_match()
{
    MatchState s{ball[0]->x, ball[0]->y, ball[0]->vx, ball[0]->vy, {}, {},
                 stars.star[0].z, stars.star[NB_STARS - 1].z, stars.speed, current_score,
                 game_info.left_scored, game_info.right_scored};
    for (int i = 0; i < nb_max_players; i++)
        s.rackets.push_back({player[i]->racket->y, player[i]->racket->vy});
    for (int i = 0; i < NB_SPARKS; i++)
        if (spark[i].alive == SPARK_ALIVE)
            s.sparks.push_back({spark[i].x, spark[i].y});
    return s;
}

void start_seeded_match()
{
    std::srand(SEED);
    game.level = &l_classic;
    start_match(GT_HUMAN_VS_COMPUTER);
    game_state = GS_MATCH;
}

void give_ticks(LoopDriver &driver, int n)
{
    for (int i = 0; i < n; i++)
        if (!driver.tick())
            return;
}

void leave(LoopDriver &driver)
{
    key[KEY_ESC] = 1;
    driver.wait_for_return();
}

TEST_F(PauseTest, PausedMatchRunsNoStepAndResumesWhereItStopped)
{
    start_seeded_match();
    LoopDriver plain;
    plain.run(play_the_game, [&] {
        if (!plain.entered())
            return;
        give_ticks(plain, TICKS_BEFORE + TICKS_AFTER);
        leave(plain);
    });
    ASSERT_FALSE(plain.forced);
    MatchState never_paused = state_of_match();
    key[KEY_ESC] = 0;

    start_seeded_match();
    LoopDriver paused;
    bool frozen = false, dropped = false;
    MatchState at_pause{}, after_pause{};
    paused.run(play_the_game, [&] {
        if (!paused.entered())
            return;
        give_ticks(paused, TICKS_BEFORE);
        toggle_pause();
        at_pause = state_of_match();
        game_time = PILED_UP_TICKS;
        int frames = frames_drawn();
        frozen = wait_until([&] { return frames_drawn() >= frames + PAUSED_FRAMES; }, WAIT_SECONDS) &&
                 game_time == PILED_UP_TICKS;
        after_pause = state_of_match();
        toggle_pause();
        dropped = wait_until([] { return game_time == 0; }, WAIT_SECONDS);
        give_ticks(paused, TICKS_AFTER);
        leave(paused);
    });
    ASSERT_FALSE(paused.forced);
    EXPECT_TRUE(frozen) << "frames are drawn but no tick is taken while paused";
    EXPECT_TRUE(at_pause == after_pause) << "nothing moves while paused";
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(state_of_match() == never_paused) << "the pause leaves no trace in the match";
    EXPECT_EQ(game_paused, NO);
}

TEST_F(PauseTest, EscapeWhilePausedEndsTheMatch)
{
    start_match(GT_HUMAN_VS_HUMAN);
    game_state = GS_MATCH;
    LoopDriver driver;
    driver.run(play_the_game, [&] {
        if (!driver.entered())
            return;
        key[KEY_P] = 1; // W/S and Up/Down play here: P is free
        wait_until([] { return game_paused == YES; }, WAIT_SECONDS);
        key[KEY_P] = 0;
        leave(driver);
    });
    EXPECT_FALSE(driver.forced);
    EXPECT_EQ(game_paused, NO);
}

// --- the paused screen --------------------------------------------------------------------------

TEST_F(PauseTest, PausedScreenShowsTheNoticeOverTheMatch)
{
    start_match(GT_HUMAN_VS_COMPUTER);
    const probe::Rgb amber{255, 200, 60};
    const probe::Rgb cream{255, 240, 180};
    const char *help = "Pause or P to play on - Escape to leave the match";
    FONT *heading = font_at(FONT_HEADING);
    FONT *text = font_at(FONT_TEXT);
    int y = SCREEN_H / 6;
    int help_y = y + text_height(heading) + 8;

    game_paused = NO;
    draw_game();
    EXPECT_EQ(probe::count_colour(0, 0, SCREEN_W, SCREEN_H, amber), 0);
    EXPECT_EQ(probe::count_colour(0, 0, SCREEN_W, SCREEN_H, cream), 0);

    game_paused = YES;
    draw_game();
    EXPECT_TRUE(probe::shows_text(heading, "Paused", SCREEN_W / 2, y, probe::Align::centre, amber));
    EXPECT_TRUE(probe::shows_text(text, help, SCREEN_W / 2, help_y, probe::Align::centre, cream));
    EXPECT_TRUE(probe::shows_sprite(ball[0]->sprite, static_cast<int>(ball[0]->x) - ball[0]->sprite->w / 2,
                                    static_cast<int>(ball[0]->y) - ball[0]->sprite->h / 2))
        << "the match stays in view";
    game_paused = NO;
}

} // namespace
