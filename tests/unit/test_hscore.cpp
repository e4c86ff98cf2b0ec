// test_hscore.cpp: high-score tables and score files, good and bad.
#include "hscore.h"
#include "safesave.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Relative name, so each test works in the current folder; TearDown removes it and every entry
// whose name starts with it followed by a dot.
const char SCORE_FILE[] = "test-scores.sco";
constexpr int NOBODY = 65534; // the unprivileged account, for a check that root would pass

// One row of a table literal for table_of; the name is copied into the entry, so a string literal
// is enough.
struct Row {
    uint32_t score;
    const char *name;
};

// Builds a full table of NB_HIGH_SCORES entries: each is first set to score 0 and name "Default",
// then the given rows overwrite entries 0, 1, 2… in order. More rows than NB_HIGH_SCORES would
// index past the vector.
std::vector<ScoreEntry> table_of(std::initializer_list<Row> rows)
{
    std::vector<ScoreEntry> t(NB_HIGH_SCORES);
    for (auto &e : t) {
        e.score = 0;
        std::snprintf(e.name, sizeof e.name, "Default");
    }
    int i = 0;
    for (const Row &r : rows) {
        t[i].score = r.score;
        std::snprintf(t[i].name, sizeof t[i].name, "%s", r.name);
        i++;
    }
    return t;
}

// Writes raw content as a packed score file under a password (nullptr: none).
void write_packed(const std::string &path, const std::vector<unsigned char> &bytes, const char *password)
{
    // The password is global to the packfile layer, so it is set just before the open and cleared
    // afterwards; if the ASSERT below returns early, the fixture's TearDown clears it instead.
    packfile_password(password);
    PACKFILE *f = pack_fopen(path.c_str(), "wp");
    ASSERT_NE(f, nullptr);
    // With no bytes nothing is written, leaving a packed file with empty content (the "empty"
    // case).
    if (!bytes.empty())
        pack_fwrite(bytes.data(), static_cast<long>(bytes.size()), f);
    pack_fclose(f);
    packfile_password(nullptr);
}

// Raw score-file content: a 32-bit count, then `entries` records of a 32-bit score and a
// zero-padded SCORE_NAME_SIZE name field. Entry i holds score 100 - i and name "P<i>", so entry 3
// is 97, "P3". Count and entries are separate so a test can make them disagree.
std::vector<unsigned char> score_bytes(uint32_t count, int entries)
{
    std::vector<unsigned char> b;
    // Low byte first: 97 becomes 0x61, 0, 0, 0.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put32(count);
    for (int i = 0; i < entries; i++) {
        put32(100u - static_cast<uint32_t>(i));
        char name[SCORE_NAME_SIZE] = {};
        std::snprintf(name, sizeof name, "P%d", i);
        b.insert(b.end(), name, name + SCORE_NAME_SIZE);
    }
    return b;
}

// What one load gave: the table (the caller frees it with std::free), the count written back
// through the pointer, and only that load's log text.
struct Loaded {
    ScoreEntry *table;
    int nb;
    std::string log;
};

Loaded load(const std::string &path)
{
    // Empties the log first, so the take_log below returns only what this load wrote.
    take_log();
    Loaded l{nullptr, NB_HIGH_SCORES, ""};
    packfile_password(score_file_password());
    l.table = load_scores(path.c_str(), &l.nb);
    packfile_password(nullptr);
    l.log = take_log();
    return l;
}

// The fallback every bad file must give: every row at score 0 and "Default", the same as
// table_of({}).
void expect_empty_table(const Loaded &l)
{
    ASSERT_NE(l.table, nullptr);
    EXPECT_EQ(l.nb, NB_HIGH_SCORES);
    for (int i = 0; i < NB_HIGH_SCORES; i++) {
        EXPECT_EQ(l.table[i].score, 0u);
        EXPECT_STREQ(l.table[i].name, "Default");
    }
}

// Saves a table under the game's password; what the save logged. The save may merge into the
// table it is given: the caller's stays as it was.
std::string save(std::vector<ScoreEntry> t, const std::string &path)
{
    // The log is cleared first so the returned text holds only this save's messages, which tests
    // compare whole or search for "Error".
    take_log();
    packfile_password(score_file_password());
    save_scores(t.data(), path.c_str(), NB_HIGH_SCORES);
    packfile_password(nullptr);
    return take_log();
}

