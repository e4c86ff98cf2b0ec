// test_gamelogic.cpp: the logic step, the end of a point, and the menu and match loops.
#include "gamelogic.h"
#include "gameloop.h"
#include "hscore.h"
#include "kavix.h"
#include "loop_driver.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- the logic step ------------------------------------------------------------------

class MatchLogicTest : public ::testing::Test {
protected:
    // game.level is saved before any test changes it, and TearDown puts it back.
    MatchLogicTest() : saved_level_(game.level) {}
    void SetUp() override
    {
        start_match(GT_COMPUTER_VS_COMPUTER);
        game_state = GS_MATCH;
        current_score = 0;
    }
    void TearDown() override
    {
        end_match();
        game.level = saved_level_;
        current_score = 0;
        // game_time is cleared too, so pending ticks do not carry over into the next test.
        game_time = 0;
    }
    Level *saved_level_;
};

// The cases sit at and just below 0.75 on the classic level, in both signs, and include one value
// each for the hard and unlimited levels.
TEST_F(MatchLogicTest, MatchLogicBallSpriteShowsTopSpeed)
{
    struct Case {
        Level *level;
        double vx;
        int sprite;
    } cases[] = {
        {&l_classic, 0.75, SPR_FAST_BALL}, {&l_classic, -0.75, SPR_FAST_BALL},
        {&l_classic, 0.7499, SPR_BALL},    {&l_hard, 1.25, SPR_FAST_BALL},
        {&l_unlimited, 0.3, SPR_BALL},     {&l_unlimited, 0.0, SPR_FAST_BALL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level->name << " vx " << c.vx);
        game.level = c.level;
        ball[0]->in_play = NO; // still looked at when out of play
        ball[0]->vx = c.vx;
        update_game_logic();
        // The sprite is checked by pointer against the one that sprite_at returns.
        EXPECT_EQ(ball[0]->sprite, sprite_at(c.sprite));
    }
}

TEST_F(MatchLogicTest, MatchLogicSparksOfABounceMoveOnTheSameTick)
{
    game.level = &l_classic;
    Ball *b = ball[0];
    b->x = 320;
    // The ball starts 0.1 below half its height and moves up at 0.2 per tick, so a single step
    // carries it across the top edge. The bounce must create spark 0 and age it once within that
    // step, and add 1 to current_score.
    b->y = b->sprite->h / 2 + 0.1;
    b->vx = 0.3;
    b->vy = -0.2;
    update_game_logic();
    ASSERT_EQ(spark[0].alive, SPARK_ALIVE);
    EXPECT_EQ(spark[0].life, spark[0].life_max - 1);
    EXPECT_EQ(current_score, 1);
}

// --- the end of a point ----------------------------------------------------------------

class MatchPointTest : public ::testing::Test {
protected:
    // The score file name is removed both before and after each test, so no result depends on a
    // file left over from an earlier run.
    static constexpr const char *SCORE_FILE = "match-point-test.sco";

    MatchPointTest() : saved_level_(game.level) {}
    void SetUp() override
    {
        // level_ copies l_classic but has its own table of ten zero-score "Default" rows and its
        // own score file, so the shared level and its file are never written.
        level_ = l_classic;
        for (ScoreEntry &e : table_) {
            e.score = 0;
            std::snprintf(e.name, sizeof e.name, "%s", "Default");
        }
        level_.scores = table_;
        std::snprintf(level_.score_file, sizeof level_.score_file, "%s", SCORE_FILE);
        level_.nb_scores = NB_HIGH_SCORES;
        game.level = &level_;
        std::remove(SCORE_FILE);
    }
    void TearDown() override
    {
        end_match();
        game.level = saved_level_;
        std::remove(SCORE_FILE);
        current_score = 0;
        game_time = 0;
        game_state = GS_NOTHING;
        clear_keybuf();
    }

