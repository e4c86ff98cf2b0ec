// replay.cpp: the replay file format: a little-endian header, each seat's inputs run-length
// encoded, the checksums, and a hash of the whole file. Every field read is bounds-checked.
#include "replay.h"

#include "safesave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KAVIX_LOGIC_IDENTITY
#define KAVIX_LOGIC_IDENTITY "unknown"
#endif

namespace {

const char MAGIC[] = "KAVIXRPL";    // 8 bytes, no terminator in the file
constexpr int MAGIC_SIZE = 8;
const char GAME_VERSION[] = "5.2";
constexpr int GAME_VERSION_SIZE = 8; // NUL-padded
constexpr uint16_t HEADER_SIZE = 48;
constexpr uint64_t HEADER_MAY_DIFFER = 1;     // flags: the other game of a network match may end elsewhere
constexpr uint64_t HEADER_KNOWN_FLAGS = HEADER_MAY_DIFFER;
constexpr int MAX_FIELD_SIDE = 16384;
constexpr uint64_t HASH_START = 0xcbf29ce484222325ULL; // FNV-1a
constexpr uint64_t HASH_PRIME = 0x100000001b3ULL;
constexpr int HASH_SIZE = 8;
constexpr int SEATS_OF_OTHER_MATCHES = 2;  // Two Humans vs Computer seats MAX_SEATS
constexpr size_t RUN_SIZE = 5;
constexpr size_t CHECK_SIZE = 8;
constexpr size_t COUNT_SIZE = 4;

// Every run one tick long, on every seat, with every checksum: no replay of that many ticks is larger.
constexpr size_t largest_file(size_t nb_ticks, size_t nb_seats)
{
    return HEADER_SIZE + nb_seats * (COUNT_SIZE + RUN_SIZE * nb_ticks) + COUNT_SIZE +
           CHECK_SIZE * (nb_ticks / REPLAY_CHECK_INTERVAL + 1) + HASH_SIZE;
}
constexpr size_t MAX_FILE_BYTES = largest_file(MAX_REPLAY_TICKS, MAX_SEATS);
const int IDENTITY_SPRITES[] = {SPR_BALL, SPR_FAST_BALL, SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP,
                                SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_CPU_BOTTOM,
                                SPR_CPU_BODY, SPR_CPU_TOP};

uint64_t hash_bytes(uint64_t h, const void *data, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * HASH_PRIME;
    return h;
}

// -- writing ----------------------------------------------------------------------------------

void put(std::string *out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_header(std::string *out, const Replay &r)
{
    out->append(MAGIC, MAGIC_SIZE);
    put(out, REPLAY_FORMAT_VERSION, 2);
    put(out, HEADER_SIZE, 2);
    char version[GAME_VERSION_SIZE] = {};
    std::snprintf(version, sizeof version, "%s", GAME_VERSION);
    out->append(version, GAME_VERSION_SIZE);
    put(out, r.build, 8);
    put(out, static_cast<uint64_t>(r.field_w), 2);
    put(out, static_cast<uint64_t>(r.field_h), 2);
    put(out, static_cast<uint64_t>(r.level_id), 1);
    put(out, static_cast<uint64_t>(r.type), 1);
    put(out, static_cast<uint64_t>(r.nb_seats), 1);
    put(out, r.may_differ ? HEADER_MAY_DIFFER : 0, 1);
    put(out, r.seed, 4);
    put(out, r.inputs.size(), 4);
    put(out, REPLAY_CHECK_INTERVAL, 4);
}

// One seat's inputs: the number of runs, then each run as (length in ticks, direction).
void put_runs(std::string *out, const std::vector<TickInput> &inputs, int seat)
{
    std::string runs;
    uint32_t nb_runs = 0;
    size_t i = 0;
    while (i < inputs.size()) {
        uint8_t value = inputs[i].seat[seat];
        size_t start = i;
        while (i < inputs.size() && inputs[i].seat[seat] == value)
            i++;
        put(&runs, i - start, 4);
        put(&runs, value, 1);
        nb_runs++;
    }
    put(out, nb_runs, 4);
    out->append(runs);
}

// -- reading ----------------------------------------------------------------------------------

// Reads fields off a byte string; a read past the end fails and reads nothing.
struct Reader {
    const std::string &bytes;
    size_t pos;

    bool get(uint64_t *v, int n)
    {
        if (bytes.size() - pos < static_cast<size_t>(n))
            return false;
        *v = 0;
        for (int i = 0; i < n; i++)
            *v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += n;
        return true;
    }
    bool get_int(int *v, int n, int lo, int hi)
    {
        uint64_t u;
        if (!get(&u, n) || u < static_cast<uint64_t>(lo) || u > static_cast<uint64_t>(hi))
            return false;
        *v = static_cast<int>(u);
        return true;
    }
    bool expect(const char *text, int n)
    {
        if (bytes.size() - pos < static_cast<size_t>(n) || bytes.compare(pos, n, text, n) != 0)
            return false;
        pos += n;
        return true;
    }
};

struct Failure {
    char *text;
    int size;
    bool operator()(const char *reason) const
    {
        std::snprintf(text, size, "%s", reason);
        return false;
    }
};

// The last 8 bytes hash everything before them: any changed or missing byte shows.
bool whole(const std::string &bytes)
{
    if (bytes.size() < static_cast<size_t>(HEADER_SIZE + HASH_SIZE))
        return false;
    size_t body = bytes.size() - HASH_SIZE;
    Reader tail{bytes, body};
    uint64_t stored = 0;
    tail.get(&stored, HASH_SIZE);
    return stored == hash_bytes(HASH_START, bytes.data(), body);
}

bool get_header(Reader *in, Replay *r, uint32_t *nb_ticks, const Failure &fail)
{
    if (!in->expect(MAGIC, MAGIC_SIZE))
        return fail("it is not a replay");
    // A file that ends within its header tells nothing more: the versions would read as garbage.
    if (in->bytes.size() < static_cast<size_t>(HEADER_SIZE + HASH_SIZE))
        return fail("it is cut short");
    uint64_t version = 0, header_size = 0, interval = 0, flags = 0, ticks = 0, seed = 0;
    in->get(&version, 2);
    if (version != REPLAY_FORMAT_VERSION)
        return fail("it is of another replay format version");
    char game_version[GAME_VERSION_SIZE] = {};
    std::snprintf(game_version, sizeof game_version, "%s", GAME_VERSION);
    if (!in->get(&header_size, 2) || header_size != HEADER_SIZE || !in->expect(game_version, GAME_VERSION_SIZE))
        return fail("it was recorded by another version of the game");
    if (!in->get(&r->build, 8) || r->build != replay_build_identity())
        return fail("it was recorded by another build of the game");
    bool fields = in->get_int(&r->field_w, 2, 1, MAX_FIELD_SIDE) && in->get_int(&r->field_h, 2, 1, MAX_FIELD_SIDE) &&
                  in->get_int(&r->level_id, 1, 1, 3) &&
                  in->get_int(&r->type, 1, GT_HUMAN_VS_HUMAN, GT_TWO_HUMANS_VS_COMPUTER) &&
                  in->get_int(&r->nb_seats, 1, 1, MAX_SEATS) && in->get(&flags, 1) && (flags & ~HEADER_KNOWN_FLAGS) == 0 &&
                  in->get(&seed, 4) && in->get(&ticks, 4) && ticks <= MAX_REPLAY_TICKS &&
                  in->get(&interval, 4) && interval == REPLAY_CHECK_INTERVAL;
    int seats = r->type == GT_TWO_HUMANS_VS_COMPUTER ? MAX_SEATS : SEATS_OF_OTHER_MATCHES;
    if (!fields || r->nb_seats != seats)
        return fail("its header is damaged");
    r->seed = static_cast<uint32_t>(seed);
    r->may_differ = (flags & HEADER_MAY_DIFFER) != 0;
    *nb_ticks = static_cast<uint32_t>(ticks);
    return true;
}

bool get_runs(Reader *in, Replay *r, int seat, uint32_t nb_ticks)
{
    uint64_t nb_runs = 0;
    if (!in->get(&nb_runs, 4) || nb_runs > nb_ticks)
        return false;
    size_t done = 0;
    for (uint64_t k = 0; k < nb_runs; k++) {
        uint64_t length = 0, value = 0;
        if (!in->get(&length, 4) || !in->get(&value, 1) || length == 0 || length > nb_ticks - done ||
            value > INPUT_DOWN)
            return false;
        for (uint64_t t = 0; t < length; t++)
            r->inputs[done + t].seat[seat] = static_cast<uint8_t>(value);
        done += length;
    }
    return done == nb_ticks;
}

bool get_checks(Reader *in, Replay *r, uint32_t nb_ticks)
{
    uint64_t nb = 0;
    if (!in->get(&nb, 4) || nb != nb_ticks / REPLAY_CHECK_INTERVAL)
        return false;
    r->checks.assign(nb, 0);
    for (uint64_t &c : r->checks)
        if (!in->get(&c, 8))
            return false;
    return in->get(&r->final_check, 8);
}

// A replay file being read: the header is checked before the rest is read, so that a large file
// that is no replay, or a replay of another game, costs no more than its first bytes.
struct ReplayFile {
    int fd = -1;
    size_t size = 0;
    struct stat st {};
    std::string bytes;
};

// Appends up to n bytes from the file's current end; false on a read error.
bool read_more(ReplayFile *f, size_t n)
{
    std::string chunk(n, '\0');
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(f->fd, &chunk[done], n - done, static_cast<off_t>(f->bytes.size() + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    f->bytes.append(chunk, 0, done);
    return true;
}

bool read_checked(ReplayFile *f, Replay *r, const Failure &fail)
{
    if (!S_ISREG(f->st.st_mode))
        return fail("it is not a regular file");
    f->size = static_cast<size_t>(f->st.st_size);
    if (f->size > MAX_FILE_BYTES)
        return fail("it is far too large to be a replay");
    if (!read_more(f, HEADER_SIZE + HASH_SIZE))
        return fail("it cannot be read");
    Reader in{f->bytes, 0};
    uint32_t nb_ticks = 0;
    if (!get_header(&in, r, &nb_ticks, fail))
        return false;
    // Longer than its header allows, or grown since it was measured: no replay.
    if (f->size > largest_file(nb_ticks, static_cast<size_t>(r->nb_seats)) || f->bytes.size() > f->size)
        return fail("it is cut short or damaged");
    // One byte past the size it had: a file that grows meanwhile shows as damaged.
    if (!read_more(f, f->size + 1 - f->bytes.size()))
        return fail("it cannot be read");
    return true;
}

} // namespace

uint64_t replay_build_identity()
{
    uint64_t h = hash_bytes(HASH_START, GAME_VERSION, sizeof GAME_VERSION);
    h = hash_bytes(h, KAVIX_LOGIC_IDENTITY, sizeof KAVIX_LOGIC_IDENTITY);
    for (int n : IDENTITY_SPRITES) {
        int size[2] = {data_sprite ? sprite_at(n)->w : 0, data_sprite ? sprite_at(n)->h : 0};
        h = hash_bytes(h, size, sizeof size);
    }
    return h;
}

void record_replay_tick(Replay *r, const TickInput *in, uint64_t checksum_after)
{
    r->inputs.push_back(*in);
    if (r->inputs.size() % REPLAY_CHECK_INTERVAL == 0)
        r->checks.push_back(checksum_after);
    r->final_check = checksum_after;
}

std::string encode_replay(const Replay &r)
{
    std::string out;
    put_header(&out, r);
    for (int seat = 0; seat < r.nb_seats; seat++)
        put_runs(&out, r.inputs, seat);
    put(&out, r.checks.size(), 4);
    for (uint64_t c : r.checks)
        put(&out, c, 8);
    put(&out, r.final_check, 8);
    put(&out, hash_bytes(HASH_START, out.data(), out.size()), HASH_SIZE);
    return out;
}

bool decode_replay(const std::string &bytes, Replay *r, char *error, int error_size)
{
    Failure fail{error, error_size};
    Reader in{bytes, 0};
    uint32_t nb_ticks = 0;
    if (!get_header(&in, r, &nb_ticks, fail))
        return false;
    if (!whole(bytes))
        return fail("it is cut short or damaged");
    r->inputs.assign(nb_ticks, TickInput{});
    for (int seat = 0; seat < r->nb_seats; seat++)
        if (!get_runs(&in, r, seat, nb_ticks))
            return fail("its inputs are damaged");
    if (!get_checks(&in, r, nb_ticks) || in.pos != bytes.size() - HASH_SIZE)
        return fail("its checksums are damaged");
    return true;
}

bool save_replay(const Replay &r, const char *path, char *reason, int reason_size)
{
    SafeSave save;
    bool saved = begin_safe_save(&save, path) && finish_safe_save(&save, encode_replay(r));
    if (!saved && reason != nullptr)
        std::snprintf(reason, static_cast<size_t>(reason_size), "%s", save_error_text(save.error));
    return saved;
}

bool load_replay(const char *path, Replay *r, char *error, int error_size)
{
    Failure fail{error, error_size};
    // Without blocking: a pipe or a device must not hold the game before its first frame.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("it cannot be opened");
    ReplayFile file;
    file.fd = fd;
    bool ok = fstat(fd, &file.st) == 0 ? read_checked(&file, r, fail) : fail("it cannot be read");
    close(fd);
    if (!ok)
        return false;
    return decode_replay(file.bytes, r, error, error_size);
}