std::string first_name(const std::string &path)
{
    Loaded l = load(path);
    // A failed load gives an empty name instead of a null dereference.
    std::string name = l.table ? l.table[0].name : "";
    std::free(l.table);
    return name;
}

std::string read_file(const std::string &path)
{
    // Binary read of the whole file, so byte-for-byte comparisons hold; a missing file reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

unsigned mode_of(const std::string &path)
{
    // Zero-initialised and the stat result unchecked: a missing file reports mode 0. The mask
    // keeps the permission, setuid, setgid and sticky bits.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Files a save left behind in a folder: names with ".tmp" in them.
int temp_files_in(const std::string &folder)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().find(".tmp") != std::string::npos;
    return n;
}

class ScoreFiles : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::filesystem::remove(SCORE_FILE);
        for (const auto &e : std::filesystem::directory_iterator("."))
            if (e.path().filename().string().rfind(std::string(SCORE_FILE) + ".", 0) == 0)
                std::filesystem::remove_all(e.path()); // the lock, files moved aside
        // Clears the global password in case a failed assertion left it set mid-test.
        packfile_password(nullptr);
    }
};

TEST(ScoreTable, CheckAndUpdateOnTheExampleTable)
{
    auto t = table_of({{50, "a"}, {40, "b"}, {40, "c"}, {30, "d"}});
    // With 50, 40, 40, 30 and six zero rows, 40 goes below both equal 40s, at row 3; 41 beats the
    // 40s and goes to row 1; 0 only ties the zero rows and stays out.
    EXPECT_EQ(check_scores(t.data(), NB_HIGH_SCORES, 40), 3);
    EXPECT_EQ(check_scores(t.data(), NB_HIGH_SCORES, 41), 1);
    EXPECT_EQ(check_scores(t.data(), NB_HIGH_SCORES, 0), -1);

    // A non-zero last row makes its disappearance visible: the insert at row 3 shifts rows 3–8
    // down one and the old row 9 is lost.
    t[9].score = 7;
    update_scores(t.data(), NB_HIGH_SCORES, "", 40);
    EXPECT_EQ(t[3].score, 40u);
    EXPECT_STREQ(t[3].name, "");
    EXPECT_EQ(t[4].score, 30u);
    EXPECT_STREQ(t[4].name, "d");
    EXPECT_EQ(t[9].score, 0u) << "the last entry drops out";

    change_score_name(t.data(), "Ada", 3);
    EXPECT_STREQ(t[3].name, "Ada");
}

TEST(ScoreTable, EmptyTableAndFullTable)
{
    auto empty = table_of({});
    // On an all-zero table any positive score takes row 0, and 0, tying every row, does not enter.
    EXPECT_EQ(check_scores(empty.data(), NB_HIGH_SCORES, 1), 0);
    EXPECT_EQ(check_scores(empty.data(), NB_HIGH_SCORES, 0), -1);

    auto full = table_of({{9, "a"}, {9, "b"}, {9, "c"}, {9, "d"}, {9, "e"}, {9, "f"}, {9, "g"}, {9, "h"}, {9, "i"}, {9, "j"}});
    EXPECT_EQ(check_scores(full.data(), NB_HIGH_SCORES, 9), -1) << "equal to the last row does not enter";
    update_scores(full.data(), NB_HIGH_SCORES, "x", 9);
    EXPECT_STREQ(full[9].name, "j");
    // Scores compare unsigned.
    EXPECT_EQ(check_scores(full.data(), NB_HIGH_SCORES, 0x80000000u), 0);
    EXPECT_EQ(check_scores(nullptr, NB_HIGH_SCORES, 5), -1);
}

