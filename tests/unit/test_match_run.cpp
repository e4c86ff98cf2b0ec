// test_match_run.cpp: whole Computer vs Computer matches run headless, tick by tick.
#include "gamelogic.h"
#include "input.h"
#include "kavix.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class MatchRunTest : public ::testing::Test {
protected:
    MatchRunTest() : saved_level_(game.level) {}
    void TearDown() override
    {
        end_match();
        game.level = saved_level_;
        game_state = GS_NOTHING;
        current_score = 0;
        game_time = 0;
    }

    void start(Level *level, unsigned seed)
    {
        game.level = level;
        std::srand(seed);
        start_match(GT_COMPUTER_VS_COMPUTER);
        game_state = GS_MATCH;
        current_score = 0;
    }

    static void step()
    {
        gere_input();
        update_game_logic();
    }

    Level *saved_level_;
};

bool finite(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The first broken invariant of the world records, or "" when all hold.
std::string broken_invariant()
{
    const Ball *b = ball[0];
    if (!finite(b->x, b->y, b->vx, b->vy))
        return "ball position or velocity not finite";
    if ((b->in_play != YES && b->in_play != NO) || (b->next_side != SIDE_LEFT && b->next_side != SIDE_RIGHT))
        return "ball flags out of range";
    if (nb_current_balls != 1)
        return "the point was not closed on its tick";
    for (int i = 0; i < nb_max_players; i++) {
        const Racket *r = player[i]->racket;
        double top = r->body->h / 2 + r->top_end->h;
        double bottom = SCREEN_H - r->body->h / 2 - r->bottom_end->h;
        if (!finite(r->x, r->y, r->vx, r->vy) || r->y < top || r->y > bottom)
            return "racket " + std::to_string(i) + " outside its band";
        if (std::fabs(r->vy) > 0.5)
            return "racket " + std::to_string(i) + " faster than 0.5";
    }
    for (int i = 0; i < NB_SPARKS; i++) {
        const Spark &s = spark[i];
        if (s.alive == SPARK_FREE)
            continue;
        if (s.alive != SPARK_ALIVE)
            return "spark " + std::to_string(i) + " neither free nor alive";
        if (!finite(s.x, s.y, s.vx, s.vy) || s.x < 0 || s.x >= SCREEN_W || s.y < 0 || s.y >= SCREEN_H)
            return "live spark " + std::to_string(i) + " off the screen";
    }
    if (!std::isfinite(stars.speed))
        return "star speed not finite";
    return "";
}

TEST_F(MatchRunTest, MatchRunComputerVsComputerKeepsEveryInvariant)
{
    // Within the speed limits of Regular and Hard the two computers hardly ever miss; without
    // limits the ball ends up too fast for them.
    struct Case {
        Level *level;
        bool points;
    } cases[] = {{&l_classic, false}, {&l_hard, false}, {&l_unlimited, true}};
    const int ticks = 100000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level->name);
        start(c.level, 7);
        int returns = 0; // by the right-hand computer: only a hit turns the ball back leftwards
        for (int tick = 0; tick < ticks; tick++) {
            bool rightwards = ball[0]->vx > 0;
            step();
            returns += rightwards && ball[0]->vx < 0;
            std::string broken = broken_invariant();
            ASSERT_EQ(broken, "") << "tick " << tick;
        }
        EXPECT_GT(returns, 30) << "the computers return the ball";
        if (c.points) {
            EXPECT_GT(game_info.left_scored + game_info.right_scored, 0) << "points are scored";
        }
    }
}

// A fixed seed gives a fixed match. The expected end state below was recorded from this code
// with the game data of this repository; any change to the physics, the computer player, the
// match set-up or the sprites' sizes shows here. Re-record it only for an intended change.
std::string end_state()
{
    const Ball *b = ball[0];
    const Racket *l = player[0]->racket;
    const Racket *r = player[1]->racket;
    int sparks = 0;
    for (int i = 0; i < NB_SPARKS; i++)
        sparks += spark[i].alive == SPARK_ALIVE;
    char text[512];
    std::snprintf(text, sizeof text,
                  "ball %.17g %.17g %.17g %.17g next %d\n"
                  "left %.17g %.17g right %.17g %.17g\n"
                  "points %d-%d rally %d sparks %d stars %.17g next rand %d\n",
                  b->x, b->y, b->vx, b->vy, b->next_side, l->y, l->vy, r->y, r->vy,
                  game_info.left_scored, game_info.right_scored, current_score.load(), sparks,
                  stars.speed, std::rand());
    return text;
}

TEST_F(MatchRunTest, MatchRunSeededMatchEndsInTheRecordedState)
{
    start(&l_unlimited, 20240607); // fast enough for points, serves and end hits
    for (int tick = 0; tick < 150000; tick++)
        step();
    const char *expected =
        "ball 111.75542771029554 283.3659999999914 0.58445533409898953 -0.070999999999999508 next 1\n"
        "left 237.53000000000031 -0.34799999999999986 right 325.71600000000063 0.48199999999999998\n"
        "points 2-0 rally 48 sparks 21 stars 0.0029437605097764044 next rand 965908272\n";
    EXPECT_EQ(end_state(), expected);
}

} // namespace
