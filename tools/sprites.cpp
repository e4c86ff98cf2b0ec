// sprites.cpp: the balls, the three racket sets and the level emblems, lit from the upper left.
#include "gen_data.h"
#include "image.h"
#include "kavix.h"
#include "shading.h"

#include <cmath>

namespace {

constexpr int BALL_SIZE = 14;
constexpr int RACKET_WIDTH = 12;
constexpr int RACKET_HEIGHT = 72;
constexpr int CAP_HEIGHT = RACKET_WIDTH / 2;  // a half disc as wide as the body
constexpr int EMBLEM_WIDTH = 64;
constexpr int EMBLEM_HEIGHT = 30;

// ---------------------------------------------------------------------------
// Balls
// ---------------------------------------------------------------------------

Image make_ball()
{
    const double r = BALL_SIZE / 2.0;
    return render_sprite(BALL_SIZE, BALL_SIZE, [r](double x, double y, Rgb *c) {
        Vec3 n;
        if (!sphere_normal((x - r) / r, (y - r) / r, &n))
            return false;
        *c = lit(BALL_COLOUR, n, GLOSSY);
        return true;
    });
}

Image make_fast_ball()
{
    const double r = BALL_SIZE / 2.0;
    return render_sprite(BALL_SIZE, BALL_SIZE, [r](double x, double y, Rgb *c) {
        // the hot spot sits towards the light, as on the plain ball
        const double u = (x - r) / r, v = (y - r) / r;
        if (u * u + v * v > 1.0)
            return false;
        *c = heat(std::hypot(u + 0.2, v + 0.22) / 1.2);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Rackets: a tube body with a half-sphere cap above and below
// ---------------------------------------------------------------------------

Image make_racket_body(Rgb colour)
{
    const double r = RACKET_WIDTH / 2.0;
    return render_sprite(RACKET_WIDTH, RACKET_HEIGHT, [r, colour](double x, double, Rgb *c) {
        const double u = (x - r) / r;
        *c = lit(colour, {u, 0.0, std::sqrt(std::fmax(0.0, 1.0 - u * u))}, TUBE);
        return true;
    });
}

// The cap's centre lies on its flat edge: the bottom row for a top cap, the top row for a bottom cap.
Image make_racket_cap(Rgb colour, int end)
{
    const double r = RACKET_WIDTH / 2.0;
    const double centre_y = end == END_TOP ? CAP_HEIGHT : 0.0;
    return render_sprite(RACKET_WIDTH, CAP_HEIGHT, [r, centre_y, colour](double x, double y, Rgb *c) {
        Vec3 n;
        if (!sphere_normal((x - r) / r, (y - centre_y) / r, &n))
            return false;
        *c = lit(colour, n, TUBE);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Level emblems: a rounded plate holding one, two or three chevrons
// ---------------------------------------------------------------------------

struct EmblemStyle {
    Rgb colour;
    int nb_chevrons;
};

constexpr double PLATE_RADIUS = 10.0;
constexpr double PLATE_BORDER = 2.2;
constexpr double CHEVRON_PEN = 2.3;      // half the stroke width
constexpr double CHEVRON_DEPTH = 5.5;    // from the open side to the point
constexpr double CHEVRON_HALF_HEIGHT = 8.0;
constexpr double CHEVRON_SPACING = 10.0;

// Signed distance to a rounded rectangle centred on the emblem.
double plate_distance(double x, double y)
{
    const double hw = EMBLEM_WIDTH / 2.0 - 0.5, hh = EMBLEM_HEIGHT / 2.0 - 0.5;
    const double qx = std::fabs(x - EMBLEM_WIDTH / 2.0) - (hw - PLATE_RADIUS);
    const double qy = std::fabs(y - EMBLEM_HEIGHT / 2.0) - (hh - PLATE_RADIUS);
    const double outside = std::hypot(std::fmax(qx, 0.0), std::fmax(qy, 0.0));
    return outside + std::fmin(std::fmax(qx, qy), 0.0) - PLATE_RADIUS;
}

double chevron_distance(double x, double y, int nb_chevrons)
{
    const double cy = EMBLEM_HEIGHT / 2.0;
    const double group = (nb_chevrons - 1) * CHEVRON_SPACING + CHEVRON_DEPTH;
    double best = 1e9;
    for (int i = 0; i < nb_chevrons; i++) {
        const double open_x = (EMBLEM_WIDTH - group) / 2.0 + i * CHEVRON_SPACING;
        const double tip_x = open_x + CHEVRON_DEPTH;
        best = std::fmin(best, segment_distance(x, y, open_x, cy - CHEVRON_HALF_HEIGHT, tip_x, cy));
        best = std::fmin(best, segment_distance(x, y, tip_x, cy, open_x, cy + CHEVRON_HALF_HEIGHT));
    }
    return best;
}

Image make_emblem(const EmblemStyle &style)
{
    return render_sprite(EMBLEM_WIDTH, EMBLEM_HEIGHT, [style](double x, double y, Rgb *c) {
        const double plate = plate_distance(x, y);
        if (plate > 0.0)
            return false;
        const double down = y / EMBLEM_HEIGHT;  // 0 at the top, 1 at the bottom
        if (chevron_distance(x, y, style.nb_chevrons) < CHEVRON_PEN)
            *c = mix(mix(style.colour, {1, 1, 1}, 0.55), style.colour, down);
        else if (plate > -PLATE_BORDER)
            *c = mix(mix(style.colour, {1, 1, 1}, 0.3), scale(style.colour, 0.6), down);
        else
            *c = mix(scale(style.colour, 0.28), scale(style.colour, 0.1), down);
        return true;
    });
}

// ---------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------

struct RacketSet {
    int bottom, body, top;
    Rgb colour;
};

const RacketSet RACKET_SETS[] = {
    {SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP, LEFT_RACKET_COLOUR},
    {SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP, RIGHT_RACKET_COLOUR},
    {SPR_CPU_BOTTOM, SPR_CPU_BODY, SPR_CPU_TOP, CPU_RACKET_COLOUR},
};

struct EmblemSlot {
    int index;
    EmblemStyle style;
};

const EmblemSlot EMBLEMS[] = {
    {SPR_EMBLEM_REGULAR, {rgb_bytes(70, 220, 190), 1}},
    {SPR_EMBLEM_HARD, {rgb_bytes(255, 175, 40), 2}},
    {SPR_EMBLEM_UNLIMITED, {rgb_bytes(255, 60, 55), 3}},
};

} // namespace

bool make_sprites(const std::string &dir)
{
    // unused slots keep a one-pixel picture, so that every object is a bitmap
    Image sprite[NB_SPRITES];
    for (Image &s : sprite)
        s = make_filled(1, 1, 255, 0, 255);
    sprite[SPR_BALL] = make_ball();
    sprite[SPR_FAST_BALL] = make_fast_ball();
    for (const EmblemSlot &e : EMBLEMS)
        sprite[e.index] = make_emblem(e.style);
    for (const RacketSet &set : RACKET_SETS) {
        sprite[set.bottom] = make_racket_cap(set.colour, END_BOTTOM);
        sprite[set.body] = make_racket_body(set.colour);
        sprite[set.top] = make_racket_cap(set.colour, END_TOP);
    }
    for (int n = 0; n < NB_SPRITES; n++)
        if (!write_bmp24(dir + "/" + numbered_name("spr", n, ".bmp"), sprite[n]))
            return false;
    return true;
}
