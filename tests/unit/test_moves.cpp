// test_moves.cpp: ball, racket, spark and star motion and the ball-racket collisions.
#include "kavix.h"
#include "moves.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Tolerance for results that should equal the expected value up to rounding; it also widens the
// spark speed bounds and the sign checks so that a value that rounds to zero still passes.
constexpr double EXACT = 1e-12;

// A Computer vs Computer match (player 0 left, player 1 right) on a level chosen per test.
class MovesTest : public ::testing::Test {
protected:
    // The level pointer is saved before SetUp replaces it, so TearDown can put it back and later
    // tests see the level they started with.
    MovesTest() : saved_level_(game.level) {}
    void SetUp() override
    {
        // A zero-filled Level sets no speed limit (the all-zero speed case keeps 5 and -7
        // unchanged), so moves in these tests are never clamped unless a test installs a level.
        game.level = &no_limits_;
        fresh_match();
    }
    void TearDown() override
    {
        // The match is ended first, then the level and the score are restored, so no global state
        // carries over into the next test.
        end_match();
        game.level = saved_level_;
        current_score = 0;
    }

    // A new match for the next case of a table.
    void fresh_match()
    {
        // The match is restarted so rackets, balls, sparks and score are reset for each case. The
        // half sizes use integer division, so an odd sprite dimension rounds down.
        start_match(GT_COMPUTER_VS_COMPUTER);
        current_score = 0;
        b_ = ball[0];
        hw_ = b_->sprite->w / 2;
        hh_ = b_->sprite->h / 2;
    }

    Racket *left() { return player[0]->racket; }
    Racket *right() { return player[1]->racket; }

    int alive_sparks() const
    {
        // Counts every slot of the fixed spark table whose alive flag is SPARK_ALIVE.
        int n = 0;
        for (int i = 0; i < NB_SPARKS; i++)
            n += spark[i].alive == SPARK_ALIVE;
        return n;
    }

    // Puts the ball where one move with (vx, vy) brings it to (x, y).
    void aim_ball(double x, double y, double vx, double vy)
    {
        // move_ball adds the velocity once, so starting at (x - vx, y - vy) lands the ball on (x,
        // y). For example, aim_ball(320, 10, 0.2, -0.5) starts it at (319.8, 10.5).
        b_->x = x - vx;
        b_->y = y - vy;
        b_->vx = vx;
        b_->vy = vy;
    }

    Level no_limits_ = {};
    Level *saved_level_;
    Ball *b_ = nullptr;
    int hw_ = 0;
    int hh_ = 0;
};

// --- walls and edges ---------------------------------------------------------

struct WallCase {
    const char *what;
    double edge_gap;   // moved position of the ball's edge relative to the wall (outward positive)
    bool top;
    double vy;
    bool bounces;
};

TEST_F(MovesTest, MovesBallWallBounceBoundaries)
{
    const WallCase cases[] = {
        {"top edge exactly on 0, moving up", 0.0, true, -0.5, false},
        {"top edge past 0, moving up", 0.25, true, -0.5, true},
        {"top edge past 0, moving away", 0.25, true, 0.5, false},
        {"bottom edge exactly on H, moving down", 0.0, false, 0.5, true},
        {"bottom edge short of H, moving down", -0.25, false, 0.5, false},
        {"bottom edge past H, moving away", 0.25, false, -0.5, false},
    };
    for (const WallCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_match();
        // The top edge is at y - hh_ and the bottom edge at y + hh_, so these formulas put the
        // moved edge edge_gap beyond the wall. The cases show an asymmetry: the top wall bounces
        // only when the edge is strictly past 0, while the bottom wall already bounces when the
        // edge is exactly on SCREEN_H.
        double y = c.top ? hh_ - c.edge_gap : SCREEN_H - hh_ + c.edge_gap;
        aim_ball(320, y, 0.2, c.vy);
        move_ball(b_);
        EXPECT_DOUBLE_EQ(b_->y, y) << "the position is never corrected";
        // A bounce only negates vy, adds 1 to the rally score and throws 8 to 15 sparks. A ball
        // already moving away from the wall is left alone.
        EXPECT_EQ(b_->vy, c.bounces ? -c.vy : c.vy);
        EXPECT_EQ(current_score, c.bounces ? 1 : 0);
        if (c.bounces) {
            EXPECT_GE(alive_sparks(), 8);
            EXPECT_LE(alive_sparks(), 15);
        } else {
            EXPECT_EQ(alive_sparks(), 0);
        }
    }
}

