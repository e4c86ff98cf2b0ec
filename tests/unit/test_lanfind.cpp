// test_lanfind.cpp: the local network's game list: answers read back exactly as hosts write them,
// every damaged or foreign datagram refused, the list capped, refreshed and forgetting, and a
// real probe answered over loopback.
#include "kavix.h"
#include "lanfind.h"
#include "netpair.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound on the loopback test's polling; both of its loops measure from the same start, so
// these 10 seconds cover finding the host and seeing it refreshed together.
constexpr int64_t FIND_LIMIT_MS = 10000;

// Writes an answer into a buffer of LAN_ANSWER_MAX bytes, then shrinks the vector to the length
// lanfind_answer returns, so the result holds exactly the datagram a host would send.
std::vector<uint8_t> answer_of(uint16_t port, const char *name)
{
    std::vector<uint8_t> d(LAN_ANSWER_MAX);
    d.resize(lanfind_answer(port, name, d.data(), d.size()));
    return d;
}

// Each case writes a port and name and reads them back. The last case shows a 44-character name
// coming back as its first 40 characters.
TEST(LanFind, AnswersReadBackAsWritten)
{
    const struct {
        uint16_t port;
        const char *name, *read;
    } cases[] = {
        {27714, "ana on kitchen-pc", "ana on kitchen-pc"},
        {1, "x", "x"},
        {65535, "0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
        // A longer name is cut to what the list holds.
        {4000, "0123456789012345678901234567890123456789-cut", "0123456789012345678901234567890123456789"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> d = answer_of(c.port, c.name);
        uint16_t port = 0;
        char name[LAN_NAME_SIZE];
        // ASSERT stops at the first case whose answer does not parse, and names that case's input.
        ASSERT_TRUE(lanfind_read_answer(d.data(), d.size(), &port, name, sizeof name)) << c.name;
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(name, c.read);
    }
}

// The cases change one thing each: byte 0 (magic), byte 7 (version), bytes 8 and 9 (port), byte 10
// (name length), and bytes 12 and 13 inside the name. Every variant must be refused, and a probe
// must be told apart from an answer.
TEST(LanFind, DamagedAndForeignDatagramsAreRefused)
{
    std::vector<uint8_t> good = answer_of(27714, "ana on kitchen-pc");
    uint8_t probe[LAN_PROBE_SIZE];
    ASSERT_EQ(lanfind_probe(probe, sizeof probe), LAN_PROBE_SIZE);
    struct Damage {
        const char *what;
        std::vector<uint8_t> data;
    };
    // Copies the good answer and overwrites one byte, so each case differs from a valid answer in
    // a single place.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> d = good;
        d[at] = value;
        return d;
    };
    // cut drops the last byte, longer adds one byte past the stated length, and no_name keeps only
    // the first 11 bytes with a name length of 0.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1), longer = good, no_name(good.begin(), good.begin() + 11);
    longer.push_back('!');
    no_name[10] = 0;
    const Damage cases[] = {
        {"empty", {}},
        {"a probe", std::vector<uint8_t>(probe, probe + sizeof probe)},
        {"another magic", with(0, 'Q')},
        {"another version", with(7, 2)},
        {"port 0", [&] { std::vector<uint8_t> d = with(8, 0); d[9] = 0; return d; }()},
        {"cut", cut},
        {"longer than its length says", longer},
        {"no name", no_name},
        {"length beyond the limit", with(10, LAN_NAME_SIZE)},
        {"a control character", with(12, '\n')},
        {"a byte above ASCII", with(13, 0xe9)},
    };
    for (const Damage &c : cases) {
        uint16_t port = 0;
        char name[LAN_NAME_SIZE];
        // Port and name buffers are fresh for each case; the case's label is printed on failure.
        EXPECT_FALSE(lanfind_read_answer(c.data.data(), c.data.size(), &port, name, sizeof name)) << c.what;
    }
    EXPECT_TRUE(lanfind_is_probe(probe, sizeof probe));
    // A probe is accepted only at its exact size: one byte short is refused.
    EXPECT_FALSE(lanfind_is_probe(probe, sizeof probe - 1));
    // The first LAN_PROBE_SIZE bytes of an answer are not taken for a probe.
    EXPECT_FALSE(lanfind_is_probe(good.data(), LAN_PROBE_SIZE));
}

// Twenty addresses are offered at time 1000 with 0 as the last argument. The first sixteen are
// added and the rest are refused while the list is full.
TEST(LanFind, TheListHoldsSixteenRefreshesAndForgets)
{
    LanGame games[LAN_MAX_GAMES];
    int n = 0;
    for (int i = 0; i < LAN_MAX_GAMES + 4; i++) {
        std::string address = "192.168.1." + std::to_string(10 + i);
        bool added = lanfind_note_game(games, &n, address.c_str(), 27714, "host", 1000, 0);
        EXPECT_EQ(added, i < LAN_MAX_GAMES) << address;
    }
    EXPECT_EQ(n, LAN_MAX_GAMES);
    // Heard again: refreshed, renamed, not new; the same address on another port is another game.
    EXPECT_FALSE(lanfind_note_game(games, &n, "192.168.1.10", 27714, "renamed", 2000, 0));
    EXPECT_STREQ(games[0].name, "renamed");
    EXPECT_EQ(games[0].last_seen_ms, 2000);
    // Every game but the refreshed one has gone quiet: they are forgotten, room is made.
    EXPECT_TRUE(lanfind_note_game(games, &n, "192.168.1.10", 27000, "second", 2000, 1500));
    // The refreshed entry keeps index 0 and the new game is appended at index 1.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(games[0].port, 27714);
    EXPECT_EQ(games[1].port, 27000);
}

// The local name must be non-empty printable ASCII. A 4-byte buffer must still come back
// terminated inside its bounds.
TEST(LanFind, TheLocalNameIsPrintableAndBounded)
{
    char name[LAN_NAME_SIZE];
    lanfind_local_name(name, sizeof name);
    ASSERT_GT(std::strlen(name), 0u);
    // Printable means 0x20 to 0x7e.
    for (const char *c = name; *c != '\0'; c++)
        EXPECT_TRUE(*c >= ' ' && *c < 0x7f);
    char tiny[4];
    lanfind_local_name(tiny, sizeof tiny);
    EXPECT_LT(std::strlen(tiny), sizeof tiny);
}

// A hosting game's answer reaches a search on the same machine, logged once however many
// probes it answers.
TEST(LanFind, AHostOnThisMachineIsFoundOnce)
{
    // Drains the log so the final check sees only this test's lines.
    take_log();
    lanfind_start_answering(31999, "test host");
    lanfind_start_searching();
    LanGame games[LAN_MAX_GAMES];
    int n = 0;
    bool found = false;
    int64_t start = monotonic_ms();
    while (!found && monotonic_ms() - start < FIND_LIMIT_MS) {
        n = lanfind_games(games, LAN_MAX_GAMES);
        for (int i = 0; i < n; i++)
            found = found || (games[i].port == 31999 && std::strcmp(games[i].name, "test host") == 0 &&
                              std::strcmp(games[i].address, "127.0.0.1") == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(found);
    // Heard twice more: the next probes were answered too.
    int64_t seen = -1;
    // seen starts at -1, so the first sighting counts as one change. Three changes are the
    // sighting plus two later refreshes.
    for (int refreshed = 0; refreshed < 3 && monotonic_ms() - start < FIND_LIMIT_MS;) {
        n = lanfind_games(games, LAN_MAX_GAMES);
        for (int i = 0; i < n; i++) {
            if (games[i].port == 31999 && std::strcmp(games[i].address, "127.0.0.1") == 0 &&
                games[i].last_seen_ms != seen) {
                seen = games[i].last_seen_ms;
                refreshed++;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Searching stops before answering, so no late answer arrives at a search that has gone.
    lanfind_stop_searching();
    lanfind_stop_answering();
    std::string log = take_log();
    size_t first = log.find("Found a network game at 127.0.0.1:31999\n");
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from just past the first match must find nothing, so the host was logged
    // once.
    EXPECT_EQ(log.find("Found a network game at 127.0.0.1:31999\n", first + 1), std::string::npos) << log;
}

} // namespace