    // A match whose ball is about to leave the field past the right edge (the left side wins).
    void start_with_ball_leaving(int type, int rally)
    {
        start_match(type);
        game_state = GS_MATCH;
        Ball *b = ball[0];
        // The ball starts half its width past the right edge and moves right at 0.5, with
        // current_score standing for the rally. The 50 pending ticks must be cleared by the serve.
        b->x = SCREEN_W + b->sprite->w / 2;
        b->y = 40;
        b->vx = 0.5;
        b->vy = 0;
        current_score = rally;
        game_time = 50;
    }

    // The point ends inside this step; a name entry, if any, is answered with Enter.
    void end_the_point()
    {
        // update_game_logic may wait for a name. A second thread keeps one Enter press in the key
        // buffer until the step returns. done is atomic because both threads touch it, and the
        // thread is joined so it never outlives the captured flag.
        std::atomic<bool> done{false};
        std::thread typist([&] {
            while (!done) {
                if (!keypressed())
                    simulate_keypress((KEY_ENTER << 8) | '\r');
                std::this_thread::yield();
            }
        });
        update_game_logic();
        done = true;
        typist.join();
    }

    // Each checked value comes from a serve: the ball at x 60 and mid-height, moving at 0.25,
    // 0.025 towards the right, with one ball in play and the counters cleared.
    void expect_served()
    {
        const Ball *b = ball[0];
        EXPECT_EQ(b->x, 60.0);
        EXPECT_EQ(b->y, SCREEN_H / 2);
        EXPECT_EQ(b->vx, 0.25);
        EXPECT_EQ(b->vy, 0.025);
        EXPECT_EQ(b->next_side, SIDE_RIGHT);
        EXPECT_EQ(b->in_play, YES);
        EXPECT_EQ(nb_current_balls, 1);
        EXPECT_EQ(game_time, 0);
        EXPECT_EQ(current_score, 0);
        EXPECT_EQ(game_state, GS_MATCH);
    }

    static bool file_exists(const char *path)
    {
        FILE *f = std::fopen(path, "rb");
        if (f)
            std::fclose(f);
        return f != nullptr;
    }

    Level *saved_level_;
    Level level_ = {};
    ScoreEntry table_[NB_HIGH_SCORES] = {};
};

TEST_F(MatchPointTest, MatchPointNewHighScoreIsEnteredAndSaved)
{
    start_with_ball_leaving(GT_HUMAN_VS_COMPUTER, 5);
    end_the_point();

    EXPECT_EQ(game_info.rally_score, 5);
    EXPECT_EQ(game_info.high_score_place, 0);
    EXPECT_EQ(game_info.point_winner, SIDE_LEFT);
    EXPECT_EQ(table_[0].score, 5u);
    // With Enter pressed at once, the new row keeps the name "Your name?", and the name pointer is
    // cleared afterwards.
    EXPECT_STREQ(table_[0].name, "Your name?");
    EXPECT_EQ(table_[1].score, 0u);
    EXPECT_EQ(name, nullptr);
    expect_served();

    // The score file is read back with score_file_password() and the password is cleared straight
    // after. The datafile load below checks that nothing stays set.
    packfile_password(score_file_password());
    int nb = NB_HIGH_SCORES;
    ScoreEntry *saved = load_scores(SCORE_FILE, &nb);
    packfile_password(nullptr);
    ASSERT_NE(saved, nullptr);
    // nb goes in as the table size and comes back as the number of rows loaded.
    EXPECT_EQ(nb, NB_HIGH_SCORES);
    EXPECT_EQ(saved[0].score, 5u);
    EXPECT_STREQ(saved[0].name, "Your name?");
    EXPECT_STREQ(saved[9].name, "Default");
    std::free(saved);

    // The password is cleared again: ordinary datafiles still load.
    DATAFILE *data = load_datafile("data/sfx.dat");
    EXPECT_NE(data, nullptr);
    if (data)
        unload_datafile(data);
}