TEST(ScoreTable, LongNamesAreCutToTheField)
{
    auto t = table_of({});
    update_scores(t.data(), NB_HIGH_SCORES, "A name far longer than sixteen", 5);
    // Names are cut to SCORE_NAME_SIZE - 1 characters, leaving room for the terminator, both on
    // insert and on rename.
    EXPECT_EQ(std::strlen(t[0].name), static_cast<size_t>(SCORE_NAME_SIZE - 1));
    change_score_name(t.data(), "Another very long name indeed", 0);
    EXPECT_EQ(std::strlen(t[0].name), static_cast<size_t>(SCORE_NAME_SIZE - 1));
    // Index NB_HIGH_SCORES is one past the last row; the test only needs the call to touch
    // nothing.
    change_score_name(t.data(), "out", NB_HIGH_SCORES); // outside the table: ignored
}

TEST_F(ScoreFiles, RoundTripUnderThePassword)
{
    // 4000000000 is above the signed 32-bit range, so the round trip checks that the full unsigned
    // range survives writing and reading.
    auto t = table_of({{4000000000u, "Big"}, {77, "Ada Lovelace"}, {3, "Bo"}});
    take_log();
    packfile_password(score_file_password());
    save_scores(t.data(), SCORE_FILE, NB_HIGH_SCORES);
    packfile_password(nullptr);
    std::string log = take_log();
    // rfind at position 0 checks that the log starts with these lines; later rows may follow.
    EXPECT_EQ(log.rfind("Writing...\nName = Big Score = 4000000000\nName = Ada Lovelace Score = 77\n", 0), 0u) << log;
    EXPECT_FALSE(std::filesystem::exists(std::string(SCORE_FILE) + ".tmp"));

    Loaded l = load(SCORE_FILE);
    ASSERT_NE(l.table, nullptr);
    EXPECT_EQ(l.log, "Reading high score table...Done!\n");
    for (int i = 0; i < NB_HIGH_SCORES; i++) {
        EXPECT_EQ(l.table[i].score, t[i].score);
        EXPECT_STREQ(l.table[i].name, t[i].name);
    }
    std::free(l.table);

    // Without the password the file is not readable.
    take_log();
    // The password was cleared by load, so this reads the file with none and must fall back to the
    // empty table.
    int nb = NB_HIGH_SCORES;
    ScoreEntry *plain = load_scores(SCORE_FILE, &nb);
    expect_empty_table({plain, nb, ""});
    std::free(plain);
}

TEST_F(ScoreFiles, BadFilesGiveAnEmptyTable)
{
    // Every bad case, and a missing file, gives this same message and table.
    const std::string unreadable = std::string("Unable to read the file \"") + SCORE_FILE +
                                   "\"!\nCreating an empty table...\nDone!\n";
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *password;
        bool raw; // written as a plain file, not a packfile
    };
    // A fixed seed keeps the garbage bytes the same on every run.
    std::mt19937 rng(7);
    std::vector<unsigned char> garbage(300);
    for (auto &b : garbage)
        b = static_cast<unsigned char>(rng());
    // Counts 9 and 11 lie either side of the table size and are refused even though the entries
    // match them; 0xFFFFFFF6 reads as -10 when signed; the last case holds only two of the count's
    // four bytes.
    const Case cases[] = {
        {"wrong password", score_bytes(10, 10), "nope", false},
        {"no password", score_bytes(10, 10), nullptr, false},
        {"garbage", garbage, nullptr, true},
        {"empty", {}, score_file_password(), false},
        {"count 9", score_bytes(9, 9), score_file_password(), false},
        {"count 11", score_bytes(11, 11), score_file_password(), false},
        {"negative count", score_bytes(0xFFFFFFF6u, 10), score_file_password(), false},
        {"cut in the count", {10, 0}, score_file_password(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.raw) {
            // Raw cases go around the packfile layer, so the reader meets bytes that were never
            // packed.
            std::ofstream(SCORE_FILE, std::ios::binary)
                .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<long>(c.bytes.size()));
        } else {
            write_packed(SCORE_FILE, c.bytes, c.password);
        }
        Loaded l = load(SCORE_FILE);
        expect_empty_table(l);
        EXPECT_EQ(l.log, unreadable);
        std::free(l.table);
    }
    // Last of all, no file at all must give the same result.
    std::filesystem::remove(SCORE_FILE);
    Loaded missing = load(SCORE_FILE);
    expect_empty_table(missing);
    EXPECT_EQ(missing.log, unreadable);
    std::free(missing.table);
}

