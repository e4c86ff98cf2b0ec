// datacheck.cpp: walks a datafile's object headers and the sizes inside the objects the library
// builds, so that a cut or damaged file is refused before load_datafile reads past its end or
// builds a font or a sample from sizes its data does not have.
#include "datacheck.h"

#include "kavix.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr long READ_BLOCK = 4096;
constexpr int64_t MAX_RESERVED_BYTES = int64_t(16) << 20; // the shipped files hold a few hundred KB
constexpr int MAX_NESTING = 8;          // datafiles inside datafiles: far more than any real file
constexpr uint32_t OLD_FONT_CHARS = 95; // the fixed-size and proportional fonts of old versions
constexpr uint32_t FONT_RANGES = 0;
constexpr uint32_t FONT_FIXED_8 = 8;
constexpr uint32_t FONT_FIXED_16 = 16;
constexpr uint32_t FONT_PROPORTIONAL = 0xFFFF; // -1 in 16 bits
constexpr uint32_t FONT_MONO = 1;
constexpr uint32_t FONT_MONO_ALT = 255;
constexpr uint32_t GLYPH_HEADER = 4;    // width and height
constexpr int BITS_PER_BYTE = 8;

// A window on bytes in memory, read big-endian; every read fails once the window is exhausted.
struct Span {
    const unsigned char *p;
    uint64_t left;
};

bool take(Span *s, uint64_t n, Span *out = nullptr)
{
    if (n > s->left)
        return false;
    if (out)
        *out = Span{s->p, n};
    s->p += n;
    s->left -= n;
    return true;
}

bool get(Span *s, int nb_bytes, uint32_t *value)
{
    Span field;
    if (!take(s, static_cast<uint64_t>(nb_bytes), &field))
        return false;
    *value = 0;
    for (int i = 0; i < nb_bytes; i++)
        *value = (*value << BITS_PER_BYTE) | field.p[i];
    return true;
}

bool get8(Span *s, uint32_t *v) { return get(s, 1, v); }
bool get16(Span *s, uint32_t *v) { return get(s, 2, v); }
bool get32(Span *s, uint32_t *v) { return get(s, 4, v); }

// Bytes per pixel of a stored bitmap of the given colour depth; 0 for a depth that does not exist.
// 32-bit images are stored as 8.8.8 RGB; -32 marks RGBA.
uint64_t stored_pixel_size(int depth)
{
    switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24:
    case 32: return 3;
    case -32: return 4;
    default: return 0;
    }
}

// A width, a height and width x height pixels of the given size.
bool picture_fits(Span *s, uint64_t pixel_size)
{
    uint32_t w, h;
    return pixel_size > 0 && get16(s, &w) && get16(s, &h) && take(s, uint64_t(w) * h * pixel_size);
}

bool bitmap_fits(Span s)
{
    uint32_t depth;
    return get16(&s, &depth) && picture_fits(&s, stored_pixel_size(static_cast<int16_t>(depth)));
}

bool rle_sprite_fits(Span s)
{
    uint32_t depth, w, h, size;
    return get16(&s, &depth) && stored_pixel_size(static_cast<int16_t>(depth)) > 0 && get16(&s, &w) &&
           get16(&s, &h) && get32(&s, &size) && take(&s, size);
}

bool sample_fits(Span s)
{
    uint32_t bits, freq, length;
    if (!get16(&s, &bits) || !get16(&s, &freq) || !get32(&s, &length))
        return false;
    int signed_bits = static_cast<int16_t>(bits);
    uint64_t channels = signed_bits < 0 ? 2 : 1; // negative bits: stereo
    int sample_bits = signed_bits < 0 ? -signed_bits : signed_bits;
    if (sample_bits != 8 && sample_bits != 16)
        return false;
    return take(&s, uint64_t(length) * channels * static_cast<uint64_t>(sample_bits / BITS_PER_BYTE));
}

bool midi_fits(Span s)
{
    uint32_t divisions, length;
    if (!get16(&s, &divisions))
        return false;
    for (uint32_t i = 0; i < MIDI_TRACKS; i++) {
        if (!get32(&s, &length) || !take(&s, length))
            return false;
    }
    return true;
}