TEST_F(MatchPointTest, MatchPointWithoutAPlaceSavesNothing)
{
    // high_score_place is preset to 7. Game types with no table must leave it at 7, while Human vs
    // Computer must set it to -1 when no place is won. A rally of 100 against a full table of 100s
    // gets no place, so a tie does not enter.
    const int untouched = 7;
    struct Case {
        const char *what;
        int type;
        int rally;
        bool full_table;
        bool no_table;
        int want_place;
    } cases[] = {
        {"Human vs Computer below the last row", GT_HUMAN_VS_COMPUTER, 5, true, false, -1},
        {"Human vs Computer equal to the last row", GT_HUMAN_VS_COMPUTER, 100, true, false, -1},
        {"Human vs Computer with a rally of 0", GT_HUMAN_VS_COMPUTER, 0, false, false, -1},
        {"Human vs Computer on a level without a table", GT_HUMAN_VS_COMPUTER, 5, false, true, -1},
        {"Human vs Human", GT_HUMAN_VS_HUMAN, 5, false, false, untouched},
        {"Computer vs Computer", GT_COMPUTER_VS_COMPUTER, 5, false, false, untouched},
        {"Two Humans vs Computer", GT_TWO_HUMANS_VS_COMPUTER, 5, false, false, untouched},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (ScoreEntry &e : table_)
            e.score = c.full_table ? 100 : 0;
        level_.scores = c.no_table ? nullptr : table_;
        game_info.high_score_place = untouched;

        start_with_ball_leaving(c.type, c.rally);
        update_game_logic();

        EXPECT_EQ(game_info.rally_score, c.rally);
        EXPECT_EQ(game_info.high_score_place, c.want_place);
        EXPECT_EQ(table_[0].score, c.full_table ? 100u : 0u);
        // No case may write the score file.
        EXPECT_FALSE(file_exists(SCORE_FILE));
        expect_served();
    }
}

// --- the match loop ------------------------------------------------------------------

class MatchLoopTest : public ::testing::Test {
protected:
    // The log is drained first, so each test reads only the lines it causes.
    void SetUp() override { take_log(); }
    void TearDown() override
    {
        end_match();
        release_all_keys();
        close_state = 0;
        game_time = 0;
        current_sec_counter = 0;
        game_state = GS_NOTHING;
    }
};

TEST_F(MatchLoopTest, MatchLoopLeavesBeforeAnyStepAndLogsTallies)
{
    struct Case {
        int type;
        bool by_close_button;
        const char *log;
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, false, " Left scored : 3\nRight scored : 4\n"},
        {GT_COMPUTER_VS_COMPUTER, true, " Left scored : 3\nRight scored : 4\n"},
        {GT_HUMAN_VS_COMPUTER, false, ""},
        {GT_TWO_HUMANS_VS_COMPUTER, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        start_match(c.type);
        // Whatever start_match logged is drained, so only the loop's own tally lines are compared.
        take_log();
        game_state = GS_MATCH;
        game_info.left_scored = 3;
        game_info.right_scored = 4;
        if (c.by_close_button)
            close_state = YES;
        else
            key[KEY_ESC] = 1;
        game_time = 9;

        // Whether the match is left by Escape or by the close button, play_the_game returns 3.
        // Only Human vs Human and Computer vs Computer log the tallies.
        EXPECT_EQ(play_the_game(), 3);
        EXPECT_EQ(game_time, 0) << "pending ticks are dropped, not run";
        EXPECT_EQ(ball[0]->x, 60.0);
        EXPECT_EQ(take_log(), c.log);
        key[KEY_ESC] = 0;
        close_state = 0;
    }
}

