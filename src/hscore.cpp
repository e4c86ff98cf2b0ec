// hscore.cpp: the high-score tables and their password-protected score files.
#include "hscore.h"

#include "safesave.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifndef KAVIX_SCORE_PASSWORD
#define KAVIX_SCORE_PASSWORD "quor"
#endif

const char EMPTY_NAME[] = "Default";
const char UNREADABLE_MARK[] = ".unreadable";
constexpr int MAX_ASIDE_NUMBER = 99;
constexpr size_t MAX_SCORE_FILE_BYTES = 1 << 20; // far above any table's few hundred bytes
constexpr int ENTRY_BYTES = 4 + SCORE_NAME_SIZE; // score, then the name field
constexpr int COUNT_BYTES = 4;

// Score files store 32-bit little-endian integers, whatever the machine.
void put_le32(unsigned char *out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get_le32(const unsigned char *in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

bool read_exactly(PACKFILE *f, void *dst, long n)
{
    return pack_fread(dst, n, f) == n;
}

bool write_exactly(PACKFILE *f, const void *src, long n)
{
    return pack_fwrite(src, n, f) == n;
}

ScoreEntry *empty_table_for_unreadable_file(const char *path)
{
    std::fprintf(fp, "Unable to read the file \"%s\"!\nCreating an empty table...\n", path);
    ScoreEntry *table = create_empty_score_table(NB_HIGH_SCORES);
    std::fprintf(fp, table ? "Done!\n" : "Internal error: mem error!\n");
    return table;
}

void encode_entry(unsigned char *raw, const ScoreEntry *e)
{
    std::memset(raw, 0, ENTRY_BYTES);
    put_le32(raw, e->score);
    std::snprintf(reinterpret_cast<char *>(raw + 4), SCORE_NAME_SIZE, "%s", e->name);
}

void decode_entry(ScoreEntry *e, const unsigned char *raw)
{
    e->score = get_le32(raw);
    std::memcpy(e->name, raw + 4, SCORE_NAME_SIZE);
    e->name[SCORE_NAME_SIZE - 1] = '\0';
}

// The file's bytes are laid over the table's own: where a short file ends, even inside an entry,
// the rest of the table keeps what it held.
void read_entries(PACKFILE *f, ScoreEntry *table, int n)
{
    unsigned char raw[NB_HIGH_SCORES * ENTRY_BYTES];
    unsigned char got[sizeof raw];
    n = std::min(n, NB_HIGH_SCORES);
    for (int i = 0; i < n; i++)
        encode_entry(raw + i * ENTRY_BYTES, &table[i]);
    long nb_read = pack_fread(got, n * ENTRY_BYTES, f);
    if (nb_read > 0)
        std::memcpy(raw, got, static_cast<size_t>(nb_read));
    for (int i = 0; i < n; i++)
        decode_entry(&table[i], raw + i * ENTRY_BYTES);
}

// The unpacked file: the count, then the entries; each entry is logged as it goes in.
std::string table_bytes(const ScoreEntry *table, int n)
{
    unsigned char raw[ENTRY_BYTES];
    put_le32(raw, static_cast<uint32_t>(n));
    std::string bytes(reinterpret_cast<const char *>(raw), COUNT_BYTES);
    for (int i = 0; i < n; i++) {
        encode_entry(raw, &table[i]);
        bytes.append(reinterpret_cast<const char *>(raw), ENTRY_BYTES);
        std::fprintf(fp, "Name = %s Score = %lu\n", table[i].name,
                     static_cast<unsigned long>(table[i].score));
    }
    return bytes;
}

// The library packs and encrypts into memory; the result is unpacked again to prove it whole.
bool pack_in_memory(const std::string &plain, std::string *packed)
{
    MemoryFile m;
    if (!open_memory_file(&m))
        return false;
    PACKFILE *f = pack_fopen(m.path, "wp");
    bool ok = f && write_exactly(f, plain.data(), static_cast<long>(plain.size()));
    ok = f && pack_fclose(f) == 0 && ok;
    std::string back(plain.size() + 1, '\0');
    f = ok ? pack_fopen(m.path, "rp") : nullptr;
    ok = f && pack_fread(&back[0], static_cast<long>(back.size()), f) == static_cast<long>(plain.size());
    if (f)
        pack_fclose(f);
    back.resize(plain.size());
    ok = ok && back == plain && read_memory_file(&m, packed);
    close_memory_file(&m);
    return ok;
}

void fill_empty(ScoreEntry *table)
{
    for (int i = 0; i < NB_HIGH_SCORES; i++) {
        table[i].score = 0;
        std::snprintf(table[i].name, SCORE_NAME_SIZE, "%s", EMPTY_NAME);
    }
}

bool same_entry(const ScoreEntry &a, const ScoreEntry &b)
{
    return a.score == b.score && std::strncmp(a.name, b.name, SCORE_NAME_SIZE) == 0;
}

// A file that cannot be read is kept under another name, beside it, before anything replaces it;
// false when it cannot be moved.
bool move_unreadable_aside(const char *path)
{
    std::string target = path;
    char real[PATH_MAX];
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, real))
        target = real;
    if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true; // not a file with a table: the save refuses it by itself
    std::string aside = target + UNREADABLE_MARK;
    for (int i = 2; i <= MAX_ASIDE_NUMBER && lstat(aside.c_str(), &st) == 0; i++)
        aside = target + UNREADABLE_MARK + "." + std::to_string(i);
    if (lstat(aside.c_str(), &st) == 0 || rename(target.c_str(), aside.c_str()) != 0)
        return false;
    std::fprintf(fp, "The unreadable file \"%s\" is kept as \"%s\"\n", path, aside.c_str());
    return true;
}

