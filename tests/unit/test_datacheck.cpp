// test_datacheck.cpp: the structure check of datafiles, on small hand-made files and on mutated
// copies of the game's own, which the library must then load and draw without reading astray.
#include "datacheck.h"
#include "kavix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const char TEST_FILE[] = "test-check.dat";
constexpr size_t REASON_SIZE = 96;
constexpr size_t HEAD_BYTES = 600;
constexpr int FUZZ_ROUNDS = 80;

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// An object stored as it is: type, both sizes, contents.
std::string object(int type, const std::string &contents)
{
    uint32_t size = static_cast<uint32_t>(contents.size());
    return be32(static_cast<uint32_t>(type)) + be32(size) + be32(size) + contents;
}

std::string property(int type, const std::string &text)
{
    return be32(static_cast<uint32_t>(DAT_PROPERTY)) + be32(static_cast<uint32_t>(type)) +
           be32(static_cast<uint32_t>(text.size())) + text;
}

// An object list: the count, then the objects.
std::string list(const std::vector<std::string> &objects)
{
    std::string s = be32(static_cast<uint32_t>(objects.size()));
    for (const std::string &o : objects)
        s += o;
    return s;
}

// An uncompressed datafile holding the list.
std::string datafile(const std::vector<std::string> &objects) { return "slh.ALL." + list(objects); }

// An 8-bit bitmap of w x h pixels, with `pixels` bytes of data.
std::string bitmap(int w, int h, size_t pixels) { return be16(8) + be16(w) + be16(h) + std::string(pixels, '\x07'); }

// An 8-bit mono sample of `length` frames, with `frames` bytes of data.
std::string sample(uint32_t length, size_t frames) { return be16(8) + be16(22050) + be32(length) + std::string(frames, '\x80'); }

// A mono font of characters first to last, each 8 x 2 pixels (one byte a row), with `glyphs` glyphs of data.
std::string mono_font(uint32_t first, uint32_t last, uint32_t glyphs)
{
    std::string s = be16(0) + be16(1) + std::string(1, '\x01') + be32(first) + be32(last);
    for (uint32_t i = 0; i < glyphs; i++)
        s += be16(8) + be16(2) + std::string("\x3c\x42", 2);
    return s;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(bytes.size()));
}

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CheckCase {
    const char *name;
    std::string bytes;
    const char *reason; // nullptr: accepted
};

