// moves.cpp: ball, racket and spark motion, the ball-racket collisions and the star field.
#include "moves.h"

#include "joystick.h"
#include "sounds.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

// Ball
constexpr int WALL_BOUNCE_POINTS = 1;
constexpr int FACE_HIT_POINTS = 1;
constexpr int END_HIT_POINTS = 2;
constexpr double SAME_WAY_SPEED_UP = 1.01;   // vx factor when ball and racket move the same way
constexpr double CROSS_SPEED_UP = 0.1;       // share of the racket's vy added to |vx| otherwise
constexpr double FULL_TURN = 6.28318530718;  // the value the end bounce folds directions by
constexpr double QUARTER_TURN = 1.570796326795;
constexpr double HALF_TURN = 3.14159265359;

// Racket
constexpr double FRICTION_STEP = 0.002;      // pixels per tick per tick

// Sparks
constexpr int BURST_MIN = 8;
constexpr int BURST_SPREAD = 8;              // a burst starts 8 to 15 sparks
constexpr int PERCENT = 100;
constexpr double SPEED_FACTOR_DIVISOR = 200.0;
constexpr double SPEED_FACTOR_BASE = 0.25;
constexpr double RACKET_SPREAD_DIVISOR = 200.0;
constexpr double WALL_SPREAD_DIVISOR = 300.0;
constexpr int LIFE_MIN = 1000;
constexpr int LIFE_SPREAD = 1000;            // ticks: 1000 to 1999
constexpr int FULL_CHANNEL = 255;

// Stars
constexpr int STAR_BOX = 4;                  // stars are placed within 4 screens of the centre
constexpr int STAR_DEPTHS = 15;              // z from 0 to 14
constexpr double STAR_SPEED_FACTOR = 0.005;

int half_width(const BITMAP *bmp) { return bmp->w / 2; }
int half_height(const BITMAP *bmp) { return bmp->h / 2; }

double speed_of(const Ball *b) { return std::sqrt(b->vx * b->vx + b->vy * b->vy); }

void add_rally_points(int points) { current_score += points; }

// --- ball motion -----------------------------------------------------------

void bounce_off_walls(Ball *b)
{
    int hh = half_height(b->sprite);
    bool top = b->y - hh < 0 && b->vy < 0;
    bool bottom = !top && b->y + hh >= SCREEN_H && b->vy > 0;
    if (!top && !bottom)
        return;
    b->vy = -b->vy;
    add_rally_points(WALL_BOUNCE_POINTS);
    play_sound(sample_at(SFX_WALL), truncate_to_int(b->x));
    throw_sparks(SPARK_KIND_WALL, nullptr, b);
}

// The point goes to the side that did not let the ball through.
void record_point(int winner)
{
    game_info.point_winner = winner;
    rumble_point_lost(winner);
    if (winner == SIDE_LEFT)
        game_info.left_scored++;
    else
        game_info.right_scored++;
    for (int i = 0; i < nb_max_players; i++)
        if (player[i]->side == winner)
            player[i]->score += current_score;
}

// True when the ball has just left the field past the left or the right edge.
bool leave_field(Ball *b)
{
    int hw = half_width(b->sprite);
    int winner;
    if (b->x - hw >= SCREEN_W && b->vx > 0)
        winner = SIDE_LEFT;
    else if (b->x + hw < 0 && b->vx < 0)
        winner = SIDE_RIGHT;
    else
        return false;
    nb_current_balls--;
    b->in_play = NO;
    if (nb_current_balls <= 0)
        record_point(winner);
    return true;
}

bool face_touches(const Ball *b, const Racket *r)
{
    return detect_collision(b->sprite, truncate_to_int(b->x - half_width(b->sprite)),
                            truncate_to_int(b->y - half_height(b->sprite)), r->body,
                            truncate_to_int(r->x - half_width(r->body)),
                            truncate_to_int(r->y - half_height(r->body))) != NO;
}

// Ends first, the top one before the bottom one, then the face. True on a hit.
bool hit_racket(Ball *b, Racket *r)
{
    for (int end : {END_TOP, END_BOTTOM}) {
        if (detect_extrem_collision(b, r, end) != NO) {
            gere_ball_racket_extrem_collision(b, r, end);
            add_rally_points(END_HIT_POINTS);
            return true;
        }
    }
    if (!face_touches(b, r))
        return false;
    gere_ball_racket_collision(b, r);
    add_rally_points(FACE_HIT_POINTS);
    return true;
}

bool waits_for(const Ball *b, const Player *p)
{
    if (b->next_side == SIDE_LEFT)
        return p->side == SIDE_LEFT;
    if (b->next_side == SIDE_RIGHT)
        return p->side == SIDE_RIGHT;
    return true;
}

void hit_rackets(Ball *b)
{
    for (int i = 0; i < nb_max_players; i++) {
        if (!waits_for(b, player[i]))
            continue;
        if (hit_racket(b, player[i]->racket))
            b->next_side = b->next_side == SIDE_LEFT ? SIDE_RIGHT : SIDE_LEFT;
    }
}