struct ExitCase {
    const char *what;
    double x;          // moved position of the ball's centre, from its half width
    double vx;
    int winner;        // 0: still in play
};

TEST_F(MovesTest, MovesBallLeavesTheFieldOnlyWhollyAndOutward)
{
    const double w = SCREEN_W;
    const double hw = hw_;
    // Each case traces an exit rule. On the right, the ball is out once its left edge x - hw
    // reaches SCREEN_W. On the left, x = -hw leaves its right edge on 0, which still counts as in
    // play, so the ball is out only when x + hw < 0. In both cases the ball must be moving
    // outward.
    const ExitCase cases[] = {
        {"partly past the right edge", w + hw - 0.25, 0.5, 0},
        {"wholly past the right edge", w + hw, 0.5, SIDE_LEFT},
        {"past the right edge but coming back", w + hw + 5, -0.5, 0},
        {"touching the left edge from outside", -hw, -0.5, 0},
        {"wholly past the left edge", -hw - 0.25, -0.5, SIDE_RIGHT},
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_match();
        // A non-zero rally score lets the test see the score credited to the winning side's player
        // while the other player stays at 0.
        current_score = 7;
        aim_ball(c.x, 40, c.vx, 0);
        move_ball(b_);
        bool out = c.winner != 0;
        EXPECT_EQ(b_->in_play, out ? NO : YES);
        EXPECT_EQ(nb_current_balls, out ? 0 : 1);
        EXPECT_EQ(game_info.point_winner, c.winner);
        EXPECT_EQ(game_info.left_scored, c.winner == SIDE_LEFT ? 1 : 0);
        EXPECT_EQ(game_info.right_scored, c.winner == SIDE_RIGHT ? 1 : 0);
        EXPECT_EQ(player[0]->score, c.winner == SIDE_LEFT ? 7 : 0);
        EXPECT_EQ(player[1]->score, c.winner == SIDE_RIGHT ? 7 : 0);
    }
}

struct ScoringCase {
    int type;
    bool out_on_right;
    std::vector<int> scores; // every player's score afterwards, for a rally of 9
};

TEST_F(MovesTest, MovesBallPointGoesToEveryPlayerOfTheWinningSide)
{
    const ScoringCase cases[] = {
        {GT_HUMAN_VS_COMPUTER, true, {9, 0}},
        {GT_HUMAN_VS_COMPUTER, false, {0, 9}},
        {GT_TWO_HUMANS_VS_COMPUTER, true, {9, 9, 0}},
        {GT_TWO_HUMANS_VS_COMPUTER, false, {0, 0, 9}},
    };
    for (const ScoringCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.out_on_right ? " right" : " left"));
        // The game type differs per case, so fresh_match, which always starts Computer vs
        // Computer, cannot be used here.
        start_match(c.type);
        Ball *b = ball[0];
        current_score = 9;
        int hw = b->sprite->w / 2;
        b->vx = c.out_on_right ? 0.5 : -0.5;
        b->vy = 0;
        b->y = 40;
        // After the move, x is SCREEN_W + hw + 0.5 on the right or -hw - 1.5 on the left, wholly
        // off the field and moving outward. Going out on the right gives the point to SIDE_LEFT.
        b->x = c.out_on_right ? SCREEN_W + hw : -hw - 1;
        move_ball(b);
        // The size check comes first, so the loop below never indexes past the expected scores.
        ASSERT_EQ(nb_max_players, static_cast<int>(c.scores.size()));
        for (int i = 0; i < nb_max_players; i++)
            EXPECT_EQ(player[i]->score, c.scores[i]) << "player " << i;
        EXPECT_EQ(game_info.point_winner, c.out_on_right ? SIDE_LEFT : SIDE_RIGHT);
    }
}

