// icon_files.cpp: the PNG and XPM writers of the desktop icon. Nothing in them depends on the
// time or the machine, so the same picture always gives the same bytes.
#include "image.h"

#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The fixed eight bytes that every PNG file must start with; write_png puts them before the first
// chunk.
constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int PNG_BIT_DEPTH = 8;
// Bit depth 8 with colour type 6 means four 8-bit channels, red, green, blue and alpha, which
// matches RgbaImage's byte layout, so rows can be copied unchanged.
constexpr int PNG_COLOUR_RGBA = 6;
constexpr unsigned char PNG_FILTER_NONE = 0;
// Same threshold as XPM_PAINTED in the icon maker and PAINTED in quantise, so the colours quantise
// reduces are exactly the pixels painted here.
constexpr unsigned char XPM_OPAQUE = 128;  // alpha from which an XPM pixel is painted
// Two characters a pixel: enough codes for every colour of an antialiased picture.
const char XPM_CODES[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@";
// The size minus the terminating NUL, here 64, so two characters give 64 * 64 = 4096 codes.
constexpr int NB_XPM_CODES = sizeof XPM_CODES - 1;
// No character of XPM_CODES is a space, so this code never collides with a colour's code.
const char XPM_TRANSPARENT[] = "  ";
// write_argb_icons starts a new line after every eighth pixel word of a picture.
constexpr size_t ARGB_WORDS_A_LINE = 8;

// PNG stores its numbers big-endian; only the low 32 bits of v are written.
void put_u32_be(std::vector<unsigned char> &out, uLong v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xff));
}

// A chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<unsigned char> &out, const char type[4], const std::vector<unsigned char> &data)
{
    // The length counts only the data, not the type or the CRC.
    put_u32_be(out, data.size());
    // Remembers where the type starts, so the CRC covers type and data but not the length.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32_be(out, crc32(0, &out[type_at], static_cast<uInt>(out.size() - type_at)));
}

// The first character is n / 64 and the second is n % 64; e.g. 0 gives "aa" and 70 gives "bg".
std::string xpm_code(int n)
{
    return {XPM_CODES[n / NB_XPM_CODES], XPM_CODES[n % NB_XPM_CODES]};
}

} // namespace

// Builds IHDR, one zlib stream of all rows as IDAT, then an empty IEND; false if compression or
// writing fails.
bool write_png(const std::string &path, const RgbaImage &img)
{
    std::vector<unsigned char> header;
    put_u32_be(header, img.w);
    put_u32_be(header, img.h);
    // Compression method 0, filter method 0 and interlace 0 (none) follow the depth and colour
    // type.
    header.insert(header.end(), {PNG_BIT_DEPTH, PNG_COLOUR_RGBA, 0, 0, 0});

    // each row starts with its filter type
    const size_t row_bytes = static_cast<size_t>(img.w) * 4;
    std::vector<unsigned char> raw;
    for (int y = 0; y < img.h; y++) {
        raw.push_back(PNG_FILTER_NONE);
        raw.insert(raw.end(), img.rgba.begin() + y * row_bytes, img.rgba.begin() + (y + 1) * row_bytes);
    }
    // compressBound is the worst case; compress2 replaces packed_size with the real length, which
    // resize then keeps.
    uLongf packed_size = compressBound(raw.size());
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packed_size);

    std::vector<unsigned char> out(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return write_file(path, out);
}

bool write_xpm(const std::string &path, const char *name, const RgbaImage &img)
{
    // colours numbered in reading order of their first pixel
    std::map<unsigned, int> codes;
    std::vector<std::string> rows;
    for (int y = 0; y < img.h; y++) {
        std::string row;
        for (int x = 0; x < img.w; x++) {
            const unsigned char *px = &img.rgba[(static_cast<size_t>(y) * img.w + x) * 4];
            if (px[3] < XPM_OPAQUE) {
                row += XPM_TRANSPARENT;
                continue;
            }
            // The colour key is 0xRRGGBB; alpha is dropped once the pixel counts as painted.
            const unsigned colour = px[0] << 16 | px[1] << 8 | px[2];
            // emplace leaves an existing colour's number untouched, so each colour keeps the
            // number of its first pixel.
            auto found = codes.emplace(colour, static_cast<int>(codes.size())).first;
            // Stops with false once a picture has more than 4095 distinct painted colours.
            if (found->second >= NB_XPM_CODES * NB_XPM_CODES - 1)
                return false;
            row += xpm_code(found->second);
        }
        rows.push_back(row);
    }
    // The map iterates by colour value, so lines are placed by code number to keep the table in
    // code order.
    std::vector<std::string> colours(codes.size());
    for (const auto &[colour, n] : codes) {
        char line[32];
        // E.g. code "ab" for colour 0x1E2848 gives the line `ab c #1E2848`.
        std::snprintf(line, sizeof line, "%s c #%06X", xpm_code(n).c_str(), colour);
        colours[n] = line;
    }

    std::string text = "/* XPM */\nstatic const char *" + std::string(name) + "[] = {\n";
    char values[64];
    // Width, height, colour count including the transparent entry, and two characters a pixel.
    std::snprintf(values, sizeof values, "%d %d %zu 2", img.w, img.h, codes.size() + 1);
    text += "\"" + std::string(values) + "\",\n";
    text += "\"" + std::string(XPM_TRANSPARENT) + " c None\",\n";
    for (const std::string &c : colours)
        text += "\"" + c + "\",\n";
    for (size_t i = 0; i < rows.size(); i++)
        text += "\"" + rows[i] + (i + 1 < rows.size() ? "\",\n" : "\"\n");
    text += "};\n";
    return write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

bool write_argb_icons(const std::string &path, const char *name, const std::vector<RgbaImage> &icons)
{
    std::string text = "/* The window's icons for _NET_WM_ICON: width, height, then ARGB pixels. */\n";
    text += "static const unsigned int " + std::string(name) + "[] = {\n";
    char word[16];
    for (const RgbaImage &img : icons) {
        std::snprintf(word, sizeof word, "%d, %d,\n", img.w, img.h);
        text += word;
        for (size_t i = 0; i < img.rgba.size(); i += 4) {
            const unsigned char *px = &img.rgba[i];
            // Reorders RGBA bytes to 0xAARRGGBB; e.g. red 30, green 40, blue 72, alpha 255 gives
            // 0xFF1E2848.
            unsigned argb = static_cast<unsigned>(px[3]) << 24 | px[0] << 16 | px[1] << 8 | px[2];
            std::snprintf(word, sizeof word, "0x%08X,", argb);
            text += word;
            // i / 4 is the pixel's index within this picture, so the count of eight restarts with
            // each picture.
            text += (i / 4 + 1) % ARGB_WORDS_A_LINE == 0 ? "\n" : "";
        }
    }
    text += "};\n";
    return write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}