// Clamps v into [-limit, limit]; a limit of 0 is no limit.
double clamp_to_max(double v, double limit)
{
    if (limit == 0)
        return v;
    if (v > limit)
        return limit;
    if (v < -limit)
        return -limit;
    return v;
}

// Lifts a non-zero v to at least limit in size; a limit of 0 is no limit.
double lift_to_min(double v, double limit)
{
    if (limit == 0 || std::fabs(v) >= limit)
        return v;
    if (v > 0)
        return limit;
    if (v < 0)
        return -limit;
    return v;
}

// --- end bounce ------------------------------------------------------------

// Direction of the end's tangent at the contact point, given the offsets of the ball's centre
// from the end's centre: dy = ball y - end y, dx = racket x - ball x (dx and dy not both 0).
double tangent_direction(double dy, double dx)
{
    // Straight above or below the end's centre: the tangent is horizontal.
    if (dx == 0)
        return 0.0;
    double k = dy / dx;
    // Level with the end's centre: the tangent is vertical (-1/k is infinite).
    if (k == 0)
        return std::signbit(k) ? QUARTER_TURN : -QUARTER_TURN;
    return std::atan2(-1.0 / k, 1.0);
}

// --- sparks ----------------------------------------------------------------

// The angle of a racket spark, aimed along the racket's motion and tilted toward the field.
// False when the racket gives no direction (still, or exactly at the middle).
bool racket_spark_angle(const Racket *r, double spread, double *angle)
{
    int middle = SCREEN_W / 2;
    if (r == nullptr || r->vy == 0 || r->x == middle)
        return false;
    bool up = r->vy < 0;
    if (r->x > middle)
        *angle = up ? QUARTER_TURN + spread : -(QUARTER_TURN + spread);
    else
        *angle = up ? QUARTER_TURN - spread : spread - QUARTER_TURN;
    return true;
}

double wall_spark_angle(const Ball *b, double spread)
{
    bool backwards = b->vx < 0;
    if (b->y < SCREEN_H / 2)
        return backwards ? HALF_TURN + spread : -spread;
    return backwards ? HALF_TURN - spread : spread;
}

// --- stars -----------------------------------------------------------------

// The screen as the star field sees it, read once per step.
struct View {
    int w, h;
    double half_w, half_h;
};

View current_view()
{
    return View{SCREEN_W, SCREEN_H, static_cast<double>(SCREEN_W / 2),
                static_cast<double>(SCREEN_H / 2)};
}

void place_star(Star *s, const View &v)
{
    s->x = std::rand() % (2 * STAR_BOX * v.w) - STAR_BOX * v.w;
    s->y = std::rand() % (2 * STAR_BOX * v.h) - STAR_BOX * v.h;
    s->z = std::rand() % STAR_DEPTHS;
}

bool passed_or_out(const Star &s, const View &v)
{
    if (s.z <= 0)
        return true;
    // Both projections every time (no short cut): the two divisions then run side by side.
    double on_screen_x = s.x / s.z + v.half_w;
    double on_screen_y = s.y / s.z + v.half_h;
    bool out_x = on_screen_x < 0 || on_screen_x >= v.w;
    bool out_y = on_screen_y < 0 || on_screen_y >= v.h;
    return out_x | out_y;
}

} // namespace

void place_star(Star *s) { place_star(s, current_view()); }

