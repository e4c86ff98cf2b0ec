// image.cpp: supersampled rendering of sprites and the BMP writer of the data generator.
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Eight points a side gives 64 samples per pixel.
constexpr int SUBSAMPLES = 8;             // points per pixel side
// With 64 samples, 25 hits (0.39) leave the background and 26 hits (0.41) are drawn.
constexpr double MIN_COVERAGE = 0.4;      // below this a pixel shows the background
// Magenta fills every pixel render_sprite leaves undrawn; keep_off_mask steers drawn pixels away
// from it.
constexpr int MASK_R = 255, MASK_G = 0, MASK_B = 255;
constexpr int BMP_FILE_HEADER = 14;
constexpr int BMP_INFO_HEADER = 40;
constexpr int PALETTE_ENTRIES = 256;

// Clamps to [0, 1] and rounds; e.g. 0.5 gives 127.5, which rounds to 128.
unsigned char to_byte(double v) { return static_cast<unsigned char>(std::lround(clamp01(v) * 255.0)); }

// BMP rows are padded to a multiple of four bytes; e.g. 5 pixels at 3 bytes is 15 bytes, padded to
// 16.
int row_stride(int w, int bytes_per_pixel) { return (w * bytes_per_pixel + 3) & ~3; }

// BITMAPFILEHEADER and BITMAPINFOHEADER of an uncompressed bottom-up BMP.
std::vector<unsigned char> bmp_headers(int w, int h, int bits, int palette_entries)
{
    // Each palette entry takes four bytes: blue, green, red, zero.
    const int palette_bytes = palette_entries * 4;
    const int data_offset = BMP_FILE_HEADER + BMP_INFO_HEADER + palette_bytes;
    const int data_size = row_stride(w, bits / 8) * h;
    std::vector<unsigned char> out;
    out.push_back('B');
    out.push_back('M');
    // The total file size, then a reserved zero and the offset of the pixel data.
    put_u32(out, data_offset + data_size);
    put_u32(out, 0);
    put_u32(out, data_offset);
    put_u32(out, BMP_INFO_HEADER);
    put_u32(out, w);
    // A positive height marks bottom-up rows, which is why both writers emit the last row first.
    put_u32(out, h);
    put_u16(out, 1);
    put_u16(out, bits);
    // Compression 0 means uncompressed pixels.
    put_u32(out, 0);
    put_u32(out, data_size);
    put_u32(out, 2835); // 72 dpi
    put_u32(out, 2835);
    // Colours used, then zero important colours.
    put_u32(out, palette_entries);
    put_u32(out, 0);
    return out;
}

// The sum of a pixel's painted sample colours and how many samples were painted.
int sample_pixel(const Shader &shade, int x, int y, Rgb *sum)
{
    *sum = {0, 0, 0};
    int hits = 0;
    for (int sy = 0; sy < SUBSAMPLES; sy++)
        for (int sx = 0; sx < SUBSAMPLES; sx++) {
            Rgb c;
            if (shade(x + (sx + 0.5) / SUBSAMPLES, y + (sy + 0.5) / SUBSAMPLES, &c)) {
                *sum = add(*sum, c);
                hits++;
            }
        }
    return hits;
}

// A painted pixel must never read as the mask colour once reduced to 16 bits.
void keep_off_mask(unsigned char *px)
{
    // At five bits per channel only the top five bits remain, so red and blue from 248 with green
    // below 8 match the mask; green 8 moves up one step.
    if (px[0] >= 248 && px[1] < 8 && px[2] >= 248)
        px[1] = 8;
}

} // namespace

