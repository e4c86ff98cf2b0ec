// icon.cpp: the desktop icon. One drawing in units of the icon's side gives every size, so that
// the 16 px menu icon and the 256 px one show the same picture.
#include "icon.h"

#include "quantise.h"
#include "shading.h"

#include <cmath>

namespace {

// The plate: a rounded square filling the icon, dark so that the game's colours stand out on
// any desktop, with a lighter rim.
constexpr double PLATE_INSET = 0.03;
constexpr double PLATE_CORNER = 0.2;
constexpr double PLATE_RIM = 0.045;
const Rgb PLATE_TOP = rgb_bytes(30, 40, 72);
const Rgb PLATE_BOTTOM = rgb_bytes(10, 14, 30);
const Rgb PLATE_RIM_COLOUR = rgb_bytes(85, 105, 160);

// The rackets stand upright at the sides, the ball hangs between them.
constexpr double RACKET_X = 0.22;          // from each side
constexpr double RACKET_HALF_LENGTH = 0.24;
constexpr double RACKET_RADIUS = 0.085;
constexpr double BALL_X = 0.53;
constexpr double BALL_Y = 0.42;
constexpr double BALL_RADIUS = 0.15;

const char XPM_NAME[] = "kavix_xpm";
const char ARGB_NAME[] = "kavix_icon_argb";
constexpr unsigned char XPM_PAINTED = 128; // the XPM writer's threshold
constexpr unsigned char OPAQUE = 255;

// Signed distance to the plate (negative inside).
double plate_distance(double u, double v)
{
    const double half = 0.5 - PLATE_INSET;
    const double qx = std::fabs(u - 0.5) - (half - PLATE_CORNER);
    const double qy = std::fabs(v - 0.5) - (half - PLATE_CORNER);
    const double outside = std::hypot(std::fmax(qx, 0.0), std::fmax(qy, 0.0));
    return outside + std::fmin(std::fmax(qx, qy), 0.0) - PLATE_CORNER;
}

// A racket as a lit capsule around the vertical segment at x; false outside it.
bool shade_racket(double u, double v, double x, Rgb colour, Rgb *c)
{
    const double nearest_v = std::fmin(std::fmax(v, 0.5 - RACKET_HALF_LENGTH), 0.5 + RACKET_HALF_LENGTH);
    Vec3 n;
    if (!sphere_normal((u - x) / RACKET_RADIUS, (v - nearest_v) / RACKET_RADIUS, &n))
        return false;
    *c = lit(colour, n, TUBE);
    return true;
}

// The ball glows like the game's fast ball, hot spot towards the light.
bool shade_ball(double u, double v, Rgb *c)
{
    const double du = (u - BALL_X) / BALL_RADIUS, dv = (v - BALL_Y) / BALL_RADIUS;
    if (du * du + dv * dv > 1.0)
        return false;
    *c = heat(std::hypot(du + 0.2, dv + 0.22) / 1.2);
    return true;
}

bool shade_icon(double u, double v, Rgb *c)
{
    if (shade_ball(u, v, c) || shade_racket(u, v, RACKET_X, LEFT_RACKET_COLOUR, c) ||
        shade_racket(u, v, 1.0 - RACKET_X, RIGHT_RACKET_COLOUR, c))
        return true;
    const double plate = plate_distance(u, v);
    if (plate > 0.0)
        return false;
    *c = plate > -PLATE_RIM ? PLATE_RIM_COLOUR : mix(PLATE_TOP, PLATE_BOTTOM, v);
    return true;
}

std::string png_name(int size)
{
    return "kavix-" + std::to_string(size) + ".png";
}

} // namespace

RgbaImage draw_icon(int size)
{
    return render_rgba(size, size, [size](double x, double y, Rgb *c) {
        return shade_icon(x / size, y / size, c);
    });
}

RgbaImage draw_window_icon()
{
    RgbaImage icon = quantise(draw_icon(WINDOW_ICON_SIZE), WINDOW_ICON_COLOURS);
    for (size_t i = 3; i < icon.rgba.size(); i += 4)
        icon.rgba[i] = icon.rgba[i] >= XPM_PAINTED ? OPAQUE : 0;
    return icon;
}

bool make_icons(const std::string &dir)
{
    for (int size : ICON_SIZES)
        if (!write_png(dir + "/" + png_name(size), draw_icon(size)))
            return false;
    std::vector<RgbaImage> net_icons;
    for (int size : NET_ICON_SIZES)
        net_icons.push_back(draw_icon(size));
    return write_xpm(dir + "/kavix.xpm", XPM_NAME, draw_window_icon()) &&
           write_argb_icons(dir + "/kavix_icon_argb.h", ARGB_NAME, net_icons);
}
