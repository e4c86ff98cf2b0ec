// shading.cpp: one light for every picture, from the upper left and in front.
#include "shading.h"

#include <cmath>

namespace {

Vec3 normalised(Vec3 v)
{
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// y grows downwards, so negative x and y put the light at the upper left; positive z is towards
// the viewer.
const Vec3 LIGHT = normalised({-0.55, -0.6, 0.6});
// Half-way between the light and the view direction (0, 0, 1), used for the specular term.
const Vec3 HALFWAY = normalised({LIGHT.x, LIGHT.y, LIGHT.z + 1.0});

} // namespace

// Ambient plus diffuse scale the base colour, white specular is added, and each channel is clamped
// to [0, 1].
Rgb lit(Rgb base, Vec3 normal, const Finish &f)
{
    const double d = std::fmax(0.0, dot(normal, LIGHT));
    const double s = std::pow(std::fmax(0.0, dot(normal, HALFWAY)), f.shininess);
    const Rgb c = add(scale(base, f.ambient + f.diffuse * d), scale({1, 1, 1}, f.specular * s));
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

// The unit normal of a hemisphere facing the viewer; e.g. (0, 0) gives (0, 0, 1); false outside
// the unit disc.
bool sphere_normal(double u, double v, Vec3 *n)
{
    const double r2 = u * u + v * v;
    if (r2 > 1.0)
        return false;
    *n = {u, v, std::sqrt(1.0 - r2)};
    return true;
}

// Three linear bands from core through yellow and orange to rim; e.g. d = 0.55 lies halfway
// between yellow and orange.
Rgb heat(double d)
{
    const Rgb core = rgb_bytes(255, 255, 235), yellow = rgb_bytes(255, 225, 90);
    const Rgb orange = rgb_bytes(255, 135, 20), rim = rgb_bytes(200, 45, 10);
    if (d < 0.35)
        return mix(core, yellow, d / 0.35);
    if (d < 0.75)
        return mix(yellow, orange, (d - 0.35) / 0.4);
    return mix(orange, rim, (d - 0.75) / 0.25);
}
