// lanfind.h: games hosting on the local network, found by a broadcast probe on a UDP port of its
// own that hosting games answer with their game port and a short name.
#ifndef KAVIX_LANFIND_H
#define KAVIX_LANFIND_H

#include <cstddef>
#include <cstdint>

constexpr uint16_t LAN_FIND_PORT = 27715;   // probes and answers; the game port stays the game's
constexpr int LAN_MAX_GAMES = 16;           // games listed at most; more answers are ignored
constexpr int LAN_NAME_SIZE = 41;           // a game's name: 40 printable characters at most
constexpr int LAN_ADDRESS_SIZE = 16;        // an IPv4 address as text
constexpr size_t LAN_PROBE_SIZE = 8;
constexpr size_t LAN_ANSWER_MAX = 11 + LAN_NAME_SIZE - 1;

struct LanGame {
    char address[LAN_ADDRESS_SIZE];   // where the answer came from
    uint16_t port;                    // the game port it listens on
    char name[LAN_NAME_SIZE];         // e.g. "ana on kitchen-pc"
    int64_t last_seen_ms;
};

// Called by the network game once it listens as host: answers probes on the local network with
// `port` and `name` until lanfind_stop_answering. Says in the log when it cannot.
void lanfind_start_answering(uint16_t port, const char *name);
// Called when hosting ends.
void lanfind_stop_answering();
// Called by the join screen as it opens: probes the local network every second in the background.
void lanfind_start_searching();
// Called by the join screen at each frame: the games answering now, in the order found; their number.
int lanfind_games(LanGame *out, int max);
// Called as the join screen closes.
void lanfind_stop_searching();

// Called by the answering thread and the tests: this machine's name for the list, "USER on HOST".
void lanfind_local_name(char *out, size_t size);
// Called by the searching thread and the tests: the probe datagram; its size.
size_t lanfind_probe(uint8_t *out, size_t size);
// Called by the answering thread: whether a datagram is a probe.
bool lanfind_is_probe(const uint8_t *data, size_t size);
// Called by the answering thread and the tests: the answer datagram; its size (0: no room).
size_t lanfind_answer(uint16_t port, const char *name, uint8_t *out, size_t size);
// Called by the searching thread on each datagram: the game it announces, or false for anything
// else (short, long, another program's, a name with unprintable characters, port 0).
bool lanfind_read_answer(const uint8_t *data, size_t size, uint16_t *port, char *name, size_t name_size);
// Called by the searching thread on each valid answer: the game added to or refreshed in the list
// of n games at `now_ms`; whether it was new (the list full: not added, false). Drops the games
// not heard of since `forget_before_ms` first.
bool lanfind_note_game(LanGame *games, int *n, const char *address, uint16_t port, const char *name,
                       int64_t now_ms, int64_t forget_before_ms);

#endif