// --- racket hits and the side whose turn it is -----------------------------------

// Puts the ball's box over the middle of the racket's face (clear of both ends), still.
void put_on_face(Ball *b, const Racket *r, double vx)
{
    // A ball's centre on the racket's centre overlaps the face and stays clear of both ends, which
    // lie half_height above and below.
    b->x = r->x;
    b->y = r->y;
    b->vx = vx;
    b->vy = 0;
}

TEST_F(MovesTest, MovesBallTestsOnlyTheSideWhoseTurnItIs)
{
    struct Case {
        int next_side;
        bool left_racket;
        bool hit;
    } cases[] = {
        {SIDE_RIGHT, true, false}, // right after a serve the left racket is passed through
        {SIDE_RIGHT, false, true},
        {SIDE_LEFT, true, true},
        {SIDE_LEFT, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "next_side " << c.next_side << " left " << c.left_racket);
        fresh_match();
        Racket *r = c.left_racket ? left() : right();
        // A vx of 0 keeps the ball on the face during the move, so only next_side decides whether
        // there is a hit.
        put_on_face(b_, r, 0.0);
        b_->next_side = c.next_side;
        move_ball(b_);
        // A hit hands the turn to the other side: the expectation negates next_side, so SIDE_LEFT
        // and SIDE_RIGHT are negatives of each other. A hit also adds 1 to the score.
        EXPECT_EQ(b_->next_side, c.hit ? -c.next_side : c.next_side);
        EXPECT_EQ(current_score, c.hit ? 1 : 0);
    }
}

TEST_F(MovesTest, MovesBallDoesNotHitTheSameRacketTwice)
{
    put_on_face(b_, right(), 0.3);
    // The ball starts 0.3 short, so one move with vx 0.3 brings it to the face centre.
    b_->x -= 0.3;
    b_->next_side = SIDE_RIGHT;
    move_ball(b_);
    // The racket is still, so the face bounce is a pure mirror (0.3 becomes -0.3), and the turn
    // passes to the left.
    EXPECT_DOUBLE_EQ(b_->vx, -0.3);
    EXPECT_EQ(b_->next_side, SIDE_LEFT);

    // Still overlapping the face, but now only the left side may hit it.
    b_->vx = 0.3;
    // The ball moves back toward the right racket while still overlapping it, but the turn now
    // belongs to the left, so vx stays 0.3 and the score stays at 1.
    move_ball(b_);
    EXPECT_DOUBLE_EQ(b_->vx, 0.3);
    EXPECT_EQ(current_score, 1);
}

TEST_F(MovesTest, MovesBallEndHitScoresTwo)
{
    Racket *r = right();
    // ey is the y of the top end's centre. A ball 3 px left of and above it touches that end and
    // not the face.
    double ey = r->y - r->half_height;
    b_->x = r->x - 3;
    b_->y = ey - 3;
    b_->vx = 0;
    b_->vy = 0;
    b_->next_side = SIDE_RIGHT;
    move_ball(b_);
    // An end hit adds 2 instead of 1, passes the turn, and throws no sparks.
    EXPECT_EQ(current_score, 2);
    EXPECT_EQ(b_->next_side, SIDE_LEFT);
    EXPECT_EQ(alive_sparks(), 0) << "an end hit throws no sparks";
}

// --- speed limits ------------------------------------------------------------