// A short file keeps every byte it holds; the empty table shows through where it ends.
TEST_F(ScoreFiles, ShortFilesKeepEveryByteThere)
{
    const struct {
        int cut; // bytes of entry 3 in the file
        uint32_t score;
        const char *name;
    } cases[] = {{0, 0, "Default"}, {2, 97, "Default"}, {6, 97, "P3fault"}, {9, 97, "P3"}, {20, 97, "P3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        auto bytes = score_bytes(10, 10);
        // The count plus three whole 20-byte records (4-byte score, name field), then `cut` bytes
        // of entry 3.
        bytes.resize(static_cast<size_t>(4 + 20 * 3 + c.cut));
        write_packed(SCORE_FILE, bytes, score_file_password());
        Loaded l = load(SCORE_FILE);
        ASSERT_NE(l.table, nullptr);
        EXPECT_EQ(l.log, "Reading high score table...Done!\n");
        EXPECT_EQ(l.table[2].score, 98u);
        EXPECT_STREQ(l.table[2].name, "P2");
        EXPECT_EQ(l.table[3].score, c.score);
        EXPECT_STREQ(l.table[3].name, c.name);
        EXPECT_EQ(l.table[4].score, 0u);
        EXPECT_STREQ(l.table[4].name, "Default");
        std::free(l.table);
    }
}

TEST_F(ScoreFiles, NamesWithoutTerminatorAreCut)
{
    auto bytes = score_bytes(10, 10);
    // Offset 8 skips the 4-byte count and entry 0's 4-byte score; the name field then has no
    // terminator, and the reader must keep SCORE_NAME_SIZE - 1 of its characters.
    std::memset(bytes.data() + 8, 'X', SCORE_NAME_SIZE); // entry 0's name fills its field
    write_packed(SCORE_FILE, bytes, score_file_password());
    Loaded l = load(SCORE_FILE);
    ASSERT_NE(l.table, nullptr);
    EXPECT_EQ(std::string(l.table[0].name), std::string(SCORE_NAME_SIZE - 1, 'X'));
    std::free(l.table);
}

TEST_F(ScoreFiles, AFileNobodyMayWriteIsKeptWithItsMode)
{
    save(table_of({{12, "Kept"}}), SCORE_FILE);
    std::string before = read_file(SCORE_FILE);
    // With the file read-only the save must fail with the create error and leave both bytes and
    // mode as they were.
    chmod(SCORE_FILE, 0444);
    EXPECT_EQ(save(table_of({{99, "Lost"}}), SCORE_FILE),
              std::string("Error : Unable to create \"") + SCORE_FILE + "\"!\n");
    EXPECT_EQ(read_file(SCORE_FILE), before);
    EXPECT_EQ(mode_of(SCORE_FILE), 0444u);

    // A writable file is replaced, and the new one keeps its permission bits.
    chmod(SCORE_FILE, 0640);
    save(table_of({{99, "New"}}), SCORE_FILE);
    EXPECT_EQ(first_name(SCORE_FILE), "New");
    EXPECT_EQ(mode_of(SCORE_FILE), 0640u);
    // A successful replace must remove whatever temporary file it used.
    EXPECT_EQ(temp_files_in("."), 0);
}

TEST_F(ScoreFiles, ALinkedScoreFileUpdatesItsTarget)
{
    std::filesystem::create_directory("elsewhere");
    // One target exists before the link is made and one does not, so the save must also create a
    // missing target through a dangling link.
    for (const char *target : {"elsewhere/kept.sco", "elsewhere/missing.sco"}) {
        SCOPED_TRACE(target);
        if (std::string(target) == "elsewhere/kept.sco")
            save(table_of({{12, "Old"}}), target);
        std::filesystem::create_symlink(target, SCORE_FILE);
        EXPECT_EQ(save(table_of({{99, "New"}}), SCORE_FILE).find("Error"), std::string::npos);
        // The link itself must stay a link: the save writes to its target instead of replacing it
        // with a plain file.
        EXPECT_TRUE(std::filesystem::is_symlink(SCORE_FILE));
        EXPECT_EQ(first_name(target), "New");
        EXPECT_EQ(temp_files_in("elsewhere"), 0);
        std::filesystem::remove(SCORE_FILE);
    }
    std::filesystem::remove_all("elsewhere");
}

// Links planted where a save or the old versions put their temporary file are never followed.
TEST_F(ScoreFiles, PlantedLinksAreNeverWrittenThrough)
{
    write_file("victim.txt", "precious");
    // The plain ".tmp" name is planted as a link to another file; the save must neither write
    // through it nor fail because of it.
    const std::string legacy = std::string(SCORE_FILE) + ".tmp";
    std::filesystem::create_symlink("victim.txt", legacy);
    save(table_of({{99, "New"}}), SCORE_FILE);
    EXPECT_EQ(read_file("victim.txt"), "precious");
    EXPECT_EQ(first_name(SCORE_FILE), "New");

    // The exclusive creation itself refuses an existing name, link or not.
    int fd = open(legacy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    EXPECT_LT(fd, 0);
    // The clean-up removes the planted link itself; the file it points to keeps its content.
    remove_stale_saves(SCORE_FILE);
    EXPECT_FALSE(std::filesystem::is_symlink(legacy));
    EXPECT_EQ(read_file("victim.txt"), "precious");
    std::filesystem::remove("victim.txt");
}

TEST_F(ScoreFiles, StaleTemporaryFilesGoAtStartUp)
{
    const std::string base = SCORE_FILE;
    // Removed: plain ".tmp" and ".tmp-" plus six letters or digits. Kept: five or seven
    // characters, an underscore, another base name, and a folder of a matching name.
    const std::string stale[] = {base + ".tmp", base + ".tmp-Ab12Cd", base + ".tmp-zzzzzz"};
    const std::string kept[] = {base + ".tmp-Ab12C", base + ".tmp-Ab12Cde", base + ".tmp-Ab_2Cd", "other.sco.tmp-Ab12Cd"};
    for (const auto &name : stale)
        write_file(name, "x");
    for (const auto &name : kept)
        write_file(name, "x");
    std::filesystem::create_directory(base + ".tmp-Folder");
    remove_stale_saves(SCORE_FILE);
    for (const auto &name : stale)
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (const auto &name : kept) {
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
        std::filesystem::remove(name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(base + ".tmp-Folder"));
    std::filesystem::remove(base + ".tmp-Folder");
}

// A folder the player cannot write to, with a score file the player can write: the file itself
// is rewritten. The superuser passes every folder check, so the save runs as nobody then.
TEST_F(ScoreFiles, AReadOnlyFolderRewritesAWritableFileInPlace)
{
    std::filesystem::create_directory("locked");
    save(table_of({{12, "Old"}}), "locked/s.sco");
    // A writable file in a folder where nothing can be created or renamed: only an in-place
    // rewrite can succeed.
    chmod("locked/s.sco", 0666);
    chmod("locked", 0555);
    take_log();
    // The privilege drop happens in a child so the test process keeps its own user and folder.
    pid_t child = fork();
    if (child == 0) {
        bool dropped = chdir("locked") == 0 &&
                       (geteuid() != 0 || (setgid(NOBODY) == 0 && setuid(NOBODY) == 0 &&
                                           prctl(PR_SET_DUMPABLE, 1) == 0));
        if (dropped)
            save(table_of({{99, "New"}}), "s.sco");
        // _exit leaves without running the test framework's exit handlers in the child; exit
        // status 1 marks a failed drop so the parent's check fails.
        _exit(dropped ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(take_log().find("Error"), std::string::npos);
    EXPECT_EQ(first_name("locked/s.sco"), "New");
    EXPECT_EQ(temp_files_in("locked"), 0);
    // The folder is made writable again so remove_all can delete its contents.
    chmod("locked", 0755);
    std::filesystem::remove_all("locked");
}

// Random and mutated score files must never crash the reader, nor leave an entry unterminated.
TEST_F(ScoreFiles, FuzzedFilesLeaveAValidTable)
{
    // Fixed seed, so every run tries the same 300 files.
    std::mt19937 rng(20041);
    auto good = score_bytes(10, 10);
    for (int round = 0; round < 300; round++) {
        std::vector<unsigned char> bytes = good;
        // round % 3 picks the mutation and round % 2 the way of writing; 2 and 3 share no factor,
        // so every six rounds each mutation is written both packed and raw.
        switch (round % 3) {
        case 0: // flip bytes
            for (int k = 0; k < 1 + static_cast<int>(rng() % 8); k++)
                bytes[rng() % bytes.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
            break;
        case 1: // cut short
            // rng() % size is at most size - 1, so the content always ends up shorter than a whole
            // file, possibly empty.
            bytes.resize(rng() % bytes.size());
            break;
        default: // random content and length
            bytes.resize(rng() % 400);
            for (auto &b : bytes)
                b = static_cast<unsigned char>(rng());
        }
        if (round % 2)
            write_packed(SCORE_FILE, bytes, score_file_password());
        else
            std::ofstream(SCORE_FILE, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
        Loaded l = load(SCORE_FILE);
        ASSERT_NE(l.table, nullptr);
        EXPECT_EQ(l.nb, NB_HIGH_SCORES);
        for (int i = 0; i < NB_HIGH_SCORES; i++)
            ASSERT_LT(std::strlen(l.table[i].name), static_cast<size_t>(SCORE_NAME_SIZE));
        // With the highest possible score the answer must be -1 or a row index, whatever the table
        // holds.
        EXPECT_GE(check_scores(l.table, l.nb, 0xFFFFFFFFu), -1);
        // Whatever was read is saved and read back unchanged.
        if (round % 10 == 0) {
            // Every tenth round the table just read is saved and loaded again and must come back
            // identical.
            std::vector<ScoreEntry> t(l.table, l.table + NB_HIGH_SCORES);
            save(t, SCORE_FILE);
            Loaded back = load(SCORE_FILE);
            ASSERT_NE(back.table, nullptr);
            for (int i = 0; i < NB_HIGH_SCORES; i++) {
                ASSERT_EQ(back.table[i].score, t[i].score);
                ASSERT_STREQ(back.table[i].name, t[i].name);
            }
            std::free(back.table);
        }
        std::free(l.table);
    }
}


// Two copies of the game in one folder: each save merges into the table on disk, whatever the
// other saved since this copy read it, and the copy's own table becomes the merged one.
TEST(ScoreTable, MergeKeepsEveryEntryOfBothTables)
{
    struct Case {
        std::vector<ScoreEntry> disk, mine, merged;
    };
    // Cases: a higher disk score stays ahead; identical tables add no duplicates; equal scores
    // keep both, the disk's first; a full disk takes "top" at row 0, drops "j", and "x" with 1
    // does not fit.
    const Case cases[] = {
        {table_of({{9, "B"}}), table_of({{8, "A"}}), table_of({{9, "B"}, {8, "A"}})},
        {table_of({{8, "A"}, {7, "C"}}), table_of({{8, "A"}, {7, "C"}}), table_of({{8, "A"}, {7, "C"}})},
        {table_of({{8, "B"}}), table_of({{8, "A"}}), table_of({{8, "B"}, {8, "A"}})},
        {table_of({{10, "a"}, {9, "b"}, {8, "c"}, {7, "d"}, {6, "e"}, {5, "f"}, {4, "g"}, {3, "h"}, {2, "i"}, {1, "j"}}),
         table_of({{1, "x"}, {12, "top"}}),
         table_of({{12, "top"}, {10, "a"}, {9, "b"}, {8, "c"}, {7, "d"}, {6, "e"}, {5, "f"}, {4, "g"}, {3, "h"}, {2, "i"}})},
    };
    for (const Case &c : cases) {
        // merge_scores writes the result into its first table, so the case's disk table is copied
        // first.
        std::vector<ScoreEntry> disk = c.disk;
        merge_scores(disk.data(), c.mine.data(), NB_HIGH_SCORES);
        for (int i = 0; i < NB_HIGH_SCORES; i++) {
            EXPECT_EQ(disk[i].score, c.merged[i].score) << "row " << i;
            EXPECT_STREQ(disk[i].name, c.merged[i].name) << "row " << i;
        }
    }
}

TEST_F(ScoreFiles, ASaveKeepsWhatAnotherCopySavedMeanwhile)
{
    save(table_of({{5, "Old"}}), SCORE_FILE);
    Loaded a = load(SCORE_FILE);
    Loaded b = load(SCORE_FILE);
    update_scores(a.table, NB_HIGH_SCORES, "AAA", 8);
    take_log();
    // The password is set once around both saves so save_scores works on a.table and b.table
    // themselves, not on copies as save() would give.
    packfile_password(score_file_password());
    save_scores(a.table, SCORE_FILE, NB_HIGH_SCORES);
    update_scores(b.table, NB_HIGH_SCORES, "BBB", 8);
    // Copy B never read AAA's save; the file must still hold it, ahead of BBB because it was on
    // disk first.
    save_scores(b.table, SCORE_FILE, NB_HIGH_SCORES);
    packfile_password(nullptr);
    EXPECT_EQ(take_log().find("Error"), std::string::npos);

    Loaded l = load(SCORE_FILE);
    ASSERT_NE(l.table, nullptr);
    std::vector<ScoreEntry> expected = table_of({{8, "AAA"}, {8, "BBB"}, {5, "Old"}});
    for (int i = 0; i < NB_HIGH_SCORES; i++) {
        EXPECT_EQ(l.table[i].score, expected[i].score) << i;
        EXPECT_STREQ(l.table[i].name, expected[i].name) << i;
        // B's own table must now match the merged file.
        EXPECT_STREQ(b.table[i].name, expected[i].name) << "copy B's table, row " << i;
    }
    EXPECT_EQ(temp_files_in("."), 0);
    for (ScoreEntry *t : {a.table, b.table, l.table})
        std::free(t);
}

// A file the game could not read is never overwritten: the first save moves it aside, to a
// numbered name when an earlier one is already there, and logs where it went.
TEST_F(ScoreFiles, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    const std::string aside = std::string(SCORE_FILE) + ".unreadable";
    // Round 0: right password, but a count of 11. Round 1: right content under another password.
    // Both load as unreadable.
    const std::vector<std::vector<unsigned char>> bad = {score_bytes(11, 11), score_bytes(10, 10)};
    for (int round = 0; round < 2; round++) {
        write_packed(SCORE_FILE, bad[round], round == 0 ? score_file_password() : "other");
        std::string old_bytes = read_file(SCORE_FILE);
        Loaded l = load(SCORE_FILE);
        update_scores(l.table, NB_HIGH_SCORES, "New", 3);
        // The first round finds no ".unreadable" file; the second finds the first round's and must
        // use ".2".
        std::string moved_to = round == 0 ? aside : aside + ".2";
        std::string log = save(std::vector<ScoreEntry>(l.table, l.table + NB_HIGH_SCORES), SCORE_FILE);
        EXPECT_EQ(log.rfind("The unreadable file \"" + std::string(SCORE_FILE) + "\" is kept as \"" + moved_to +
                                "\"\nWriting...\nName = New Score = 3\n", 0),
                  0u)
            << log;
        EXPECT_EQ(read_file(moved_to), old_bytes);
        EXPECT_EQ(first_name(SCORE_FILE), "New");
        std::free(l.table);
        // A readable file is replaced as always.
        EXPECT_EQ(save(table_of({{4, "Next"}}), SCORE_FILE).find("unreadable"), std::string::npos);
    }
}

// Pipes and devices where the score file belongs read as unreadable files at once, never block,
// and are never moved nor written.
TEST_F(ScoreFiles, PipesAndDevicesReadAsUnreadable)
{
    // A named pipe would block an ordinary open until a writer came; the load must return at once
    // with the empty table.
    ASSERT_EQ(mkfifo(SCORE_FILE, 0644), 0);
    Loaded l = load(SCORE_FILE);
    expect_empty_table(l);
    EXPECT_EQ(save(std::vector<ScoreEntry>(l.table, l.table + NB_HIGH_SCORES), SCORE_FILE),
              std::string("Error : Unable to create \"") + SCORE_FILE + "\"!\n");
    std::free(l.table);
    std::filesystem::remove(SCORE_FILE);
    // A link to a device that yields endless zeros must also read as unreadable instead of as
    // data.
    std::filesystem::create_symlink("/dev/zero", SCORE_FILE);
    l = load(SCORE_FILE);
    expect_empty_table(l);
    std::free(l.table);
}

} // namespace
