// image.h: pictures drawn by supersampling shape functions, and the BMP files they are saved to.
#ifndef KAVIX_TOOLS_IMAGE_H
#define KAVIX_TOOLS_IMAGE_H

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

// A colour with channels from 0 to 1.
struct Rgb {
    double r, g, b;
};

// A 24-bit picture, rows top to bottom, three bytes (red, green, blue) per pixel.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> rgb;
};

// An 8-bit picture with its 256-entry palette (three bytes per entry).
struct IndexedImage {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> index;
    std::vector<unsigned char> palette;
};

// A picture with transparency, rows top to bottom, four bytes (red, green, blue, alpha) per pixel.
struct RgbaImage {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> rgba;
};

// Tells whether the point (x, y) of a picture is painted and, if so, in which colour.
// Coordinates are continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1).
using Shader = std::function<bool(double x, double y, Rgb *colour)>;

// Called by the sprite makers: renders a shader, each pixel averaged over a grid of
// points. Pixels mostly unpainted become the mask colour; the others are blended on black.
Image render_sprite(int w, int h, const Shader &shade);
// Called by the icon maker: renders a shader with each pixel's coverage as its opacity.
RgbaImage render_rgba(int w, int h, const Shader &shade);
// A w x h picture filled with one colour given in bytes.
Image make_filled(int w, int h, int r, int g, int b);

// Called by the makers to write their files; false when the file cannot be written.
bool write_bmp24(const std::string &path, const Image &img);
bool write_bmp8(const std::string &path, const IndexedImage &img);
// The icon's files: a PNG with alpha, and an XPM (C source) whose array is named `name`, in which
// pixels less than half covered are transparent.
bool write_png(const std::string &path, const RgbaImage &img);
bool write_xpm(const std::string &path, const char *name, const RgbaImage &img);
// The window's full-colour icons as C source: an array `name` of 32-bit numbers holding, for each
// picture, its width, its height and its pixels as 0xAARRGGBB, the layout of _NET_WM_ICON.
bool write_argb_icons(const std::string &path, const char *name, const std::vector<RgbaImage> &icons);
// Writes bytes to a file; false when it cannot be written whole.
bool write_file(const std::string &path, const std::vector<unsigned char> &bytes);

// Little-endian writers shared by the BMP and WAV makers.
void put_u16(std::vector<unsigned char> &out, unsigned v);
void put_u32(std::vector<unsigned char> &out, std::uint32_t v);

// Geometry helpers for shaders.
double clamp01(double v);
double mix(double a, double b, double t);
Rgb mix(Rgb a, Rgb b, double t);
Rgb scale(Rgb c, double k);
Rgb add(Rgb a, Rgb b);
Rgb rgb_bytes(int r, int g, int b);
// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double segment_distance(double px, double py, double ax, double ay, double bx, double by);

#endif
