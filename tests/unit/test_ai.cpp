// test_ai.cpp: the computer player's choice of ball, prediction, waiting point and steering.
#include "ai.h"
#include "kavix.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A Computer vs Computer match; most cases play the right-hand computer (player 1).
class AiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_match(GT_COMPUTER_VS_COMPUTER);
        p_ = player[1];
        r_ = p_->racket;
        b_ = ball[0];
        rh4_ = r_->body->h / 4;
    }
    void TearDown() override { end_match(); }

    // Puts the ball `gap` pixels along x from the face of p's racket, moving towards it.
    void ball_coming(Player *p, double gap, double speed, double y, double vy)
    {
        const Racket *r = p->racket;
        int rw2 = r->body->w / 2;
        int bw2 = b_->sprite->w / 2;
        bool right = p->side == SIDE_RIGHT;
        b_->x = right ? r->x - rw2 - bw2 - gap : r->x + rw2 + bw2 + gap;
        b_->vx = right ? speed : -speed;
        b_->y = y;
        b_->vy = vy;
        b_->in_play = YES;
    }

    // A seed whose first rand() has the given parity (even: the waiting point goes below).
    static unsigned seed_with_first_draw(bool even)
    {
        for (unsigned seed = 1;; seed++) {
            std::srand(seed);
            if ((std::rand() % 2 == 0) == even)
                return seed;
        }
    }

    Player *p_ = nullptr;
    Racket *r_ = nullptr;
    Ball *b_ = nullptr;
    int rh4_ = 0;
};

// --- prediction ------------------------------------------------------------------

TEST_F(AiTest, AiPredictionFoldsThePathAtTheWalls)
{
    // 100 pixels at 1 pixel per tick: the ball arrives in 100 ticks, so p = y + 100 vy.
    struct Case {
        bool left_player;
        double y, vy;
        int want;
    } cases[] = {
        {false, 300, 2.0, 460},   // p = 500 moving down
        {false, 20, -0.5, 30},    // p = -30 moving up
        {false, 100, -6.0, 460},  // p = -500 moving up
        {false, 200, 8.0, 40},    // p = 1000 moving down
        {false, 380, 1.0, 480},   // p = H moving down: folded onto the wall itself
        {false, 100, -1.0, 0},    // p = 0 moving up: not folded
        {false, 300, -1.0, 200},
        {false, 123.7, 0.0, 123}, // a level ball at its own height, truncated
        {true, 300, 2.0, 460},    // the same gap on the left side
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " vy " << c.vy << " left " << c.left_player);
        Player *p = c.left_player ? player[0] : player[1];
        ball_coming(p, 100, 1.0, c.y, c.vy);
        EXPECT_EQ(define_pos_y_ball(b_, p), c.want);
    }
}

TEST_F(AiTest, AiPredictionOfAHugeVerticalSpeedStaysInTheField)
{
    for (double vy : {1e300, -1e300, 3e9, -3e9}) {
        ball_coming(p_, 100, 0.25, 240, vy);
        int y = define_pos_y_ball(b_, p_);
        EXPECT_GE(y, 0) << vy;
        EXPECT_LE(y, SCREEN_H) << vy;
    }
}

TEST_F(AiTest, AiNearestBallIsTheOneComingClosestToTheEdge)
{
    Ball balls[6] = {};
    struct Placement {
        double x, vx;
        int in_play;
    } placements[6] = {
        {300, 0.3, YES}, {500, 0.2, YES}, {600, 0.3, NO}, {500, 0.1, YES}, {100, -0.2, YES},
        {50, 0.0, YES},
    };
    Ball *list[6];
    for (int i = 0; i < 6; i++) {
        balls[i] = *ball[0];
        balls[i].x = placements[i].x;
        balls[i].vx = placements[i].vx;
        balls[i].in_play = placements[i].in_play;
        list[i] = &balls[i];
    }
    Ball **saved = ball;
    int saved_nb = nb_max_balls;
    ball = list;
    nb_max_balls = 6;

    EXPECT_EQ(define_nearest_ball(player[1]), &balls[1]) << "largest x, the earlier of a tie";
    EXPECT_EQ(define_nearest_ball(player[0]), &balls[4]);
    balls[4].vx = 0;
    EXPECT_EQ(define_nearest_ball(player[0]), nullptr) << "a ball with vx 0 never comes";

    ball = saved;
    nb_max_balls = saved_nb;
}