int truncate_to_int(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

void move_ball(Ball *b)
{
    b->x += b->vx;
    b->y += b->vy;
    bounce_off_walls(b);
    if (leave_field(b))
        return;
    hit_rackets(b);
}

void limit_ball_speed(Ball *b)
{
    const Level *level = game.level;
    b->vy = clamp_to_max(b->vy, level->max_vy);
    b->vx = clamp_to_max(b->vx, level->max_vx);
    b->vy = lift_to_min(b->vy, level->min_vy);
    b->vx = lift_to_min(b->vx, level->min_vx);
}

void move_racket(Racket *r)
{
    int bh2 = r->body->h / 2;
    int ht = r->top_end->h;
    int hb = r->bottom_end->h;

    r->x += r->vx;
    r->y += r->vy;
    if (r->y - bh2 - ht < 0) {
        r->vy = 0;
        r->y = bh2 + ht;
    } else if (r->y + bh2 + hb >= SCREEN_H) {
        r->y = SCREEN_H - bh2 - hb;
        r->vy = 0;
    }
    if (r->held != NO || r->vy == 0)
        return;

    // Friction never turns the racket round: it stops at 0.
    if (r->vy > 0)
        r->vy = std::fmax(r->vy - FRICTION_STEP, 0.0);
    else
        r->vy = std::fmin(r->vy + FRICTION_STEP, 0.0);
}

int detect_collision(BITMAP *a, int ax, int ay, BITMAP *b, int bx, int by)
{
    // Widen before adding: the corners may come from far-off positions.
    long long axl = ax, ayl = ay, bxl = bx, byl = by;
    bool overlap = bxl < axl + a->w && axl < bxl + b->w && byl < ayl + a->h && ayl < byl + b->h;
    return overlap ? YES : NO;
}

double distance(double x1, double y1, double x2, double y2)
{
    double dx = x1 - x2;
    double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

int detect_extrem_collision(const Ball *b, const Racket *r, int end)
{
    if (end != END_TOP && end != END_BOTTOM)
        return NO;
    double ey = r->y + end * r->half_height;
    bool beyond = end == END_TOP ? b->y <= ey : b->y >= ey;
    bool close = distance(b->x, b->y, r->x, ey) < half_width(b->sprite) + r->end_radius;
    return beyond && close ? YES : NO;
}

void gere_ball_racket_collision(Ball *b, Racket *r)
{
    play_sound(sample_at(SFX_FACE_HIT + std::rand() % NB_FACE_HITS), truncate_to_int(r->x));
    rumble_racket_hit(r);
    throw_sparks(SPARK_KIND_RACKET, r, b);

    b->vx = -b->vx;
    bool same_way = (b->vy < 0 && r->vy < 0) || (b->vy > 0 && r->vy > 0);
    b->vy += r->vy;
    if (same_way) {
        b->vx *= SAME_WAY_SPEED_UP;
    } else {
        double m = std::fabs(CROSS_SPEED_UP * r->vy);
        b->vx = b->vx >= 0 ? b->vx + m : b->vx - m;
    }
    limit_ball_speed(b);
}

void gere_ball_racket_extrem_collision(Ball *b, Racket *r, int end)
{
    if (end != END_TOP && end != END_BOTTOM)
        return;
    int ey = truncate_to_int(r->y + end * r->half_height);
    play_sound(sample_at(SFX_END_HIT), truncate_to_int(r->x));
    rumble_racket_hit(r);

    double dy = b->y - ey;
    double dx = r->x - b->x;
    if (dx == 0 && dy == 0) {
        // Centre on centre: no normal to mirror at, so the ball goes back the way it came.
        b->vx = -b->vx;
        b->vy = -b->vy + r->vy;
    } else {
        double theta_in = std::atan2(-b->vy, b->vx);
        double s = distance(0, 0, b->vx, b->vy);
        double theta_out = std::fmod(2 * tangent_direction(dy, dx) - theta_in, FULL_TURN);
        b->vx = std::cos(theta_out) * s;
        b->vy = -std::sin(theta_out) * s + r->vy;
    }
    limit_ball_speed(b);
}

void throw_sparks(int kind, const Racket *r, const Ball *b)
{
    int n = BURST_MIN + std::rand() % BURST_SPREAD;
    for (int i = 0; i < NB_SPARKS && n > 0; i++) {
        if (spark[i].alive != SPARK_FREE)
            continue;
        add_random_spark(i, r, b, kind);
        n--;
    }
}

void add_random_spark(int i, const Racket *r, const Ball *b, int kind)
{
    Spark *s = &spark[i];
    double factor = std::rand() % PERCENT / SPEED_FACTOR_DIVISOR + SPEED_FACTOR_BASE;
    double speed = std::sqrt(speed_of(ball[0])) * factor;

    double angle;
    if (kind == SPARK_KIND_RACKET) {
        double spread = std::rand() % PERCENT / RACKET_SPREAD_DIVISOR;
        if (!racket_spark_angle(r, spread, &angle))
            return;
        s->x = r->x > SCREEN_W / 2 ? b->x + half_width(b->sprite) : b->x - half_width(b->sprite);
        s->y = b->y;
        s->color = makecol(FULL_CHANNEL, FULL_CHANNEL, 0);
    } else {
        double spread = std::rand() % PERCENT / WALL_SPREAD_DIVISOR;
        angle = wall_spark_angle(b, spread);
        s->x = b->x;
        s->y = b->y < SCREEN_H / 2 ? 0 : SCREEN_H - 1;
        s->color = makecol(FULL_CHANNEL, FULL_CHANNEL, FULL_CHANNEL);
    }
    s->vx = std::cos(angle) * speed;
    s->vy = -std::sin(angle) * speed;
    s->life = s->life_max = std::rand() % LIFE_SPREAD + LIFE_MIN;
    s->kind = kind;
    s->alive = SPARK_ALIVE;
}

void move_spark(Spark *s)
{
    if (s->alive == SPARK_FREE)
        return;
    s->x += s->vx;
    s->y += s->vy;
    s->life -= 1;

    int c = truncate_to_int(s->life / s->life_max * FULL_CHANNEL);
    s->color = s->kind == SPARK_KIND_RACKET ? makecol(c, c, 0) : makecol(c, c, c);

    if (s->x < 0 || s->x >= SCREEN_W || s->y < 0 || s->y >= SCREEN_H || s->life < 0)
        s->alive = SPARK_FREE;
}

void move_stars()
{
    const View view = current_view();
    const double speed = stars.speed;
    Star *const star = stars.star;
    for (int i = 0; i < stars.count; i++) {
        star[i].z -= speed;
        if (passed_or_out(star[i], view))
            place_star(&star[i], view);
    }
    stars.speed = speed_of(ball[0]) * STAR_SPEED_FACTOR;
}