// One range of glyphs: mono glyphs are bit-packed rows, colour glyphs are small bitmaps.
bool glyph_range_fits(Span *s)
{
    uint32_t kind, first, last;
    if (!get8(s, &kind) || !get32(s, &first) || !get32(s, &last) || last < first)
        return false;
    // Each glyph takes at least its header: a count beyond that is damage, caught before the walk.
    uint64_t count = uint64_t(last) - first + 1;
    if (count > s->left / GLYPH_HEADER)
        return false;
    bool mono = kind == FONT_MONO || kind == FONT_MONO_ALT;
    uint64_t pixel_size = stored_pixel_size(static_cast<signed char>(kind));
    for (uint64_t i = 0; i < count; i++) {
        uint32_t w, h;
        if (mono) {
            if (!get16(s, &w) || !get16(s, &h) || !take(s, uint64_t((w + 7) / BITS_PER_BYTE) * h))
                return false;
        } else if (!picture_fits(s, pixel_size)) {
            return false;
        }
    }
    return true;
}

bool font_fits(Span s)
{
    uint32_t kind, nb_ranges;
    if (!get16(&s, &kind))
        return false;
    switch (kind) {
    case FONT_FIXED_8:
    case FONT_FIXED_16:
        return take(&s, uint64_t(OLD_FONT_CHARS) * kind);
    case FONT_PROPORTIONAL:
        for (uint32_t i = 0; i < OLD_FONT_CHARS; i++) {
            if (!picture_fits(&s, 1))
                return false;
        }
        return true;
    case FONT_RANGES:
        if (!get16(&s, &nb_ranges) || nb_ranges == 0)
            return false;
        for (uint32_t i = 0; i < nb_ranges; i++) {
            if (!glyph_range_fits(&s))
                return false;
        }
        return true;
    default:
        return false;
    }
}

// One object of a list: its type and its bytes as they lie in the file.
struct Entry {
    uint64_t type_offset;   // of its type, after its properties, from the start of the list
    uint32_t type;
    bool compressed;
    uint64_t length;        // of its contents once expanded
    Span stored;
};

bool skip_properties(Span *s, uint32_t *type)
{
    uint32_t id, size;
    if (!get32(s, type))
        return false;
    while (*type == static_cast<uint32_t>(DAT_PROPERTY)) {
        if (!get32(s, &id) || !get32(s, &size) || !take(s, size) || !get32(s, type))
            return false;
    }
    return true;
}

bool read_entry(Span *s, const unsigned char *list_start, Entry *e)
{
    uint32_t stored_size, expanded_size;
    if (!skip_properties(s, &e->type))
        return false;
    e->type_offset = static_cast<uint64_t>(s->p - list_start) - sizeof(uint32_t);
    if (!get32(s, &stored_size) || !get32(s, &expanded_size))
        return false;
    int32_t expanded = static_cast<int32_t>(expanded_size);
    e->compressed = expanded < 0;
    e->length = e->compressed ? static_cast<uint64_t>(-int64_t(expanded)) : expanded_size;
    // An object stored as it is has the same size in the file and expanded.
    if (static_cast<int32_t>(stored_size) < 0 || (!e->compressed && stored_size != expanded_size))
        return false;
    return take(s, stored_size, &e->stored);
}

// The objects of a list: the object count, then the objects. On failure *bad is the index of the
// object that does not fit, or -1 when the count itself is missing.
bool read_list(Span s, std::vector<Entry> *entries, long *bad)
{
    const unsigned char *start = s.p;
    uint32_t count;
    *bad = -1;
    entries->clear();
    if (!get32(&s, &count))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        Entry e;
        if (!read_entry(&s, start, &e)) {
            *bad = static_cast<long>(i);
            return false;
        }
        entries->push_back(e);
    }
    return true;
}

bool contents_fit(uint32_t type, Span contents, int depth);

// A datafile inside a datafile. Its objects stored as they are are checked like any other; the
// compressed ones can only be found whole, since only the library expands them.
bool nested_list_fits(Span contents, int depth)
{
    std::vector<Entry> entries;
    long bad;
    if (depth > MAX_NESTING || !read_list(contents, &entries, &bad))
        return false;
    for (const Entry &e : entries) {
        if (!e.compressed && !contents_fit(e.type, e.stored, depth))
            return false;
    }
    return true;
}

// Whether the sizes inside an object of a type the library builds agree with its length.
bool contents_fit(uint32_t type, Span contents, int depth)
{
    switch (static_cast<int>(type)) {
    case DAT_BITMAP:
    case DAT_C_SPRITE:
    case DAT_XC_SPRITE: return bitmap_fits(contents);
    case DAT_RLE_SPRITE: return rle_sprite_fits(contents);
    case DAT_SAMPLE: return sample_fits(contents);
    case DAT_FONT: return font_fits(contents);
    case DAT_MIDI: return midi_fits(contents);
    case DAT_FILE: return nested_list_fits(contents, depth + 1);
    default: return true; // kept by the library as raw bytes
    }
}