// fclose is checked too, since buffered bytes can still fail to reach the file when it closes.
bool write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Little-endian: low byte first.
void put_u16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// Low half first, keeping the whole value little-endian.
void put_u32(std::vector<unsigned char> &out, std::uint32_t v)
{
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
// t = 0 gives a and t = 1 gives b; t is not clamped, so values outside extrapolate.
double mix(double a, double b, double t) { return a + (b - a) * t; }
Rgb mix(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
// Maps 0..255 to 0..1; e.g. 255 gives 1.0.
Rgb rgb_bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Projects the point onto the line and clamps t, so points past an end measure to that end; a
// zero-length segment measures to (ax, ay).
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = clamp01(t);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Unpainted samples count as black in the average, so edges darken; e.g. 32 white hits give 50%
// grey.
Image render_sprite(int w, int h, const Shader &shade)
{
    Image img = make_filled(w, h, MASK_R, MASK_G, MASK_B);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb sum;
            const int hits = sample_pixel(shade, x, y, &sum);
            const double coverage = hits / double(SUBSAMPLES * SUBSAMPLES);
            if (coverage < MIN_COVERAGE)
                continue;
            unsigned char *px = &img.rgb[(y * w + x) * 3];
            const Rgb on_black = scale(sum, 1.0 / (SUBSAMPLES * SUBSAMPLES));
            px[0] = to_byte(on_black.r);
            px[1] = to_byte(on_black.g);
            px[2] = to_byte(on_black.b);
            keep_off_mask(px);
        }
    return img;
}

// Pixels with no hit stay transparent black (all bytes zero).
RgbaImage render_rgba(int w, int h, const Shader &shade)
{
    RgbaImage img;
    img.w = w;
    img.h = h;
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb sum;
            const int hits = sample_pixel(shade, x, y, &sum);
            if (hits == 0)
                continue;
            // the colour is the painted samples' own, not darkened by the uncovered ones
            unsigned char *px = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = to_byte(sum.r / hits);
            px[1] = to_byte(sum.g / hits);
            px[2] = to_byte(sum.b / hits);
            // Coverage becomes alpha; e.g. 32 of 64 hits gives 0.5, so 128, exactly the XPM
            // painting threshold.
            px[3] = to_byte(hits / double(SUBSAMPLES * SUBSAMPLES));
        }
    return img;
}

Image make_filled(int w, int h, int r, int g, int b)
{
    Image img;
    img.w = w;
    img.h = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
        img.rgb[i] = static_cast<unsigned char>(r);
        img.rgb[i + 1] = static_cast<unsigned char>(g);
        img.rgb[i + 2] = static_cast<unsigned char>(b);
    }
    return img;
}

bool write_bmp24(const std::string &path, const Image &img)
{
    // 24 bits a pixel, so no palette follows the headers.
    std::vector<unsigned char> out = bmp_headers(img.w, img.h, 24, 0);
    const int pad = row_stride(img.w, 3) - img.w * 3;
    // Bottom-up as the header declares, with each pixel written blue, green, red.
    for (int y = img.h - 1; y >= 0; y--) {
        for (int x = 0; x < img.w; x++) {
            const unsigned char *px = &img.rgb[(y * img.w + x) * 3];
            out.push_back(px[2]);
            out.push_back(px[1]);
            out.push_back(px[0]);
        }
        out.insert(out.end(), pad, 0);
    }
    return write_file(path, out);
}

bool write_bmp8(const std::string &path, const IndexedImage &img)
{
    std::vector<unsigned char> out = bmp_headers(img.w, img.h, 8, PALETTE_ENTRIES);
    // Reads 256 RGB triples, so the palette must hold 768 bytes; each is written BGR with a zero
    // byte.
    for (int i = 0; i < PALETTE_ENTRIES; i++) {
        out.push_back(img.palette[i * 3 + 2]);
        out.push_back(img.palette[i * 3 + 1]);
        out.push_back(img.palette[i * 3]);
        out.push_back(0);
    }
    const int pad = row_stride(img.w, 1) - img.w;
    for (int y = img.h - 1; y >= 0; y--) {
        out.insert(out.end(), img.index.begin() + y * img.w, img.index.begin() + (y + 1) * img.w);
        out.insert(out.end(), pad, 0);
    }
    return write_file(path, out);
}