TEST_F(MovesTest, MovesBallLimitSpeedCases)
{
    struct Case {
        double max_vx, max_vy, min_vx, min_vy;
        double vx, vy;
        double want_vx, want_vy;
    } cases[] = {
        {0.75, 0, 0, 0, 0.8, 0.3, 0.75, 0.3},
        {0.75, 0, 0, 0, -0.9, 0.3, -0.75, 0.3},
        {0, 0.75, 0, 0, 0.3, 0.8, 0.3, 0.75},
        {0, 0.75, 0, 0, 0.3, -0.8, 0.3, -0.75},
        {0, 0, 0.25, 0, 0.1, 0.3, 0.25, 0.3},
        {0, 0, 0.25, 0, -0.1, 0.3, -0.25, 0.3},
        {0, 0, 0.25, 0, 0.0, 0.3, 0.0, 0.3},
        {0, 0, 0, 0.2, 0.3, -0.05, 0.3, -0.2},
        {0, 0, 0, 0, 5.0, -7.0, 5.0, -7.0},
        {0.1, 0, 0.2, 0, 0.5, 0, 0.2, 0}, // maxima first, then minima
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "vx " << c.vx << " vy " << c.vy);
        // The local level is used only within this iteration; game.level is pointed back at
        // no_limits_ before the level goes out of scope.
        Level level = {};
        level.max_vx = c.max_vx;
        level.max_vy = c.max_vy;
        level.min_vx = c.min_vx;
        level.min_vy = c.min_vy;
        game.level = &level;
        b_->vx = c.vx;
        b_->vy = c.vy;
        limit_ball_speed(b_);
        // Exact equality holds because a clamped component is set to the limit itself.
        EXPECT_EQ(b_->vx, c.want_vx);
        EXPECT_EQ(b_->vy, c.want_vy);
        game.level = &no_limits_;
    }
}

// --- collisions ----------------------------------------------------------------

TEST_F(MovesTest, MovesCollisionDetectCollisionIsStrict)
{
    BITMAP *a = create_bitmap(10, 10);
    BITMAP *wide = create_bitmap(30, 4);
    struct Case {
        BITMAP *other;
        int ax, ay, bx, by;
        int want;
    } cases[] = {
        {a, 0, 0, 10, 0, NO},  {a, 0, 0, 0, 10, NO},  {a, 0, 0, -10, 0, NO},
        {a, 0, 0, 9, 9, YES},  {a, 5, 5, 0, 0, YES},  {a, 0, 0, 0, 0, YES},
        {wide, 0, 0, -29, 9, YES}, {wide, 0, 0, -30, 9, NO}, {wide, 0, 0, -20, -4, NO},
    };
    // The overlap test is strict. A 10x10 box at x 10 only touches one at 0 (NO), while an offset
    // of (9, 9) shares one pixel (YES). The 30-wide box at -29 covers column 0 (YES), at -30 it
    // ends exactly at 0 (NO), and at y -4 with height 4 it ends exactly at 0 (NO).
    for (const auto &c : cases)
        EXPECT_EQ(detect_collision(a, c.ax, c.ay, c.other, c.bx, c.by), c.want)
            << "(" << c.ax << "," << c.ay << ") against (" << c.bx << "," << c.by << ")";
    destroy_bitmap(a);
    destroy_bitmap(wide);
}

TEST_F(MovesTest, MovesCollisionEndsCountOnlyBeyondTheirCentre)
{
    Racket *r = right();
    double top = r->y - r->half_height;
    double bottom = r->y + r->half_height;
    // reach is the ball's half width plus the end's radius. The ball counts as touching an end
    // only when it is strictly closer than reach: along an axis, reach - 0.5 hits and reach
    // misses.
    double reach = hw_ + r->end_radius;
    struct Case {
        const char *what;
        double dx, y;
        int end;
        int want;
    } cases[] = {
        {"level with the top end's centre, close", reach - 0.5, top, END_TOP, YES},
        {"just below the top end's centre", 0.0, top + 0.5, END_TOP, NO},
        {"above the top end, out of reach", 0.0, top - reach, END_TOP, NO},
        {"above the top end, just in reach", 0.0, top - reach + 0.5, END_TOP, YES},
        {"level with the bottom end's centre", -(reach - 0.5), bottom, END_BOTTOM, YES},
        {"just above the bottom end's centre", 0.0, bottom - 0.5, END_BOTTOM, NO},
        {"an end that does not exist", 0.0, top, 0, NO},
    };
    for (const auto &c : cases) {
        // Positive dx puts the ball to the left of the right racket, on the field side.
        b_->x = r->x - c.dx;
        b_->y = c.y;
        // A ball half a pixel toward the face from an end's centre is not an end hit even when
        // close. End 0 names no end and never collides.
        EXPECT_EQ(detect_extrem_collision(b_, r, c.end), c.want) << c.what;
    }
}