TEST_F(MatchLoopTest, MatchLoopRunsEveryTickAndCountsFrames)
{
    start_match(GT_HUMAN_VS_HUMAN);
    game_state = GS_MATCH;
    current_sec_counter = 5; // the first frame of a match takes over the count so far
    current_fps = 42;
    fps = 0;

    LoopDriver driver;
    bool all_taken = false;
    // The callback acts only once the loop has been entered. It posts 300 ticks and waits until
    // the loop drains game_time to 0. It then holds Escape and waits for the return.
    driver.run(play_the_game, [&] {
        if (!driver.entered())
            return;
        game_time = 300; // more than one frame's worth
        while (game_time > 0)
            std::this_thread::yield();
        all_taken = true;
        key[KEY_ESC] = 1;
        driver.wait_for_return();
    });

    EXPECT_FALSE(driver.forced);
    EXPECT_TRUE(all_taken);
    // At 0.25 per tick, 300 ticks move the ball 75, from x 60 to 135, so each pending tick ran
    // exactly once.
    EXPECT_EQ(ball[0]->x, 60.0 + 300 * 0.25) << "every pending tick ran";
    // fps ends as 42, the current_fps value, which shows the first frame took over the count so
    // far.
    EXPECT_EQ(fps, 42);
}

// --- the menu loop --------------------------------------------------------------------

class MenuLoopTest : public ::testing::Test {
protected:
    // The selected entry is saved because these tests move it.
    void SetUp() override { saved_selected_ = main_menu->selected; }
    void TearDown() override
    {
        main_menu->selected = saved_selected_;
        release_all_keys();
        close_state = 0;
        game_time = 0;
        game_state = GS_NOTHING;
    }
    int saved_selected_ = 0;
};

TEST_F(MenuLoopTest, MenuLoopClosedWindowLeavesAtOnce)
{
    main_menu->selected = 2;
    close_state = YES;
    key[KEY_DOWN] = 1;
    game_time = 10;
    // With the window closed, Down held and 10 ticks pending, the loop returns -1 at once. The
    // selection stays at 2 and key_pressed is still set.
    EXPECT_EQ(play_the_menu(main_menu, GS_MAIN_MENU), -1);
    EXPECT_EQ(game_state, GS_MAIN_MENU);
    EXPECT_EQ(main_menu->selected, 2) << "no tick ran";
    EXPECT_EQ(key_pressed, YES);
}

TEST_F(MenuLoopTest, MenuLoopEscapeHeldAtEntryNeedsAFreshPress)
{
    key[KEY_ESC] = 1;
    LoopDriver driver;
    std::vector<bool> taken;
    // Escape held from before entry keeps the loop running for two ticks. Only a fresh press after
    // it is released makes the loop return -1.
    int r = driver.run([] { return play_the_menu(main_menu, GS_MAIN_MENU); },
                       [&] {
                           if (!driver.entered())
                               return;
                           taken.push_back(driver.tick());
                           taken.push_back(driver.tick());
                           key[KEY_ESC] = 0;
                           taken.push_back(driver.tick());
                           key[KEY_ESC] = 1;
                           driver.wait_for_return();
                       });
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(driver.forced);
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true})) << "Escape held over does not leave";
}

TEST_F(MenuLoopTest, MenuLoopEnterChoosesOnlyAfterTheLatchIsFree)
{
    main_menu->selected = 2;
    key[KEY_ENTER] = 1;
    LoopDriver driver;
    std::vector<bool> taken;
    // Enter held over from entry is ignored, and releasing it frees the latch. Up and Enter
    // pressed together move the selection from 2 to 1 but latch, so Enter does not choose. After
    // both are released, a fresh Enter returns 1 and the fifth tick reports false.
    int r = driver.run([] { return play_the_menu(main_menu, GS_MAIN_MENU); },
                       [&] {
                           if (!driver.entered())
                               return;
                           taken.push_back(driver.tick()); // Enter held over: no choice
                           key[KEY_ENTER] = 0;
                           taken.push_back(driver.tick()); // the latch comes free
                           key[KEY_UP] = 1;
                           key[KEY_ENTER] = 1;
                           taken.push_back(driver.tick()); // Up acts and latches first
                           key[KEY_UP] = 0;
                           key[KEY_ENTER] = 0;
                           taken.push_back(driver.tick());
                           key[KEY_ENTER] = 1;
                           taken.push_back(driver.tick()); // chosen: the loop returns
                       });
    EXPECT_FALSE(driver.forced);
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(main_menu->selected, 1);
    EXPECT_EQ(game_state, GS_MAIN_MENU);
}

} // namespace