TEST(DataCheck, RefusesFilesThatDoNotHoldTogether)
{
    std::string nested = object(DAT_FILE, list({object(DAT_BITMAP, bitmap(2, 2, 4))}));
    std::string deep = object(DAT_DATA, "x");
    for (int i = 0; i < 12; i++)
        deep = object(DAT_FILE, list({deep}));
    const CheckCase cases[] = {
        {"GoodObjects",
         datafile({property(DAT_NAME, "BALL") + object(DAT_BITMAP, bitmap(2, 2, 4)), object(DAT_SAMPLE, sample(3, 3)),
                   object(DAT_FONT, mono_font('A', 'B', 2)), nested, object(DAT_DATA, "raw")}),
         nullptr},
        {"NoCount", "slh.ALL.", "its object count is missing"},
        {"NotADatafile", "slh.all." + list({}), "it is not a datafile"},
        {"FewerObjectsThanCounted", "slh.ALL." + be32(2) + object(DAT_DATA, "raw"), "object 1 runs past the end of the file"},
        {"ObjectCut", datafile({object(DAT_DATA, "raw")}).substr(0, 22), "object 0 runs past the end of the file"},
        {"PropertyPastTheEnd", "slh.ALL." + be32(1) + be32(DAT_PROPERTY) + be32(DAT_NAME) + be32(1000) + "BALL",
         "object 0 runs past the end of the file"},
        {"FontWithMoreGlyphsThanData", datafile({object(DAT_FONT, mono_font('A', 'Z', 2))}), "object 0 does not hold together"},
        {"FontWithoutRanges", datafile({object(DAT_FONT, be16(0) + be16(0))}), "object 0 does not hold together"},
        {"SampleLongerThanItsData", datafile({object(DAT_SAMPLE, sample(1000000, 3))}), "object 0 does not hold together"},
        {"BitmapLargerThanItsData", datafile({object(DAT_DATA, ""), object(DAT_BITMAP, bitmap(300, 300, 4))}),
         "object 1 does not hold together"},
        {"BitmapOfNoDepth", datafile({object(DAT_BITMAP, be16(12) + be16(1) + be16(1) + "xx")}), "object 0 does not hold together"},
        {"NestedBitmapLargerThanItsData", datafile({object(DAT_FILE, list({object(DAT_BITMAP, bitmap(9, 9, 4))}))}),
         "object 0 does not hold together"},
        {"NestedTooDeep", datafile({deep}), "object 0 does not hold together"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(TEST_FILE, c.bytes);
        char reason[REASON_SIZE] = "";
        EXPECT_EQ(check_datafile_structure(TEST_FILE, reason, sizeof reason), c.reason ? NO : YES);
        EXPECT_STREQ(reason, c.reason ? c.reason : "");
    }
}

// What the check accepts, the library reads as the check read it.
TEST(DataCheck, AcceptedHandMadeFileLoads)
{
    write_bytes(TEST_FILE, datafile({object(DAT_BITMAP, bitmap(2, 3, 6)), object(DAT_SAMPLE, sample(3, 3)),
                                     object(DAT_FONT, mono_font('A', 'B', 2))}));
    char reason[REASON_SIZE] = "";
    ASSERT_EQ(check_datafile_structure(TEST_FILE, reason, sizeof reason), YES) << reason;
    DATAFILE *d = load_datafile(TEST_FILE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<BITMAP *>(d[0].dat)->h, 3);
    EXPECT_EQ(static_cast<SAMPLE *>(d[1].dat)->len, 3u);
    EXPECT_EQ(text_length(static_cast<FONT *>(d[2].dat), "AB"), 16);
    unload_datafile(d);
}

// A missing file is left to the library, whose refusal the game reports as a missing file.
TEST(DataCheck, MissingFileIsLeftToTheLibrary)
{
    char reason[REASON_SIZE] = "";
    EXPECT_EQ(check_datafile_structure("no-such-file.dat", reason, sizeof reason), YES);
}

// The game's own files, stored as they are as shipped, and compressed object by object or whole.
TEST(DataCheck, ShippedFilesPassInEveryCompression)
{
    for (const char *level : {"-c0", "-c1", "-c2"}) {
        for (const char *file : {"data/sprites.dat", "data/sfx.dat", "data/fonts.dat"}) {
            SCOPED_TRACE(std::string(file) + " " + level);
            ASSERT_EQ(std::system(("cp " + std::string(file) + " " + TEST_FILE + " && dat " + level + " " + TEST_FILE +
                                   " > /dev/null")
                                      .c_str()),
                      0);
            char reason[REASON_SIZE] = "";
            EXPECT_EQ(check_datafile_structure(TEST_FILE, reason, sizeof reason), YES) << reason;
        }
    }
}

// Draws, plays or reads every object the library built, so that a sanitized build sees any read
// outside what was loaded.
void use_every_object(const DATAFILE *d)
{
    BITMAP *canvas = create_bitmap(64, 64);
    for (int i = 0; d[i].type != DAT_END; i++) {
        if (d[i].type == DAT_FONT) {
            const FONT *f = static_cast<const FONT *>(d[i].dat);
            textout_ex(canvas, f, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
                       0, 0, makecol(255, 255, 255), -1);
            text_length(f, "Kavix");
        } else if (d[i].type == DAT_BITMAP) {
            draw_sprite(canvas, static_cast<BITMAP *>(d[i].dat), 0, 0);
        } else if (d[i].type == DAT_SAMPLE) {
            const SAMPLE *s = static_cast<const SAMPLE *>(d[i].dat);
            const unsigned char *p = static_cast<const unsigned char *>(s->data);
            unsigned long sum = 0;
            for (unsigned long k = 0; k < s->len * (s->stereo ? 2u : 1u) * (s->bits / 8u); k++)
                sum += p[k];
            EXPECT_GE(sum, 0u);
        }
    }
    destroy_bitmap(canvas);
}

// Mutated copies of the game's datafiles, compressed and stored as they are: the check never
// crashes, and a file it lets through loads and draws without a read astray.
TEST(DataCheck, FuzzedDatafilesAreRefusedOrLoadWhole)
{
    std::mt19937 rng(2004);
    for (const char *level : {"-c0", "-c1"}) {
        for (const char *file : {"data/sprites.dat", "data/sfx.dat", "data/fonts.dat"}) {
            ASSERT_EQ(std::system(("cp " + std::string(file) + " fuzz-base.dat && dat " + level + " fuzz-base.dat > /dev/null").c_str()), 0);
            const std::string good = read_bytes("fuzz-base.dat");
            for (int round = 0; round < FUZZ_ROUNDS; round++) {
                std::string bytes = good;
                switch (round % 4) {
                case 0: // flip bytes anywhere
                case 1: // or among the headers and the first objects' own sizes
                    for (int k = 0; k < 1 + static_cast<int>(rng() % 8); k++) {
                        size_t span = round % 4 ? std::min(bytes.size(), HEAD_BYTES) : bytes.size();
                        bytes[rng() % span] ^= static_cast<char>(1 + rng() % 255);
                    }
                    break;
                case 2: // cut short
                    bytes.resize(rng() % bytes.size());
                    break;
                default: // the header, then random content
                    bytes.resize(8 + rng() % 400);
                    for (size_t k = 8; k < bytes.size(); k++)
                        bytes[k] = static_cast<char>(rng());
                }
                SCOPED_TRACE(std::string(file) + " " + level + " round " + std::to_string(round));
                write_bytes(TEST_FILE, bytes);
                char reason[REASON_SIZE] = "";
                if (check_datafile_structure(TEST_FILE, reason, sizeof reason) == NO)
                    continue;
                DATAFILE *d = load_datafile(TEST_FILE);
                if (!d)
                    continue;
                use_every_object(d);
                unload_datafile(d);
            }
        }
    }
}

} // namespace