TEST_F(MovesTest, MovesCollisionFaceBounceExamples)
{
    struct Case {
        const char *what;
        double vx, vy, racket_vy;
        double want_vx, want_vy;
    } cases[] = {
        {"still racket: a mirror", 0.3, 0.1, 0.0, -0.3, 0.1},
        {"both moving down", 0.3, 0.1, 0.2, -0.303, 0.3},
        {"racket up against a ball moving down", -0.3, 0.1, -0.2, 0.32, -0.1},
        {"ball still vertically", 0.3, 0.0, -0.2, -0.32, -0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A ball moving right meets the right racket and one moving left meets the left racket.
        Racket *r = c.vx > 0 ? right() : left();
        r->vy = c.racket_vy;
        b_->vx = c.vx;
        b_->vy = c.vy;
        gere_ball_racket_collision(b_, r);
        EXPECT_NEAR(b_->vx, c.want_vx, EXACT);
        EXPECT_NEAR(b_->vy, c.want_vy, EXACT);
    }
}

TEST_F(MovesTest, MovesCollisionFaceBounceAppliesTheLevelLimits)
{
    game.level = &l_classic;
    right()->vy = 0.5;
    // The grown vx and the summed vy (0.5 + 0.5) exceed the classic level's maxima, so both end on
    // the limits, with vx reversed.
    b_->vx = 0.745; // 1 percent faster after the hit
    b_->vy = 0.5;
    gere_ball_racket_collision(b_, right());
    EXPECT_EQ(b_->vx, -l_classic.max_vx);
    EXPECT_EQ(b_->vy, l_classic.max_vy);
}

TEST_F(MovesTest, MovesCollisionEndBounceExamples)
{
    Racket *r = right();
    r->x = 600;
    r->y = 300;
    // With half_height 40, the top end's centre is (600, 260) and the bottom end's centre is (600,
    // 340).
    r->half_height = 40; // top end centred on (600, 260)
    struct Case {
        const char *what;
        double x, y, vx, vy;
        int end;
        double want_vx, want_vy;
    } cases[] = {
        {"45 degrees above and left: leaves straight up", 590, 250, 0.3, 0, END_TOP, 0, -0.3},
        {"level with the centre: vx changes sign", 590, 260, 0.3, 0.05, END_TOP, -0.3, 0.05},
        {"straight above the centre: vy changes sign", 600, 250, 0.1, 0.3, END_TOP, 0.1, -0.3},
        {"straight below the bottom end", 600, 350, 0.1, -0.3, END_BOTTOM, 0.1, 0.3},
        {"centre on centre: turned back", 600, 260, 0.3, 0.1, END_TOP, -0.3, -0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        b_->x = c.x;
        b_->y = c.y;
        b_->vx = c.vx;
        b_->vy = c.vy;
        gere_ball_racket_extrem_collision(b_, r, c.end);
        EXPECT_NEAR(b_->vx, c.want_vx, 1e-9);
        EXPECT_NEAR(b_->vy, c.want_vy, 1e-9);
    }
}

TEST_F(MovesTest, MovesCollisionEndBounceAddsRacketSpeedThenLimits)
{
    game.level = &l_classic;
    Racket *r = right();
    r->x = 600;
    r->y = 300;
    r->half_height = 40;
    r->vy = 0.1;
    b_->x = 590;
    b_->y = 250;
    b_->vx = 0.3;
    b_->vy = 0;
    // The mirror gives (0, -0.3), the racket's 0.1 is added to vy to give -0.2, and then the
    // classic level's minimum lifts the zero vx. The order is reflect, add the racket speed, then
    // limit.
    gere_ball_racket_extrem_collision(b_, r, END_TOP);
    EXPECT_EQ(b_->vx, l_classic.min_vx) << "the minimum lifts the nearly vertical exit";
    EXPECT_NEAR(b_->vy, -0.2, 1e-12);

    double vx = b_->vx;
    // End 0 names no end, so the call leaves the velocity unchanged.
    gere_ball_racket_extrem_collision(b_, r, 0);
    EXPECT_EQ(b_->vx, vx) << "no such end: nothing happens";
}

// --- racket motion ---------------------------------------------------------------

TEST_F(MovesTest, MovesRacketEdgesAndFriction)
{
    Racket *r = left();
    // The racket's y is its body centre, so top and bottom are the centre positions at which an
    // end just touches the screen edge.
    const double top = r->body->h / 2 + r->top_end->h;
    const double bottom = SCREEN_H - r->body->h / 2 - r->bottom_end->h;
    struct Case {
        const char *what;
        double y, vy;
        int held;
        double want_y, want_vy;
    } cases[] = {
        {"pushed up against the top: put back and stopped", top, -0.01, YES, top, 0},
        {"landing exactly on the top: not clamped", top + 0.25, -0.25, YES, top, -0.25},
        {"landing exactly on the bottom: clamped", bottom - 0.25, 0.25, YES, bottom, 0},
        {"past the bottom", bottom - 0.25, 0.5, NO, bottom, 0},
        {"held: no friction", 240, 0.3, YES, 240.3, 0.3},
        {"friction never turns the racket round", 240, 0.001, NO, 240.001, 0},
        {"friction upwards", 240, -0.25, NO, 239.75, -0.248},
        {"still stays still", 240, 0, NO, 240, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        r->y = c.y;
        r->vy = c.vy;
        r->held = c.held;
        move_racket(r);
        EXPECT_NEAR(r->y, c.want_y, EXACT);
        EXPECT_NEAR(r->vy, c.want_vy, EXACT);
    }
}

TEST_F(MovesTest, MovesRacketCoastsToAStopIn250Ticks)
{
    Racket *r = left();
    r->y = 100;
    r->vy = 0.5;
    r->held = NO;
    // At 0.002 per tick, 0.5 takes 250 ticks to reach 0. After 249 ticks, 0.002 remains; the 250th
    // tick stops the racket, and a stopped racket no longer moves.
    for (int tick = 1; tick < 250; tick++) {
        move_racket(r);
        ASSERT_GT(r->vy, 0) << "tick " << tick;
    }
    move_racket(r);
    EXPECT_EQ(r->vy, 0.0);
    double y = r->y;
    move_racket(r);
    EXPECT_EQ(r->y, y);
}

// --- sparks ------------------------------------------------------------------------

TEST_F(MovesTest, MovesSparksBurstFillsOnlyFreeSlots)
{
    const int free_slots[] = {10, 70, 149};
    // Every slot is made alive and marked with x = i, so a slot the burst reuses is recognisable
    // by its new x.
    for (int i = 0; i < NB_SPARKS; i++) {
        spark[i] = Spark{};
        spark[i].alive = SPARK_ALIVE;
        spark[i].x = i;
    }
    for (int i : free_slots)
        spark[i].alive = SPARK_FREE;
    b_->x = 320;
    b_->y = 5;
    // The burst wants more sparks than the three free slots. It fills exactly those slots and
    // leaves every live slot untouched.
    throw_sparks(SPARK_KIND_WALL, nullptr, b_);
    for (int i = 0; i < NB_SPARKS; i++) {
        ASSERT_EQ(spark[i].alive, SPARK_ALIVE) << "slot " << i;
        bool restarted = i == 10 || i == 70 || i == 149;
        EXPECT_EQ(spark[i].x, restarted ? 320.0 : i) << "slot " << i;
    }
}

TEST_F(MovesTest, MovesSparksWallBurstRunsAlongTheWallIntoTheField)
{
    struct Case {
        double y, vx;
        double spark_y;
        bool down;   // sparks move into the field downwards
    } cases[] = {
        {5, 0.3, 0, true}, {5, -0.3, 0, true}, {SCREEN_H - 5.0, 0.3, SCREEN_H - 1.0, false},
        {SCREEN_H - 5.0, -0.3, SCREEN_H - 1.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " vx " << c.vx);
        fresh_match();
        b_->x = 321.5;
        b_->y = c.y;
        b_->vx = c.vx;
        b_->vy = 0.2;
        throw_sparks(SPARK_KIND_WALL, nullptr, b_);
        // Spark speeds are bounded by 0.25 and 0.745 times the fourth root of the ball's speed:
        // sqrt(sqrt(0.3² + 0.2²)).
        double root_speed = std::sqrt(std::sqrt(0.3 * 0.3 + 0.2 * 0.2));
        ASSERT_GE(alive_sparks(), 8);
        // After fresh_match, the burst fills the lowest slots, so reading slots 0 to n-1 inspects
        // exactly the new sparks.
        for (int i = 0; i < alive_sparks(); i++) {
            const Spark &s = spark[i];
            EXPECT_EQ(s.kind, SPARK_KIND_WALL);
            EXPECT_EQ(s.x, 321.5);
            // A ball near the top wall starts its sparks on row 0 moving down; one near the bottom
            // starts them on SCREEN_H - 1 moving up. Along the wall, the sparks follow the sign of
            // the ball's vx.
            EXPECT_EQ(s.y, c.spark_y);
            EXPECT_TRUE(c.down ? s.vy >= 0 : s.vy <= 0) << "slot " << i << " vy " << s.vy;
            EXPECT_TRUE(c.vx > 0 ? s.vx > 0 : s.vx < 0) << "slot " << i << " vx " << s.vx;
            double speed = std::hypot(s.vx, s.vy);
            EXPECT_GE(speed, root_speed * 0.25 - EXACT);
            EXPECT_LE(speed, root_speed * 0.745 + EXACT);
            EXPECT_GE(s.life_max, 1000);
            EXPECT_LE(s.life_max, 1999);
            EXPECT_EQ(s.life, s.life_max);
            EXPECT_EQ(s.color, makecol(255, 255, 255));
        }
    }
}

TEST_F(MovesTest, MovesSparksRacketBurstFollowsTheRacketAndNeedsMotion)
{
    struct Case {
        bool right_racket;
        double racket_vy;
        int want_min;  // fewest sparks expected
    } cases[] = {
        {true, 0.0, 0}, {false, 0.0, 0}, {true, -0.3, 8}, {true, 0.3, 8}, {false, -0.3, 8},
        {false, 0.3, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "right " << c.right_racket << " vy " << c.racket_vy);
        fresh_match();
        Racket *r = c.right_racket ? right() : left();
        r->vy = c.racket_vy;
        b_->x = 300;
        b_->y = 200;
        throw_sparks(SPARK_KIND_RACKET, r, b_);
        // A still racket throws nothing. A moving one throws at least 8 sparks from the ball's
        // side facing the racket (x ± hw_), moving vertically in the racket's direction and never
        // away from the field.
        if (c.want_min == 0) {
            EXPECT_EQ(alive_sparks(), 0);
        } else {
            EXPECT_GE(alive_sparks(), c.want_min);
        }
        for (int i = 0; i < alive_sparks(); i++) {
            const Spark &s = spark[i];
            EXPECT_EQ(s.x, c.right_racket ? 300.0 + hw_ : 300.0 - hw_);
            EXPECT_EQ(s.y, 200.0);
            EXPECT_TRUE(c.racket_vy < 0 ? s.vy < 0 : s.vy > 0) << "along the racket's motion";
            EXPECT_TRUE(c.right_racket ? s.vx < EXACT : s.vx > -EXACT) << "tilted toward the field";
            EXPECT_EQ(s.color, makecol(255, 255, 0));
        }
    }
}

TEST_F(MovesTest, MovesSparksLive1001TicksAndFade)
{
    for (int kind : {SPARK_KIND_WALL, SPARK_KIND_RACKET}) {
        SCOPED_TRACE(kind);
        Spark s = {};
        s.x = 320;
        s.y = 240;
        s.life = s.life_max = 1000;
        s.kind = kind;
        s.alive = SPARK_ALIVE;
        auto shade = [&](int v) { return kind == SPARK_KIND_WALL ? makecol(v, v, v) : makecol(v, v, 0); };

        move_spark(&s);
        // One tick takes life from 1000 to 999. The shade fits 255 * life / life_max truncated:
        // 255 * 999 / 1000 = 254.745, which gives 254.
        EXPECT_EQ(s.color, shade(254));
        for (int tick = 2; tick <= 1000; tick++)
            move_spark(&s);
        EXPECT_EQ(s.alive, SPARK_ALIVE);
        // After 1000 ticks, life is 0 and the colour is black, but the spark still lives until the
        // next tick.
        EXPECT_EQ(s.life, 0);
        EXPECT_EQ(s.color, shade(0));
        move_spark(&s);
        EXPECT_EQ(s.alive, SPARK_FREE) << "dies on the tick its life becomes -1";
    }
}

TEST_F(MovesTest, MovesSparksDieOffScreenWhateverTheirLife)
{
    struct Case {
        double x, y, vx, vy;
    } cases[] = {
        {SCREEN_W - 0.5, 100, 0.5, 0}, {0.25, 100, -0.5, 0}, {100, 0.25, 0, -0.5},
        {100, SCREEN_H - 0.5, 0, 0.5},
    };
    for (const auto &c : cases) {
        Spark s = {};
        s.x = c.x;
        s.y = c.y;
        s.vx = c.vx;
        s.vy = c.vy;
        s.life = s.life_max = 1500;
        s.alive = SPARK_ALIVE;
        // Each start is one move from crossing an edge: SCREEN_W - 0.5 + 0.5 lands exactly on
        // SCREEN_W, which is already off. The spark is freed even though most of its life of 1500
        // remains.
        move_spark(&s);
        EXPECT_EQ(s.alive, SPARK_FREE) << "from (" << c.x << ", " << c.y << ")";
    }
}

// --- stars ---------------------------------------------------------------------------

TEST_F(MovesTest, MovesStarsArePlacedAnewWhenPassedOrOffScreen)
{
    struct Case {
        const char *what;
        Star start;
        bool replaced;
    } cases[] = {
        {"placed at depth 0", {10, 10, 0.0}, true},
        {"projection exactly on the right edge", {SCREEN_W * 1.0, 0, 2.5}, true},
        {"projection one pixel inside the right edge", {SCREEN_W - 2.0, 0, 2.5}, false},
        {"projection exactly on the left edge", {-SCREEN_W * 1.0, 0, 2.5}, false},
        {"projection exactly on the bottom edge", {0, SCREEN_H * 1.0, 2.5}, true},
        {"projection above the top edge", {0, -SCREEN_H - 2.0, 2.5}, true},
    };
    const int seed = 4242;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Star 0 is looked at first, so a new place takes the first three draws.
        std::srand(seed);
        double x = std::rand() % (8 * SCREEN_W) - 4 * SCREEN_W;
        double y = std::rand() % (8 * SCREEN_H) - 4 * SCREEN_H;
        double z = std::rand() % 15;
        std::srand(seed);
        stars.star[0] = c.start;
        stars.speed = 0.5;
        move_stars();
        const Star &s = stars.star[0];
        EXPECT_EQ(s.x, c.replaced ? x : c.start.x);
        EXPECT_EQ(s.y, c.replaced ? y : c.start.y);
        EXPECT_EQ(s.z, c.replaced ? z : 2.0);
    }
}

TEST_F(MovesTest, MovesStarsSpeedFollowsTheBallOneTickLate)
{
    stars.speed = 0.01;
    for (int i = 0; i < stars.count; i++)
        stars.star[i] = Star{0, 0, 10};
    b_->vx = 0.3;
    b_->vy = 0.4;
    // The first move uses the old speed (10 - 0.01 = 9.99). Only then is the speed set from the
    // ball's speed, hypot(0.3, 0.4) = 0.5, times 0.005.
    move_stars();
    EXPECT_DOUBLE_EQ(stars.star[0].z, 9.99);
    EXPECT_DOUBLE_EQ(stars.speed, 0.5 * 0.005);
    move_stars();
    EXPECT_DOUBLE_EQ(stars.star[0].z, 9.99 - 0.0025);
}

} // namespace
