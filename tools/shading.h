// shading.h: the light, the surface finishes and the palette shared by the sprites and the icon.
#ifndef KAVIX_TOOLS_SHADING_H
#define KAVIX_TOOLS_SHADING_H

#include "image.h"

struct Vec3 {
    double x, y, z;
};

// How a surface answers the light.
struct Finish {
    double ambient;
    double diffuse;
    double specular;
    double shininess;
};

constexpr Finish GLOSSY = {0.22, 0.95, 0.85, 28.0};
constexpr Finish TUBE = {0.25, 0.9, 0.7, 18.0};

// The game's colours: the plain ball and the racket of each kind of player.
const Rgb BALL_COLOUR = rgb_bytes(190, 205, 230);
const Rgb LEFT_RACKET_COLOUR = rgb_bytes(60, 165, 255);
const Rgb RIGHT_RACKET_COLOUR = rgb_bytes(80, 225, 100);
const Rgb CPU_RACKET_COLOUR = rgb_bytes(255, 105, 50);

// A surface of colour `base` with this normal, under the one light of every picture (upper left).
Rgb lit(Rgb base, Vec3 normal, const Finish &f);
// The normal of a unit sphere at (u, v) of its disc, or false outside the disc.
bool sphere_normal(double u, double v, Vec3 *n);
// The fast ball's glow at distance d (0 to 1) from its hot spot: white-hot core, red rim.
Rgb heat(double d);

#endif
