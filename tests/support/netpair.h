// netpair.h: two network sessions in one process, joined by the in-process wire and driven frame
// by frame on one injected clock, each with its own copy of the match (the game's globals hold
// one side's match at a time). Used by the unit tests and the benchmarks.
#ifndef KAVIX_NETPAIR_H
#define KAVIX_NETPAIR_H

#include "netsession.h"

#include <cstdint>
#include <memory>
#include <string>

// A player's hand: the direction held at a tick, for a seat.
using NetHand = uint8_t (*)(int64_t tick, int seat);

struct NetSide {
    NetSession ns;
    std::unique_ptr<MatchState> match;   // this side's match between its frames
    bool set_up;
    int match_number;                    // the session's match this side set up
    int64_t last_frame_ms;
    NetHand hand;
    bool frozen;                         // a side that stopped (killed): neither serviced nor run
    int worst_frame_rollback;            // most ticks re-run in one frame
    int64_t worst_frame_us;              // longest service and advance of one frame, microseconds
    int64_t frames;                      // frames of the match run
};

struct NetPair {
    LoopWire wire;
    NetSide side[2];                     // 0 hosts, 1 joins
    int64_t now_ms;
    Level level;                         // the level both play: no score table
    Level *saved_level;
    bool real_clock;
    int64_t clock_start_ms;
};

// Milliseconds on the monotonic clock.
int64_t monotonic_ms();

constexpr int NET_PAIR_FRAME_MS = 16;

// A fresh pair on wire conditions `c`, both hands `hand`; the host's seed and field as given.
std::unique_ptr<NetPair> make_net_pair(const LoopConditions &c, uint32_t wire_seed, NetHand hand);
// The same over real ENet on loopback: the host listens on a free UDP port; the clock is real
// (each frame waits for its NET_PAIR_FRAME_MS). Null, with the reason in `error`, on failure.
std::unique_ptr<NetPair> make_enet_pair(NetHand hand, std::string *error);
// One frame of each side (service, then advance with its hand's direction), then the clock on.
void net_pair_frame(NetPair *p);
// The same for a frame of `frame_ms`: a display faster or slower than the pair's own frames.
void net_pair_frame_of(NetPair *p, int frame_ms);
// Frames until both sides ended or `limit_ms` passed on the clock; true when both ended.
bool net_pair_run_to_end(NetPair *p, int64_t limit_ms);
// Runs `f` with side `s`'s match in the game's globals.
template <typename F> void with_side(NetPair *p, int s, F f);
// Called when done: the globals' match released.
void release_net_pair(NetPair *p);

void load_side(NetSide *side);
void store_side(NetSide *side);

template <typename F> void with_side(NetPair *p, int s, F f)
{
    load_side(&p->side[s]);
    f();
    store_side(&p->side[s]);
}

#endif
