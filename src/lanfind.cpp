// lanfind.cpp: the local network's games: a hosting game answers broadcast probes on a UDP port of
// its own, and the join screen's search sends them and keeps the list of answers, each on a thread.
//
// Datagrams, all on LAN_FIND_PORT, fields in network order:
//   probe   "KVXFIND" VERSION                                  (8 bytes)
//   answer  "KVXGAME" VERSION PORT(2) LENGTH(1) NAME(LENGTH)   (11 bytes + name, LENGTH 1..40)
#include "lanfind.h"

#include "kavix.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Only the first MAGIC_SIZE bytes of each magic go into a datagram; the terminator is never sent.
const char PROBE_MAGIC[] = "KVXFIND";
const char ANSWER_MAGIC[] = "KVXGAME";
constexpr size_t MAGIC_SIZE = 7;
constexpr uint8_t LAN_VERSION = 1;
// 7 magic bytes + 1 version + 2 port + 1 length.
constexpr size_t ANSWER_HEADER = 11;
constexpr int WAKE_MS = 100;                 // how soon a thread sees that it should stop
constexpr int64_t PROBE_EVERY_MS = 1000;
// Probes leave every PROBE_EVERY_MS, so 3500 ms spans three probes with no answer plus some slack
// for delay.
constexpr int64_t FORGET_AFTER_MS = 3500;    // a game that missed three probes has gone
constexpr int MAX_ANSWERS_PER_SECOND = 20;   // a flood of probes makes no flood of answers
constexpr int MAX_READS_PER_WAKE = 64;       // excessive answers wait for the next wake, or are lost
constexpr int MAX_BROADCASTS = 8;
constexpr size_t DATAGRAM_MAX = 512;

// Uses the steady clock, so a change of the wall clock neither forgets games early nor keeps them
// too long.
int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int udp_socket(bool broadcast)
{
    // The socket is non-blocking, so recvfrom returns -1 once the queue is empty instead of
    // waiting. That is what ends read_datagrams.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd >= 0 && broadcast)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return fd;
}

bool readable_within(int fd, int ms)
{
    pollfd p = {fd, POLLIN, 0};
    // Both a timeout (0) and an error (negative) give false. The callers' loops then recheck their
    // stop flag at least every WAKE_MS.
    return poll(&p, 1, ms) > 0;
}

// A datagram as read, with where it came from.
struct Datagram {
    uint8_t data[DATAGRAM_MAX];
    size_t size;
    sockaddr_in from;
    socklen_t from_size;
};

// The datagrams waiting on fd, MAX_READS_PER_WAKE at most, each handed to `take`.
template <typename Take>
void read_datagrams(int fd, Take take)
{
    for (int i = 0; i < MAX_READS_PER_WAKE; i++) {
        Datagram d;
        d.from = {};
        d.from_size = sizeof d.from;
        ssize_t got = recvfrom(fd, d.data, sizeof d.data, 0, reinterpret_cast<sockaddr *>(&d.from), &d.from_size);
        // -1 when nothing is queued or on an error; either ends this wake.
        if (got < 0)
            return;
        d.size = static_cast<size_t>(got);
        take(d);
    }
}

// -- answering ------------------------------------------------------------------------------------

struct Answering {
    std::thread worker;
    std::atomic<bool> stop{false};
};

Answering answering;

// The answers' rate, counted per second.
struct AnswerBudget {
    int64_t second_started;
    int used;
};

// Opens a new one-second window once 1000 ms have passed since the last one began. Inside a
// window, the 20th call answers (19 < 20) and the 21st does not. used keeps counting until the
// reset.
bool spend(AnswerBudget *b, int64_t now)
{
    if (now - b->second_started >= 1000)
        *b = {now, 0};
    return b->used++ < MAX_ANSWERS_PER_SECOND;
}

// Builds the answer once, then serves it to every accepted probe. name is taken by value, so the
// thread owns its copy of the text.
void answer_probes(int fd, uint16_t port, std::string name)
{
    uint8_t answer[LAN_ANSWER_MAX];
    size_t answer_size = lanfind_answer(port, name.c_str(), answer, sizeof answer);
    AnswerBudget budget = {steady_ms(), 0};
    while (!answering.stop) {
        if (!readable_within(fd, WAKE_MS))
            continue;
        // Only well-formed probes within the budget get an answer, sent back to the exact address
        // and port the probe came from.
        read_datagrams(fd, [&](const Datagram &d) {
            if (lanfind_is_probe(d.data, d.size) && spend(&budget, steady_ms()))
                sendto(fd, answer, answer_size, 0, reinterpret_cast<const sockaddr *>(&d.from), d.from_size);
        });
    }
    // The thread closes its own socket, so stopping and joining it frees LAN_FIND_PORT for the
    // next start.
    close(fd);
}

int answer_socket()
{
    // The port is bound on every interface; any failure closes the socket and gives -1.
    int fd = udp_socket(false);
    int on = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(LAN_FIND_PORT);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    // Several games hosting on one machine all hear the broadcast probes.
    if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                    bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// -- searching ------------------------------------------------------------------------------------

struct Searching {
    // The search thread fills games and nb_games through take_answer while the join screen reads
    // them through lanfind_games. lock guards both.
    std::thread worker;
    std::atomic<bool> stop{false};
    std::mutex lock;
    LanGame games[LAN_MAX_GAMES];
    int nb_games;
};

Searching searching;

// Where the probes go: the broadcast address of each network this machine is on, and loopback,
// whose interface does not broadcast, for the games of this machine.
int probe_targets(in_addr *out, int max)
{
    int n = 0;
    // Loopback and the general broadcast always take the first two slots, leaving MAX_BROADCASTS -
    // 2 for the interfaces' own broadcast addresses.
    out[n++].s_addr = htonl(INADDR_LOOPBACK);
    out[n++].s_addr = htonl(INADDR_BROADCAST);
    ifaddrs *list = nullptr;
    // If the interfaces cannot be listed, probes still go to those two targets.
    if (getifaddrs(&list) != 0)
        return n;
    for (const ifaddrs *a = list; a != nullptr && n < max; a = a->ifa_next) {
        bool broadcasts = (a->ifa_flags & IFF_BROADCAST) != 0 && a->ifa_broadaddr != nullptr;
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && broadcasts)
            out[n++] = reinterpret_cast<const sockaddr_in *>(a->ifa_broadaddr)->sin_addr;
    }
    freeifaddrs(list);
    return n;
}

void send_probes(int fd)
{
    uint8_t probe[LAN_PROBE_SIZE];
    size_t size = lanfind_probe(probe, sizeof probe);
    in_addr targets[MAX_BROADCASTS];
    int n = probe_targets(targets, MAX_BROADCASTS);
    for (int i = 0; i < n; i++) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(LAN_FIND_PORT);
        to.sin_addr = targets[i];
        sendto(fd, probe, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
}

// The address comes from the datagram's sender. The port comes from the answer's body: the hosting
// game's port, not LAN_FIND_PORT.
void take_answer(const uint8_t *data, size_t size, const sockaddr_in &from)
{
    uint16_t port;
    char name[LAN_NAME_SIZE], address[LAN_ADDRESS_SIZE];
    if (!lanfind_read_answer(data, size, &port, name, sizeof name) ||
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address) == nullptr)
        return;
    int64_t now = steady_ms();
    bool found;
    {
        std::lock_guard<std::mutex> hold(searching.lock);
        // Stale entries are pruned as each answer arrives. found is true only for a game not
        // already listed, so the log line below appears once per arrival, not once per second.
        found = lanfind_note_game(searching.games, &searching.nb_games, address, port, name, now,
                                  now - FORGET_AFTER_MS);
    }
    if (found)
        std::fprintf(fp, "Found a network game at %s:%u\n", address, port);
}

void search(int fd)
{
    // 0 makes the first pass probe at once.
    int64_t next_probe = 0;
    while (!searching.stop) {
        if (steady_ms() >= next_probe) {
            send_probes(fd);
            // Counted from after the sends. poll waits at most WAKE_MS, so a probe can leave up to
            // about 100 ms after its due time.
            next_probe = steady_ms() + PROBE_EVERY_MS;
        }
        if (!readable_within(fd, WAKE_MS))
            continue;
        read_datagrams(fd, [](const Datagram &d) {
            if (d.from.sin_family == AF_INET)
                take_answer(d.data, d.size, d.from);
        });
    }
    close(fd);
}

// Printable ASCII only, 0x20 to 0x7e.
bool printable(char c) { return c >= ' ' && c < 0x7f; }

} // namespace

void lanfind_start_answering(uint16_t port, const char *name)
{
    // Any earlier answering thread is stopped and joined first, so at most one socket holds the
    // port at a time.
    lanfind_stop_answering();
    int fd = answer_socket();
    if (fd < 0) {
        std::fprintf(fp, "Games on the local network cannot find this one : UDP port %u is taken\n", LAN_FIND_PORT);
        return;
    }
    // Cleared before the thread starts; otherwise the flag left by the last stop would end the new
    // thread at once.
    answering.stop = false;
    answering.worker = std::thread(answer_probes, fd, port, std::string(name));
}

void lanfind_stop_answering()
{
    // With no thread running, joinable is false and only the flag changes.
    answering.stop = true;
    if (answering.worker.joinable())
        answering.worker.join();
}

void lanfind_start_searching()
{
    lanfind_stop_searching();
    {
        std::lock_guard<std::mutex> hold(searching.lock);
        // The list is emptied after the old thread has been joined, so no late answer refills it.
        // If the socket then fails, no thread starts and the list stays empty.
        searching.nb_games = 0;
    }
    int fd = udp_socket(true);
    if (fd < 0)
        return;
    searching.stop = false;
    searching.worker = std::thread(search, fd);
}

int lanfind_games(LanGame *out, int max)
{
    std::lock_guard<std::mutex> hold(searching.lock);
    // Applies the same age limit as take_answer, so games that stopped answering disappear even
    // when no new answer has arrived to prune the list.
    int64_t forget_before = steady_ms() - FORGET_AFTER_MS;
    int n = 0;
    for (int i = 0; i < searching.nb_games && n < max; i++)
        if (searching.games[i].last_seen_ms >= forget_before)
            out[n++] = searching.games[i];
    return n;
}

void lanfind_stop_searching()
{
    searching.stop = true;
    if (searching.worker.joinable())
        searching.worker.join();
}

void lanfind_local_name(char *out, size_t size)
{
    char host[HOST_NAME_MAX + 1] = "";
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    // gethostname need not terminate a name it truncates.
    host[HOST_NAME_MAX] = '\0';
    const passwd *pw = getpwuid(getuid());
    const char *user = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
    // With user "player" on host "desk" this gives "player on desk". With only one of the two
    // known, it gives just that one; the separator needs both.
    std::snprintf(out, size, "%s%s%s", user, user[0] != '\0' && host[0] != '\0' ? " on " : "", host);
    // Bytes outside printable ASCII become '?', since lanfind_read_answer rejects any name that
    // holds one.
    for (char *c = out; *c != '\0'; c++)
        if (!printable(*c))
            *c = '?';
    // If neither the user nor the host could be read, the name falls back to "Kavix".
    if (size > 0 && out[0] == '\0')
        std::snprintf(out, size, "Kavix");
}

size_t lanfind_probe(uint8_t *out, size_t size)
{
    // Gives 0 when out cannot hold the 8-byte probe.
    if (size < LAN_PROBE_SIZE)
        return 0;
    std::memcpy(out, PROBE_MAGIC, MAGIC_SIZE);
    out[MAGIC_SIZE] = LAN_VERSION;
    return LAN_PROBE_SIZE;
}

bool lanfind_is_probe(const uint8_t *data, size_t size)
{
    // The size must be exact, so a longer datagram that starts with the same bytes is not a probe.
    return size == LAN_PROBE_SIZE && std::memcmp(data, PROBE_MAGIC, MAGIC_SIZE) == 0 && data[MAGIC_SIZE] == LAN_VERSION;
}

size_t lanfind_answer(uint16_t port, const char *name, uint8_t *out, size_t size)
{
    // Capped at LAN_NAME_SIZE - 1 bytes, the longest name lanfind_read_answer accepts.
    size_t length = std::min(std::strlen(name), static_cast<size_t>(LAN_NAME_SIZE - 1));
    if (size < ANSWER_HEADER + length)
        return 0;
    std::memcpy(out, ANSWER_MAGIC, MAGIC_SIZE);
    out[MAGIC_SIZE] = LAN_VERSION;
    // The port is written high byte first. For example, 5000 = 0x1388 gives out[8] = 0x13 and
    // out[9] = 0x88.
    out[8] = static_cast<uint8_t>(port >> 8);
    out[9] = static_cast<uint8_t>(port & 0xff);
    out[10] = static_cast<uint8_t>(length);
    std::memcpy(out + ANSWER_HEADER, name, length);
    return ANSWER_HEADER + length;
}

bool lanfind_read_answer(const uint8_t *data, size_t size, uint16_t *port, char *name, size_t name_size)
{
    if (size < ANSWER_HEADER || std::memcmp(data, ANSWER_MAGIC, MAGIC_SIZE) != 0 || data[MAGIC_SIZE] != LAN_VERSION)
        return false;
    size_t length = data[10];
    // Rejects an empty or overlong name, a datagram whose size is not exactly header plus name,
    // and a name that would not fit name_size with its terminator.
    if (length == 0 || length > LAN_NAME_SIZE - 1 || size != ANSWER_HEADER + length || length >= name_size)
        return false;
    for (size_t i = 0; i < length; i++)
        if (!printable(static_cast<char>(data[ANSWER_HEADER + i])))
            return false;
    *port = static_cast<uint16_t>(data[8] << 8 | data[9]);
    // Port 0 cannot be joined, so such an answer is dropped.
    if (*port == 0)
        return false;
    std::memcpy(name, data + ANSWER_HEADER, length);
    name[length] = '\0';
    return true;
}

bool lanfind_note_game(LanGame *games, int *n, const char *address, uint16_t port, const char *name,
                       int64_t now_ms, int64_t forget_before_ms)
{
    // Drops entries older than forget_before_ms, keeping the rest in their order, before looking
    // the game up.
    int kept = 0;
    for (int i = 0; i < *n; i++)
        if (games[i].last_seen_ms >= forget_before_ms)
            games[kept++] = games[i];
    *n = kept;
    // A game is keyed by address and port. One machine hosting on two ports shows as two games.
    for (int i = 0; i < *n; i++) {
        if (games[i].port == port && std::strcmp(games[i].address, address) == 0) {
            std::snprintf(games[i].name, sizeof games[i].name, "%s", name);
            games[i].last_seen_ms = now_ms;
            // An update returns false, so only a newly listed game counts as found.
            return false;
        }
    }
    // When the list is full, a new game is ignored until an entry goes stale.
    if (*n >= LAN_MAX_GAMES)
        return false;
    LanGame &g = games[(*n)++];
    std::snprintf(g.address, sizeof g.address, "%s", address);
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.port = port;
    g.last_seen_ms = now_ms;
    return true;
}
