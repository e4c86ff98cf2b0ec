// bench_net.cpp: what network play costs: a rollback of 250 ticks (restore and run again), the
// bytes a minute of play sends each way, the worst rollback of a frame at 200 ms round trip, and
// how soon play resumes once the network comes back after an outage, with the rollback it takes.
#include "kavix.h"
#include "matchstate.h"
#include "netpair.h"
#include "netsync.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ROLLBACK_TICKS = 250;
constexpr int64_t FIRST_WRONG = 3008;      // a snapshot tick: the rollback is exactly 250 ticks
constexpr uint32_t SEED = 2026;
constexpr int64_t MINUTE_TICKS = 60000;
constexpr int64_t LIMIT_MS = 200000;

uint8_t hand(int64_t tick, int seat)
{
    uint32_t stretch = static_cast<uint32_t>(tick / (83 + 29 * seat)) * 2654435761u;
    uint32_t pick = (stretch >> 11) % 8;
    return pick == 0 ? INPUT_NONE : pick % 2 ? INPUT_UP : INPUT_DOWN;
}

struct NetBenchLevel {
    NetBenchLevel()
    {
        sfx_on = NO;
        saved = game.level;
        level = l_classic;
        level.scores = nullptr;
        game.level = &level;
        game_state = GS_MATCH;
    }
    ~NetBenchLevel()
    {
        end_match();
        end_deterministic_match();
        game.level = saved;
        game_state = GS_NOTHING;
        current_score = 0;
    }
    Level level = {};
    Level *saved = nullptr;
};

// The other side's input for FIRST_WRONG arrives and differs from the guess: the layer restores
// the snapshot of that tick and runs the 250 ticks to the present again, unheard.
void BM_NetRollback250Ticks(benchmark::State &state)
{
    NetBenchLevel on_level;
    begin_deterministic_match(SEED);
    start_match(GT_HUMAN_VS_HUMAN);
    auto sync = std::make_unique<NetSync>();
    sync_begin(sync.get(), 0, -1);
    for (int64_t t = 0; t < FIRST_WRONG + ROLLBACK_TICKS; t++) {
        sync_add_local(sync.get(), t, hand(t, 0));
        if (t < FIRST_WRONG)
            sync_add_remote(sync.get(), t, INPUT_UP);
        sync_run_tick(sync.get());
    }
    auto present = std::make_unique<MatchState>();
    save_match_state(present.get());
    auto before = std::make_unique<NetSync>(*sync);
    for (auto _ : state) {
        state.PauseTiming();
        *sync = *before;
        load_match_state(present.get());
        sync_add_remote(sync.get(), FIRST_WRONG, INPUT_DOWN);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sync_correct(sync.get()));
    }
    state.counters["ticks_rerun"] = static_cast<double>(sync->last_rollback_ticks);
    state.SetLabel("goal < 0.5 ms");
}

// A minute of both players moving through the lossy wire (jitter 20 ms, 5% loss, 1% duplicates)
// at a round trip: bytes per second each way with IP and UDP headers (and with ENet's too), and
// the worst rollback of a frame.
void BM_NetMinuteOfPlay(benchmark::State &state)
{
    NetBenchLevel on_level;
    int rtt = static_cast<int>(state.range(0));
    LoopConditions c{rtt / 2, 20, 0.05, 0.01};
    for (auto _ : state) {
        auto p = make_net_pair(c, 11, hand);
        while (p->side[0].match->tick < MINUTE_TICKS && p->now_ms < LIMIT_MS)
            net_pair_frame(p.get());
        with_side(p.get(), 0, [&] { net_request_end(&p->side[0].ns); });
        net_pair_run_to_end(p.get(), LIMIT_MS);
        double seconds = static_cast<double>(p->now_ms) / 1000.0;
        const NetLink &l = p->side[0].ns.link;
        double with_enet = static_cast<double>(l.bytes_out) / seconds;
        double ip_udp = with_enet - static_cast<double>(l.datagrams_out) * LINK_ENET_HEADER_BYTES / seconds;
        state.counters["B_per_s_ip_udp"] = ip_udp;
        state.counters["B_per_s_ip_udp_enet"] = with_enet;
        state.counters["datagrams_per_s"] = static_cast<double>(l.datagrams_out) / seconds;
        int worst = 0;
        int64_t worst_us = 0;
        for (const NetSide &s : p->side) {
            worst = s.worst_frame_rollback > worst ? s.worst_frame_rollback : worst;
            worst_us = s.worst_frame_us > worst_us ? s.worst_frame_us : worst_us;
        }
        state.counters["worst_frame_rollback_ticks"] = worst;
        state.counters["worst_frame_us"] = static_cast<double>(worst_us);
        state.counters["rollbacks"] = p->side[0].ns.sync.rollbacks + p->side[1].ns.sync.rollbacks;
        release_net_pair(p.get());
    }
    state.SetLabel("goal < 4096 B/s each way with IP and UDP headers");
}

// An outage of range(0) seconds mid-match at 100 ms round trip: the time from the network coming
// back to both sides hearing each other again (on the session's clock), and the longest rollback
// of a frame from then on.
void BM_NetResumeAfterOutage(benchmark::State &state)
{
    constexpr int64_t BEFORE_TICKS = 3000;
    constexpr int64_t AFTER_MS = 5000;
    NetBenchLevel on_level;
    LoopConditions c{50, 20, 0.05, 0.01};
    for (auto _ : state) {
        auto p = make_net_pair(c, 12, hand);
        while (p->side[0].match->tick < BEFORE_TICKS && p->now_ms < LIMIT_MS)
            net_pair_frame(p.get());
        p->wire.cut = true;
        int64_t until = p->now_ms + state.range(0) * 1000;
        while (p->now_ms < until)
            net_pair_frame(p.get());
        p->wire.cut = false;
        for (NetSide &s : p->side)
            s.worst_frame_rollback = 0;
        int64_t back = p->now_ms, resumed = -1;
        while (p->now_ms < back + AFTER_MS) {
            net_pair_frame(p.get());
            bool silent = net_peer_silent(&p->side[0].ns) || net_peer_silent(&p->side[1].ns);
            if (!silent && resumed < 0)
                resumed = p->now_ms;
        }
        state.counters["resume_ms"] = static_cast<double>(resumed - back);
        int worst = 0;
        for (const NetSide &s : p->side)
            worst = s.worst_frame_rollback > worst ? s.worst_frame_rollback : worst;
        state.counters["worst_frame_rollback_ticks_after"] = worst;
        release_net_pair(p.get());
    }
    state.SetLabel("goal: resume_ms < 1000");
}

} // namespace

BENCHMARK(BM_NetResumeAfterOutage)->Arg(3)->Arg(12)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetRollback250Ticks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetMinuteOfPlay)->Arg(0)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