// --- timing -----------------------------------------------------------------------

TEST_F(AiTest, AiTimeToMoveAndReachability)
{
    struct Case {
        const char *what;
        double racket_y, arrival;
        int y;
        int move, join;
    } cases[] = {
        // 48 pixels take exactly 100 ticks at 0.48; 4 ticks per pixel, plus 15 percent.
        {"exactly as long as the ball", 288, 100, 240, YES, NO},
        {"a little more time than needed", 288, 100.5, 240, NO, NO},
        {"plenty of time", 240.4, 461.2, 140, NO, YES},  // n = 401 (401.6 truncated): 461.15
        {"just too little time", 240.4, 461.1, 140, NO, NO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        r_->y = c.racket_y;
        ball_coming(p_, c.arrival, 1.0, 240, 0);
        EXPECT_EQ(time_to_move(p_, b_, c.y), c.move);
        EXPECT_EQ(is_able_to_join_point(p_, b_, c.y), c.join);
    }
}

// --- the per-tick step ----------------------------------------------------------------

TEST_F(AiTest, AiDriftsBackToTheMiddleBandWithNoBallComing)
{
    struct Case {
        double y;
        double want_vy;
        int want_held;
    } cases[] = {
        {271, -0.01, YES}, {270, 0, NO}, {240, 0, NO}, {210, 0, NO}, {209, 0.01, YES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.y);
        ball_coming(player[0], 200, 0.3, 240, 0); // going away from the right-hand player
        r_->y = c.y;
        r_->vy = 0;
        r_->target_set = YES;
        gere_input_ai(p_);
        EXPECT_DOUBLE_EQ(r_->vy, c.want_vy);
        EXPECT_EQ(r_->held, c.want_held);
        EXPECT_EQ(r_->target_set, NO);
    }
}

TEST_F(AiTest, AiWaitingPointOnEitherSideOfTheImpact)
{
    // At |vx| 0.75 the waiting point lies 25 to 124 pixels from the impact point.
    for (bool below : {true, false}) {
        SCOPED_TRACE(below ? "below" : "above");
        unsigned seed = seed_with_first_draw(below);
        std::srand(seed);
        std::rand();
        int j = std::rand() % 100;
        double want = below ? 240 + 25 + j : 240 - 25 - j;

        std::srand(seed);
        ball_coming(p_, 600, 0.75, 240, 0);
        r_->y = 240;
        r_->vy = 0;
        r_->target_set = NO;
        gere_input_ai(p_);
        EXPECT_EQ(r_->target_set, YES);
        EXPECT_DOUBLE_EQ(r_->target_y, want);
        EXPECT_DOUBLE_EQ(r_->vy, below ? 0.01 : -0.01);

        // Kept while the ball keeps coming: no new draw.
        gere_input_ai(p_);
        EXPECT_DOUBLE_EQ(r_->target_y, want);
    }
}

TEST_F(AiTest, AiWaitingPointOutsideTheFieldIsReplacedOnce)
{
    const int rh2 = r_->body->h / 2;
    struct Case {
        const char *what;
        bool first_below;
        double impact, speed;
    } cases[] = {
        {"above the top: replaced below", false, 20, 0.75},
        {"below the bottom: replaced above", true, 460, 0.75},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned seed = seed_with_first_draw(c.first_below);
        std::srand(seed);
        std::rand();
        std::rand();
        int j2 = std::rand() % 100;
        double d = 175 - 200 * c.speed;
        double want = c.first_below ? c.impact - d - j2 : c.impact + d + j2;

        std::srand(seed);
        ball_coming(p_, 800, c.speed, c.impact, 0);
        r_->y = 240;
        r_->target_set = NO;
        gere_input_ai(p_);
        EXPECT_EQ(r_->target_set, YES);
        EXPECT_DOUBLE_EQ(r_->target_y, want);
    }

    // At |vx| 2 the offset is negative, so the formula for a point below gives one above the
    // impact; when the second choice sticks out too, it stands anyway.
    for (unsigned seed = 1;; seed++) {
        std::srand(seed);
        bool below = std::rand() % 2 == 0;
        int j = std::rand() % 100;
        int j2 = std::rand() % 100;
        double first = 240 - 225 + j;
        double second = 240 - 225 + j2;
        if (!below || first - rh2 >= 0 || second - rh2 >= 0)
            continue;
        std::srand(seed);
        ball_coming(p_, 4000, 2.0, 240, 0);
        r_->target_set = NO;
        gere_input_ai(p_);
        EXPECT_EQ(r_->target_set, YES);
        EXPECT_DOUBLE_EQ(r_->target_y, second) << "seed " << seed;
        break;
    }
}

TEST_F(AiTest, AiUnreachableWaitingPointFallsBackToTheImpact)
{
    // 100 ticks left; any waiting point 25 pixels away or more needs at least 115.
    ball_coming(p_, 75, 0.75, 240, 0);
    r_->y = 240;
    r_->vy = 0;
    r_->target_set = NO;
    for (int tick = 0; tick < 2; tick++) {
        gere_input_ai(p_);
        EXPECT_EQ(r_->target_set, NO);
        EXPECT_EQ(r_->target_y, 240.0);
        EXPECT_EQ(r_->vy, 0.0);
        EXPECT_EQ(r_->held, NO);
    }
}

TEST_F(AiTest, AiTargetAlternatesBesideTheImpactWhenItIsTimeToLeave)
{
    // The ball touches the face: no time left at all.
    ball_coming(p_, 0, 0.5, 300, 0);
    r_->y = 300;
    r_->vy = 0;
    r_->target_set = YES;
    r_->target_y = 100;
    const double want[] = {300.0 + rh4_, 300.0 - rh4_, 300.0 + rh4_, 300.0 - rh4_};
    for (double w : want) {
        gere_input_ai(p_);
        EXPECT_EQ(r_->target_y, w);
        EXPECT_EQ(r_->vy, 0.0) << "the racket on the impact point is not pushed";
        EXPECT_EQ(r_->held, NO);
    }
}

TEST_F(AiTest, AiKeepsItsTargetUntilItIsTimeToLeave)
{
    ball_coming(p_, 400, 0.25, 300, 0); // 1600 ticks away; 60 pixels take 125
    r_->y = 240;
    r_->vy = 0;
    r_->target_set = YES;
    r_->target_y = 100;
    gere_input_ai(p_);
    EXPECT_EQ(r_->target_y, 100.0);
    EXPECT_DOUBLE_EQ(r_->vy, -0.01);
    EXPECT_EQ(r_->held, YES);
}

TEST_F(AiTest, AiClampsTheSpeedOnEveryPath)
{
    struct Case {
        const char *what;
        bool ball_coming;
        double gap, racket_y, vy, want;
    } cases[] = {
        {"drifting up", false, 100, 400, -0.7, -0.5},
        {"inside the middle band", false, 100, 240, 3.0, 0.5},
        {"steering down to the waiting point", true, 400, 240, 0.495, 0.5},
        {"in the dead zone beside the impact", true, 0, 240, -0.9, -0.5},
        {"within the limits", true, 0, 240, 0.2, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ball_coming(c.ball_coming ? p_ : player[0], c.gap, 0.25, 240, 0);
        r_->y = c.racket_y;
        r_->vy = c.vy;
        r_->target_set = YES;
        r_->target_y = 400;
        gere_input_ai(p_);
        EXPECT_EQ(r_->vy, c.want);
    }
}

} // namespace
