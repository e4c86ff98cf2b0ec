// test_safesave.cpp: two copies of the game in one folder (save locks, the start-up sweep, the
// log of each copy) and the check that a file to read is a regular one.
#include "safesave.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char TARGET[] = "sweep-test.sco";
const char STALE[] = "sweep-test.sco.tmp-Ab12Cd";

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class TwoCopies : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const auto &e : std::filesystem::directory_iterator("."))
            if (e.path().filename().string().rfind("sweep-test", 0) == 0 ||
                e.path().filename().string().rfind("copy-log", 0) == 0)
                std::filesystem::remove_all(e.path());
    }
};

// The sweep leaves the fresh file of a save in progress (its lock is held) and removes it
// once no copy owns it.
TEST_F(TwoCopies, TheSweepRemovesOnlyFilesNoCopyOwns)
{
    write_file(STALE, "x");
    int lock = lock_saves_of(TARGET);
    ASSERT_GE(lock, 0);
    remove_stale_saves(TARGET); // another open file: as another copy would
    EXPECT_TRUE(std::filesystem::exists(STALE));
    unlock_saves(lock);
    remove_stale_saves(TARGET);
    EXPECT_FALSE(std::filesystem::exists(STALE));
}

// A second lock on the same file waits for the first; a copy stuck for too long is given up.
TEST_F(TwoCopies, ALockHeldTooLongIsGivenUp)
{
    int first = lock_saves_of(TARGET);
    ASSERT_GE(first, 0);
    EXPECT_EQ(lock_saves_of(TARGET), -1);
    unlock_saves(first);
    int again = lock_saves_of(TARGET);
    EXPECT_GE(again, 0);
    unlock_saves(again);
}

// Each running copy gets a log of its own; a log whose copy ended is reused.
TEST_F(TwoCopies, EachCopyWritesItsOwnLog)
{
    std::FILE *first = open_unshared_log("copy-log.txt");
    std::FILE *second = open_unshared_log("copy-log.txt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fputs("first\n", first);
    std::fputs("second\n", second);
    std::fclose(second);
    std::FILE *third = open_unshared_log("copy-log.txt");
    ASSERT_NE(third, nullptr);
    std::fputs("third\n", third);
    std::fclose(first);
    std::fclose(third);
    std::ifstream a("copy-log.txt"), b("copy-log-2.txt");
    std::string line_a, line_b;
    std::getline(a, line_a);
    std::getline(b, line_b);
    EXPECT_EQ(line_a, "first");
    EXPECT_EQ(line_b, "third");
}

// Only a regular file of sensible size is read; pipes, devices and folders never block and
// read as unreadable.
TEST_F(TwoCopies, OnlyRegularFilesAreRead)
{
    write_file("sweep-test-small", "abc");
    write_file("sweep-test-big", std::string(2000, 'x'));
    ASSERT_EQ(mkfifo("sweep-test-fifo", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "sweep-test-zero");
    std::filesystem::create_symlink("sweep-test-small", "sweep-test-link");
    std::filesystem::create_directory("sweep-test-dir");
    struct Case {
        const char *path;
        bool read;
    };
    const Case cases[] = {{"sweep-test-small", true}, {"sweep-test-link", true}, {"sweep-test-big", false},
                          {"sweep-test-fifo", false}, {"sweep-test-zero", false}, {"sweep-test-dir", false},
                          {"sweep-test-missing", false}};
    for (const Case &c : cases) {
        std::string bytes = "old";
        EXPECT_EQ(read_regular_file(c.path, 1000, &bytes), c.read) << c.path;
        EXPECT_EQ(bytes, c.read ? "abc" : "") << c.path;
        EXPECT_EQ(is_small_regular_file(c.path, 1000), c.read) << c.path;
    }
    std::string bytes;
    EXPECT_FALSE(read_regular_file("sweep-test-missing", 1000, &bytes));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace

// -- a file named now and saved later (--record) --------------------------------------------

namespace {

class SaveTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_dir() + "/save-target";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
    }
    void TearDown() override
    {
        chmod((dir_ + "/kept.kvr").c_str(), 0644);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

// Every target no save can replace is refused with its reason, and nothing is left behind; a
// file that can be replaced is not touched by the check.
TEST_F(SaveTarget, EachUnwritableTargetIsRefusedWithItsReason)
{
    write_file(dir_ + "/kept.kvr", "old content");
    chmod((dir_ + "/kept.kvr").c_str(), 0444);
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
    std::filesystem::create_directory(dir_ + "/folder");
    struct Case {
        std::string path;
        int error; // 0: may be saved
    } cases[] = {
        {dir_ + "/new.kvr", 0},
        {dir_ + "/missing/new.kvr", ENOENT},
        {dir_ + "/folder", EISDIR},
        {dir_ + "/pipe", SAVE_NOT_REGULAR},
        {"/dev/full", SAVE_NOT_REGULAR},
        {dir_ + "/kept.kvr", EACCES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int error = -12345;
        EXPECT_EQ(may_save_to(c.path.c_str(), &error), c.error == 0);
        EXPECT_EQ(error, c.error) << save_error_text(error);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.kvr"));
    std::ifstream kept(dir_ + "/kept.kvr");
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 3)
        << "a fresh file was left behind";
    EXPECT_STREQ(save_error_text(SAVE_NOT_REGULAR), "Not a regular file");
    EXPECT_STREQ(save_error_text(ENOSPC), "No space left on device");
}

// A writable file stays as it was: same content, same inode, until a save replaces it.
TEST_F(SaveTarget, AWritableFileIsLeftAsItWas)
{
    std::string path = dir_ + "/kept.kvr";
    write_file(path, "old content");
    struct stat before {}, after {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int error = -1;
    EXPECT_TRUE(may_save_to(path.c_str(), &error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace
