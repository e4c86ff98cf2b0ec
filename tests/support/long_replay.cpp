// long_replay.cpp: writes a replay of a Computer vs Computer match of any length without playing
// it in real time, for the tests of long replays. Usage: kavix_long_replay FILE TICKS CHECKED.
// The first CHECKED ticks are run and carry this game's checksums; the later ones carry none
// that match, so a playback is refused when it reaches them.
#include "gamelogic.h"
#include "kavix.h"
#include "matchstate.h"
#include "replay.h"
#include "testenv.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t SEED = 4242;
constexpr uint64_t NO_CHECKSUM = 0;

Replay make_replay(uint32_t nb_ticks, uint32_t nb_checked)
{
    Replay r{};
    r.build = replay_build_identity();
    r.field_w = SCREEN_W;
    r.field_h = SCREEN_H;
    r.level_id = game.level->id;
    r.type = GT_COMPUTER_VS_COMPUTER;
    r.seed = SEED;
    begin_deterministic_match(SEED);
    start_match(r.type);
    r.nb_seats = nb_max_players;
    current_score = 0;
    const TickInput computers{}; // computer seats record nothing
    r.inputs.reserve(nb_ticks);
    for (uint32_t t = 0; t < nb_ticks; t++) {
        bool run = t < nb_checked;
        if (run)
            run_match_tick(&computers);
        record_replay_tick(&r, &computers, run ? match_checksum() : NO_CHECKSUM);
    }
    end_match();
    end_deterministic_match();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "Usage: kavix_long_replay FILE TICKS CHECKED\n");
        return 2;
    }
    std::string file = argv[1];
    unsigned long nb_ticks = std::strtoul(argv[2], nullptr, 10);
    unsigned long nb_checked = std::strtoul(argv[3], nullptr, 10);
    if (nb_ticks > MAX_REPLAY_TICKS || nb_checked > nb_ticks) {
        std::fprintf(stderr, "kavix_long_replay: at most %u ticks, CHECKED no more than TICKS\n", MAX_REPLAY_TICKS);
        return 2;
    }
    std::string failure = bring_up_game(); // changes folder: FILE must be absolute
    if (!failure.empty()) {
        std::fprintf(stderr, "kavix_long_replay: %s\n", failure.c_str());
        return 1;
    }
    Replay r = make_replay(static_cast<uint32_t>(nb_ticks), static_cast<uint32_t>(nb_checked));
    bool saved = save_replay(r, file.c_str());
    tear_down_game();
    if (!saved)
        std::fprintf(stderr, "kavix_long_replay: cannot write %s\n", file.c_str());
    return saved ? 0 : 1;
}