// Reads n bytes, growing the buffer as data arrives, so that a false length costs no memory.
bool read_exactly(PACKFILE *f, uint64_t n, Bytes *out)
{
    unsigned char block[READ_BLOCK];
    out->clear();
    while (n > 0) {
        long want = n < uint64_t(READ_BLOCK) ? static_cast<long>(n) : READ_BLOCK;
        long got = pack_fread(block, want, f);
        if (got > 0)
            out->insert(out->end(), block, block + got);
        if (got != want)
            return false;
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

// The whole file as the library reads it: expanded, when the file is compressed as a whole.
bool read_stream(const char *path, Bytes *out)
{
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f)
        return false;
    unsigned char block[READ_BLOCK];
    long got;
    out->clear();
    // Room for a file stored as it is, taken once: each doubling of the buffer would touch fresh
    // pages again. A file packed whole grows past it as it expands; a huge one grows as it is read.
    out->reserve(static_cast<size_t>(std::clamp<int64_t>(file_size_ex(path), 0, MAX_RESERVED_BYTES)));
    while ((got = pack_fread(block, READ_BLOCK, f)) > 0)
        out->insert(out->end(), block, block + got);
    pack_fclose(f);
    return true;
}

// Expands one object of the root list through a packfile chunk, as the library will.
bool expand_object(PACKFILE *f, const Entry &e, Bytes *contents)
{
    if (static_cast<uint32_t>(pack_mgetl(f)) != e.type)
        return false; // the previous object's compressed data left the reads out of step
    PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
    if (!chunk)
        return false;
    bool whole = read_exactly(chunk, e.length, contents);
    pack_fclose_chunk(chunk);
    return whole;
}

// Walks the root list again the way the library does and checks every object's contents. The
// layout is known to be whole, so every read below stays inside the file.
bool root_contents_fit(const char *path, const std::vector<Entry> &entries, long *bad)
{
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f)
        return false;
    pack_mgetl(f); // the datafile magic
    uint64_t position = 0; // within the list
    Bytes contents;
    bool fit = true;
    for (size_t i = 0; fit && i < entries.size(); i++) {
        const Entry &e = entries[i];
        *bad = static_cast<long>(i);
        // the count, or the previous object's end, and this object's properties
        fit = read_exactly(f, e.type_offset - position, &contents) && expand_object(f, e, &contents) &&
              contents_fit(e.type, Span{contents.data(), contents.size()}, 0);
        position = e.type_offset + 3 * sizeof(uint32_t) + e.stored.left;
    }
    pack_fclose(f);
    return fit;
}

// Objects stored as they are lie whole in the stream already read: checked there, without a
// second pass through the file.
bool stored_contents_fit(const std::vector<Entry> &entries, long *bad)
{
    for (size_t i = 0; i < entries.size(); i++) {
        *bad = static_cast<long>(i);
        if (!contents_fit(entries[i].type, entries[i].stored, 0))
            return false;
    }
    return true;
}

bool any_compressed(const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        if (e.compressed)
            return true;
    }
    return false;
}

} // namespace

int check_datafile_structure(const char *path, char *reason, size_t reason_size)
{
    Bytes stream;
    if (!read_stream(path, &stream))
        return YES; // the library cannot open it either, and says so
    Span s{stream.data(), stream.size()};
    uint32_t magic;
    if (!get32(&s, &magic) || magic != static_cast<uint32_t>(DAT_MAGIC)) {
        std::snprintf(reason, reason_size, "it is not a datafile");
        return NO;
    }
    std::vector<Entry> entries;
    long bad;
    if (!read_list(s, &entries, &bad)) {
        if (bad < 0)
            std::snprintf(reason, reason_size, "its object count is missing");
        else
            std::snprintf(reason, reason_size, "object %ld runs past the end of the file", bad);
        return NO;
    }
    bool fit = any_compressed(entries) ? root_contents_fit(path, entries, &bad) : stored_contents_fit(entries, &bad);
    if (!fit) {
        std::snprintf(reason, reason_size, "object %ld does not hold together", bad);
        return NO;
    }
    return YES;
}
