// netpair.cpp: two network sessions in one process on an injected clock.
#include "netpair.h"

#include "kavix.h"
#include "testenv.h"

#include <chrono>
#include <thread>

namespace {

// Once its session runs, a side sets up the Human vs Human match as the game does.
void set_up_side(NetPair *p, NetSide *side)
{
    // Both sides start from the seed in the agreed setup, so the two deterministic matches begin
    // identical.
    const NetSetup *agreed = net_agreed_setup(&side->ns);
    game.level = &p->level;
    game_state = GS_MATCH;
    begin_deterministic_match(agreed->seed);
    start_match(GT_HUMAN_VS_HUMAN);
    current_score = 0;
    side->set_up = true;
    // Remembers the session's match count; side_frame sets up again when it changes (a rematch).
    side->match_number = side->ns.matches;
    // The first advance is then due only the time since set-up.
    side->last_frame_ms = p->now_ms;
}

void side_frame(NetPair *p, NetSide *side)
{
    // A frozen side is neither serviced nor advanced, and its last_frame_ms stays as it was.
    if (side->frozen)
        return;
    // This side's match goes into the globals before servicing, and is stored back at the end. The
    // timing covers service and advance.
    load_side(side);
    auto began = std::chrono::steady_clock::now();
    net_service(&side->ns, p->now_ms);
    if (net_state(&side->ns) == NET_RUNNING && (!side->set_up || side->match_number != side->ns.matches))
        set_up_side(p, side);  // the first match, or a rematch
    if (side->set_up && net_state(&side->ns) == NET_RUNNING) {
        // The clock time since this side's last frame, for example 16 ms with net_pair_frame.
        int due = static_cast<int>(p->now_ms - side->last_frame_ms);
        int seat = net_local_seat(&side->ns);
        net_advance(&side->ns, side->hand(match_tick, seat), due, p->now_ms);
        side->frames++;
    }
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    if (took.count() > side->worst_frame_us)
        side->worst_frame_us = took.count();
    side->last_frame_ms = p->now_ms;
    store_side(side);
}

} // namespace

void load_side(NetSide *side)
{
    // Before the first set-up the side's MatchState holds nothing to load.
    if (side->set_up)
        load_match_state(side->match.get());
}

void store_side(NetSide *side)
{
    if (side->set_up)
        save_match_state(side->match.get());
}

namespace {

constexpr uint32_t HOST_SEED = 20261216u;

// Both sides play the pair's copy of the level, with no score table. The game's level is kept for
// release_net_pair.
std::unique_ptr<NetPair> new_pair(NetHand hand)
{
    auto p = std::make_unique<NetPair>();
    p->level = l_unlimited;
    p->level.scores = nullptr;
    p->saved_level = game.level;
    for (NetSide &s : p->side) {
        s.match = std::make_unique<MatchState>();
        s.hand = hand;
    }
    return p;
}

} // namespace

int64_t monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<NetPair> make_net_pair(const LoopConditions &c, uint32_t wire_seed, NetHand hand)
{
    auto p = new_pair(hand);
    loop_wire_init(&p->wire, c, wire_seed);
    NetSetup setup{p->level.id, SCREEN_W, SCREEN_H, HOST_SEED};
    net_host_loop(&p->side[0].ns, &p->wire, &setup);
    // The joiner offers seed 0; each side takes the seed from net_agreed_setup.
    setup.seed = 0;
    net_join_loop(&p->side[1].ns, &p->wire, &setup);
    return p;
}

std::unique_ptr<NetPair> make_enet_pair(NetHand hand, std::string *error)
{
    auto p = new_pair(hand);
    p->real_clock = true;
    // Anchors the pair's clock to real time, so net_pair_frame_of can wait for each frame.
    p->clock_start_ms = monotonic_ms();
    NetSetup setup{p->level.id, SCREEN_W, SCREEN_H, HOST_SEED};
    char err[NET_MESSAGE_SIZE];
    if (!net_host(&p->side[0].ns, 0, &setup, err, sizeof err)) {
        *error = err;
        return nullptr;
    }
    setup.seed = 0;
    // Joins on the port the host was given, since the host asked for port 0.
    if (!net_join(&p->side[1].ns, "127.0.0.1", net_port(&p->side[0].ns), &setup, err, sizeof err)) {
        *error = err;
        // On failure the host is closed, so a null pair leaves nothing open.
        net_close(&p->side[0].ns, false);
        return nullptr;
    }
    return p;
}

void net_pair_frame(NetPair *p) { net_pair_frame_of(p, NET_PAIR_FRAME_MS); }

void net_pair_frame_of(NetPair *p, int frame_ms)
{
    for (NetSide &s : p->side) {
        // the ticks re-run in one frame: the worst is what a frame can cost
        int64_t rerun_before = s.ns.sync.rerun_ticks;
        side_frame(p, &s);
        int rerun = static_cast<int>(s.ns.sync.rerun_ticks - rerun_before);
        if (rerun > s.worst_frame_rollback)
            s.worst_frame_rollback = rerun;
    }
    p->now_ms += frame_ms;
    if (p->real_clock) {
        // How far the pair's clock runs ahead of real time: with a start at 1000, now_ms 160 and a
        // real clock of 1150, it sleeps 10 ms.
        int64_t ahead = p->clock_start_ms + p->now_ms - monotonic_ms();
        if (ahead > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
    }
}

bool net_pair_run_to_end(NetPair *p, int64_t limit_ms)
{
    while (p->now_ms < limit_ms) {
        net_pair_frame(p);
        // Checked after each frame; reaching limit_ms first returns false.
        if (net_state(&p->side[0].ns) == NET_ENDED && net_state(&p->side[1].ns) == NET_ENDED)
            return true;
    }
    return false;
}

void release_net_pair(NetPair *p)
{
    // Restores the level, closes both sessions, then releases the match in the globals.
    game.level = p->saved_level;
    for (NetSide &s : p->side)
        net_close(&s.ns, false);
    end_match();
    end_deterministic_match();
    game_state = GS_NOTHING;
    current_score = 0;
}
