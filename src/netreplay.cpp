// netreplay.cpp: a network match kept: its replay as both games agreed it, and this side's state
// at the tick where the two games disagreed, for a bug report.
#include "netreplay.h"

#include "kavix.h"

#include <cinttypes>
#include <cstdio>

bool net_replay(const NetSession *ns, Replay *out)
{
    // Refuses unless the session has ended with an end tick inside the stored inputs; a negative
    // end tick or one past the inputs returns false and leaves out untouched.
    if (ns->state != NET_ENDED || ns->end_tick < 0 || static_cast<size_t>(ns->end_tick) > ns->sync.inputs.size())
        return false;
    *out = Replay{};
    out->build = replay_build_identity();
    out->field_w = ns->agreed.field_w;
    out->field_h = ns->agreed.field_h;
    out->level_id = ns->agreed.level;
    out->type = GT_HUMAN_VS_HUMAN;
    out->nb_seats = NET_NB_SEATS;
    out->seed = ns->agreed.seed;
    // Takes exactly end_tick ticks: an end tick of 300 copies inputs 0 to 299.
    out->inputs.assign(ns->sync.inputs.begin(), ns->sync.inputs.begin() + ns->end_tick);
    // Seats past the networked ones are set to INPUT_NONE, so only NET_NB_SEATS seats carry
    // inputs.
    for (TickInput &in : out->inputs)
        for (int s = NET_NB_SEATS; s < MAX_SEATS; s++)
            in.seat[s] = INPUT_NONE;
    // There is one checkpoint per whole SYNC_CHECK_INTERVAL, so a partial interval is dropped.
    // With an interval of 60 and an end tick of 150, this gives two checks.
    size_t nb_checks = static_cast<size_t>(ns->end_tick / SYNC_CHECK_INTERVAL);
    const std::vector<uint64_t> &checks = ns->sync.confirmed_checks;
    // The copy is capped at the confirmed checks there are, so fewer confirmed checksums never
    // read past the vector.
    out->checks.assign(checks.begin(), checks.begin() + (nb_checks < checks.size() ? nb_checks : checks.size()));
    out->final_check = ns->final_check;
    out->may_differ = ns->may_differ;
    return true;
}

bool net_write_desync_dump(const NetSession *ns, const char *path)
{
    // This is null when the checkpoint for the disagreeing tick is no longer kept, which is
    // reported below.
    const SyncCheckpoint *c = sync_checkpoint(&ns->sync, ns->desync_tick);
    FILE *f = std::fopen(path, "w");
    if (f == nullptr)
        return false;
    std::fprintf(f, "Kavix network match state, seat %d, seed %" PRIu32 ", level %d\n", ns->seat, ns->agreed.seed,
                 ns->agreed.level);
    std::fprintf(f, "Disagreement at tick %" PRId64 "\n", ns->desync_tick);
    if (c == nullptr) {
        std::fprintf(f, "This side's state at that tick is no longer kept\n");
    } else {
        const MatchState &s = c->state;
        std::fprintf(f, "tick %" PRId64 " checksum %016" PRIx64 "\n", s.tick, c->checksum);
        // %.17g prints enough digits for each double to read back exactly.
        for (int i = 0; i < s.nb_balls; i++)
            std::fprintf(f, "ball %d: in play %d, x %.17g y %.17g vx %.17g vy %.17g\n", i, s.balls[i].in_play,
                         s.balls[i].x, s.balls[i].y, s.balls[i].vx, s.balls[i].vy);
        for (int i = 0; i < s.nb_players; i++)
            std::fprintf(f, "racket %d: x %.17g y %.17g vx %.17g vy %.17g, score %d\n", i, s.rackets[i].x,
                         s.rackets[i].y, s.rackets[i].vx, s.rackets[i].vy, s.scores[i]);
        std::fprintf(f, "rally score %d\n", s.rally_score);
    }
    // A failed close, such as an unflushed write, reports the dump as not written.
    return std::fclose(f) == 0;
}