// The table on disk now, or an empty one; an unreadable file is moved aside first. False when
// it could not be moved: then nothing may replace it.
bool take_table_on_disk(const char *path, ScoreEntry *table)
{
    fill_empty(table);
    if (read_score_file(path, table) != SCORES_UNREADABLE)
        return true;
    fill_empty(table);
    return move_unreadable_aside(path);
}

void write_table(const ScoreEntry *table, const char *path, int n)
{
    SafeSave save;
    if (!begin_safe_save(&save, path)) {
        std::fprintf(fp, "Error : Unable to create \"%s\"!\n", path);
        return;
    }
    std::fprintf(fp, "Writing...\n");
    std::string packed;
    bool saved = pack_in_memory(table_bytes(table, n), &packed);
    if (saved)
        saved = finish_safe_save(&save, packed);
    else
        abandon_safe_save(&save);
    if (!saved)
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", path);
}

} // namespace

const char *score_file_password() { return KAVIX_SCORE_PASSWORD; }

ScoreEntry *create_empty_score_table(int n)
{
    ScoreEntry *table = n > 0 ? static_cast<ScoreEntry *>(std::calloc(n, sizeof(ScoreEntry))) : nullptr;
    if (!table) {
        std::fprintf(fp, "Mem error : table\n");
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        table[i].score = 0;
        std::snprintf(table[i].name, SCORE_NAME_SIZE, "%s", EMPTY_NAME);
    }
    return table;
}

ScoreEntry *load_scores(const char *path, int *nb)
{
    ScoreEntry *table = create_empty_score_table(NB_HIGH_SCORES);
    if (!table)
        return empty_table_for_unreadable_file(path);
    if (read_score_file(path, table) != SCORES_READ) {
        std::free(table);
        return empty_table_for_unreadable_file(path);
    }
    std::fprintf(fp, "Reading high score table...Done!\n");
    *nb = NB_HIGH_SCORES;
    return table;
}

ScoreFileState read_score_file(const char *path, ScoreEntry *table)
{
    std::string bytes;
    if (!read_regular_file(path, MAX_SCORE_FILE_BYTES, &bytes))
        return errno == ENOENT ? SCORES_MISSING : SCORES_UNREADABLE;
    // The library decrypts only from a path: the bytes read are handed over in memory.
    MemoryFile m;
    if (!open_memory_file(&m))
        return SCORES_UNREADABLE;
    bool copied = pwrite(m.fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    PACKFILE *f = copied ? pack_fopen(m.path, "rp") : nullptr;
    // Every file the game writes holds exactly one table; any other count is not ours.
    unsigned char raw[COUNT_BYTES];
    bool ours = f && read_exactly(f, raw, COUNT_BYTES) && get_le32(raw) == NB_HIGH_SCORES;
    if (ours)
        read_entries(f, table, NB_HIGH_SCORES);
    if (f)
        pack_fclose(f);
    close_memory_file(&m);
    return ours ? SCORES_READ : SCORES_UNREADABLE;
}

void merge_scores(ScoreEntry *disk, const ScoreEntry *mine, int n)
{
    bool matched[NB_HIGH_SCORES] = {};
    n = std::min(n, NB_HIGH_SCORES);
    for (int i = 0; i < n; i++) {
        int j = 0;
        while (j < n && (matched[j] || !same_entry(mine[i], disk[j])))
            j++;
        if (j < n)
            matched[j] = true;
        else
            update_scores(disk, n, mine[i].name, mine[i].score);
    }
}

int check_scores(const ScoreEntry *table, int n, uint32_t score)
{
    if (!table)
        return -1;
    for (int i = 0; i < n; i++)
        if (table[i].score < score)
            return i;
    return -1;
}

void update_scores(ScoreEntry *table, int n, const char *name, uint32_t score)
{
    int place = check_scores(table, n, score);
    if (place < 0)
        return;
    std::memmove(&table[place + 1], &table[place], sizeof(ScoreEntry) * (n - 1 - place));
    table[place].score = score;
    std::snprintf(table[place].name, SCORE_NAME_SIZE, "%s", name);
}

void change_score_name(ScoreEntry *table, const char *name, int i)
{
    if (!table || i < 0 || i >= NB_HIGH_SCORES)
        return;
    std::snprintf(table[i].name, SCORE_NAME_SIZE, "%s", name);
}

// The table goes to a fresh file beside the old one, which is replaced only once the new file is
// on disk and read back whole: a full disk, a failure or a kill half-way never loses the saved table.
// Another copy of the game may have saved since this one read the file: its entries are kept.
void save_scores(ScoreEntry *table, const char *path, int n)
{
    if (!table)
        return;
    if (n > NB_HIGH_SCORES || n < 0)
        n = NB_HIGH_SCORES;
    int lock = lock_saves_of(path);
    ScoreEntry merged[NB_HIGH_SCORES];
    if (!take_table_on_disk(path, merged)) {
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", path);
        unlock_saves(lock);
        return;
    }
    merge_scores(merged, table, n);
    std::memcpy(table, merged, sizeof(ScoreEntry) * static_cast<size_t>(n));
    write_table(table, path, n);
    unlock_saves(lock);
}
