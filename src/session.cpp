// session.cpp: recording the first match of a run and playing a replay back.
#include "session.h"

#include "gamelogic.h"
#include "init.h"
#include "input.h"
#include "matchstate.h"
#include "replay.h"
#include "sounds.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

int match_mode = MATCH_LOCAL;

namespace {

constexpr int REPLAY_FAST_FORWARD = 8; // ticks per tick while Right is held
constexpr int PATH_SIZE = 4096;

char record_path[PATH_SIZE] = "";  // empty once the first match was recorded, or without --record
Replay current;                     // the match being recorded or played back
size_t replay_position = 0;         // ticks of `current` played so far

void record_tick()
{
    TickInput in;
    sample_tick_input(&in);
    run_match_tick(&in);
    if (current.inputs.size() < MAX_REPLAY_TICKS)
        record_replay_tick(&current, &in, match_checksum());
}

void replay_ticks()
{
    int n = key[KEY_RIGHT] ? REPLAY_FAST_FORWARD : 1;
    for (int i = 0; i < n && replay_position < current.inputs.size(); i++)
        run_match_tick(&current.inputs[replay_position++]);
}

void save_recording()
{
    current.build = replay_build_identity();
    current.field_w = SCREEN_W;
    current.field_h = SCREEN_H;
    current.level_id = game.level->id;
    current.type = game_type;
    current.nb_seats = nb_max_players;
    if (save_replay(current, record_path))
        std::fprintf(fp, "Replay saved : %s\n", record_path);
    else
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", record_path);
    record_path[0] = '\0';
}

// The reason goes to the log and to the box main shows.
bool refuse(const char *path, const char *reason)
{
    std::snprintf(kavix_error, sizeof kavix_error, "The replay \"%s\" cannot be played: %s", path, reason);
    std::fprintf(fp, "%s\n", kavix_error);
    return false;
}

Level *level_of_id(int id)
{
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        if (l->id == id)
            return l;
    return &l_classic;
}

// Runs the whole replay unheard from the state just set up, comparing every checksum, then
// puts the match back where it started. The first tick that disagrees, or -1.
long first_disagreeing_tick()
{
    auto start = std::make_unique<MatchState>();
    save_match_state(start.get());
    sounds_held_back = YES;
    long bad = -1;
    for (size_t t = 0; t < current.inputs.size() && bad < 0; t++) {
        run_match_tick(&current.inputs[t]);
        size_t done = t + 1;
        bool checked = done % REPLAY_CHECK_INTERVAL == 0;
        if (checked && current.checks[done / REPLAY_CHECK_INTERVAL - 1] != match_checksum())
            bad = static_cast<long>(done);
    }
    if (bad < 0 && current.final_check != match_checksum())
        bad = static_cast<long>(current.inputs.size());
    sounds_held_back = NO;
    load_match_state(start.get());
    return bad;
}

// The replay's match, set up and checked; false (the reason given) when it cannot be played.
bool set_up_replay(const char *path)
{
    char reason[REPLAY_ERROR_SIZE];
    if (!load_replay(path, &current, reason, sizeof reason))
        return refuse(path, reason);
    if (current.field_w != SCREEN_W || current.field_h != SCREEN_H) {
        std::snprintf(reason, sizeof reason, "it was recorded on a %d x %d field and this game's is %d x %d",
                      current.field_w, current.field_h, SCREEN_W, SCREEN_H);
        return refuse(path, reason);
    }
    game.level = level_of_id(current.level_id);
    match_mode = MATCH_REPLAYED;
    replay_position = 0;
    begin_deterministic_match(current.seed);
    init_new_game(current.type);
    long bad = first_disagreeing_tick();
    if (bad < 0)
        return true;
    std::snprintf(reason, sizeof reason, "its checksums stop matching this game's at tick %ld", bad);
    free_playing_vars();
    end_deterministic_match();
    match_mode = MATCH_LOCAL;
    return refuse(path, reason);
}

} // namespace

void record_first_match(const char *path)
{
    std::snprintf(record_path, sizeof record_path, "%s", path);
}

void begin_match_session()
{
    if (record_path[0] == '\0')
        return;
    match_mode = MATCH_RECORDED;
    current = Replay{};
    current.seed = std::random_device{}();
    begin_deterministic_match(current.seed);
}

void play_match_tick()
{
    if (match_mode == MATCH_RECORDED) {
        record_tick();
    } else if (match_mode == MATCH_REPLAYED) {
        replay_ticks();
    } else {
        gere_input();
        update_game_logic();
    }
}

bool match_session_over()
{
    return match_mode == MATCH_REPLAYED && replay_position >= current.inputs.size();
}

void end_match_session()
{
    if (match_mode == MATCH_LOCAL)
        return;
    log_match_end();
    if (match_mode == MATCH_RECORDED)
        save_recording();
    end_deterministic_match();
    match_mode = MATCH_LOCAL;
}

void log_match_end()
{
    std::fprintf(fp, "Match end : tick %" PRId64 ", checksum %016" PRIx64 "\n", match_tick, match_checksum());
}

bool play_replay(const char *path)
{
    if (!set_up_replay(path))
        return false;
    game_state = GS_MATCH;
    play_the_game();
    end_match_session();
    free_playing_vars();
    return true;
}
