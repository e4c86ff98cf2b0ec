// ai.cpp: the computer player, which steers its racket with the same pushes as a human.
#include "ai.h"

#include "moves.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double PUSH = 0.01;             // change of vy per tick, as a held key gives
constexpr double MAX_SPEED = 0.5;
constexpr int CENTRE_BAND = 30;           // no drift within this distance of the middle
constexpr double WAIT_OFFSET = 175.0;     // distance of the waiting point at a still ball...
constexpr double WAIT_SPEED_SHRINK = 200.0; // ...shrinking by this much per unit of |vx|
constexpr int WAIT_JITTER = 100;          // random extra distance, 0 to 99
constexpr double LEAVING_SPEED = 0.48;    // racket speed assumed when leaving for the ball
constexpr double JOIN_TICKS_PER_PIXEL = 4.0; // at 0.25 pixel per tick
constexpr double JOIN_MARGIN = 0.15;

// The gap along x between the ball and the face of the player's racket.
double gap_to_face(const Ball *b, const Player *p)
{
    int rw2 = p->racket->body->w / 2;
    int bw2 = b->sprite->w / 2;
    if (p->side == SIDE_LEFT)
        return std::fabs((p->racket->x + rw2) - (b->x - bw2));
    return std::fabs((p->racket->x - rw2) - (b->x + bw2));
}

// Ticks until the ball reaches the face; a ball without horizontal speed never does.
double arrival_time(const Ball *b, const Player *p)
{
    if (b->vx == 0)
        return HUGE_VAL;
    return gap_to_face(b, p) / std::fabs(b->vx);
}

bool comes_towards(const Ball *b, const Player *p)
{
    return p->side == SIDE_RIGHT ? b->vx > 0 : b->vx < 0;
}

bool nearer_edge(const Ball *b, const Ball *best, const Player *p)
{
    return p->side == SIDE_RIGHT ? b->x > best->x : b->x < best->x;
}

// Folds a straight-line height back into the field as the walls at 0 and h would.
int fold_into_field(int p, int h)
{
    int a = std::abs(p);
    int q = a / h;
    int r = a % h;
    return q % 2 != 0 ? h - r : r;
}

double point_below(int y, double speed, int jitter)
{
    return (y + WAIT_OFFSET) - WAIT_SPEED_SHRINK * speed + jitter;
}

double point_above(int y, double speed, int jitter)
{
    return (y - WAIT_OFFSET) + WAIT_SPEED_SHRINK * speed - jitter;
}

// A waiting point at a random distance above or below the impact point y, kept inside the field
// when one side allows it; the impact point itself when it cannot be reached in time.
void choose_waiting_point(Player *p, const Ball *b, int y)
{
    Racket *r = p->racket;
    int rh2 = r->body->h / 2;
    double speed = std::fabs(b->vx);

    bool below = std::rand() % 2 == 0;
    int jitter = std::rand() % WAIT_JITTER;
    double t = below ? point_below(y, speed, jitter) : point_above(y, speed, jitter);
    r->target_set = YES;

    if (t - rh2 < 0)
        t = point_below(y, speed, std::rand() % WAIT_JITTER);
    else if (t + rh2 >= SCREEN_H)
        t = point_above(y, speed, std::rand() % WAIT_JITTER);

    if (is_able_to_join_point(p, b, truncate_to_int(t)) == NO) {
        r->target_set = NO;
        t = y;
    }
    r->target_y = t;
}

void push(Racket *r, double dv)
{
    r->vy += dv;
    r->held = YES;
}

// With no ball coming, head back towards the middle of the screen.
void drift_to_middle(Player *p)
{
    Racket *r = p->racket;
    int middle = SCREEN_H / 2;
    r->target_set = NO;
    if (r->y > middle + CENTRE_BAND)
        push(r, -adjust_center_speed(p));
    else if (r->y < middle - CENTRE_BAND)
        push(r, adjust_center_speed(p));
}

// Steers towards target_y, leaving a dead zone of a quarter racket on each side.
void steer(Racket *r)
{
    int rh4 = r->body->h / 4;
    if (r->y - rh4 > r->target_y)
        push(r, -PUSH);
    else if (r->y + rh4 < r->target_y)
        push(r, PUSH);
}

void play_ball(Player *p, const Ball *b)
{
    Racket *r = p->racket;
    int y = define_pos_y_ball(b, p);
    if (r->target_set == NO)
        choose_waiting_point(p, b, y);

    // Time to leave: aim a quarter racket beside the impact point, on the far side of the target.
    if (r->target_set == YES && time_to_move(p, b, y) != NO) {
        double rh4 = r->body->h / 4;
        r->target_y = y > r->target_y ? y + rh4 : y - rh4;
    }
    steer(r);
}

} // namespace

void gere_input_ai(Player *p)
{
    Racket *r = p->racket;
    r->held = NO;
    const Ball *b = define_nearest_ball(p);
    if (b == nullptr)
        drift_to_middle(p);
    else
        play_ball(p, b);
    r->vy = std::fmin(std::fmax(r->vy, -MAX_SPEED), MAX_SPEED);
}

Ball *define_nearest_ball(const Player *p)
{
    Ball *best = nullptr;
    for (int i = 0; i < nb_max_balls; i++) {
        Ball *b = ball[i];
        if (b->in_play == NO || !comes_towards(b, p))
            continue;
        if (best == nullptr || nearer_edge(b, best, p))
            best = b;
    }
    return best;
}

int define_pos_y_ball(const Ball *b, const Player *p)
{
    double straight = b->y;
    if (b->vy != 0)
        straight += b->vy * arrival_time(b, p);
    // Kept within the int range whose absolute value is an int, whatever the ball's speed.
    int y = truncate_to_int(std::fmax(straight, -static_cast<double>(INT_MAX)));

    bool through_wall = (b->vy < 0 && y < 0) || (b->vy > 0 && y >= SCREEN_H);
    return through_wall ? fold_into_field(y, SCREEN_H) : y;
}

int time_to_move(const Player *p, const Ball *b, int y)
{
    double needed = std::fabs(p->racket->y - y) / LEAVING_SPEED;
    return needed >= arrival_time(b, p) ? YES : NO;
}

int is_able_to_join_point(const Player *p, const Ball *b, int t)
{
    int n = truncate_to_int(std::fabs(p->racket->y - t) * JOIN_TICKS_PER_PIXEL);
    return arrival_time(b, p) >= n + JOIN_MARGIN * n ? YES : NO;
}

double adjust_center_speed(const Player *)
{
    return PUSH;
}
