// session.cpp: recording the first match of a run and playing a replay back.
#include "session.h"

#include "gamelogic.h"
#include "input.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "replay.h"
#include "safesave.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>

int match_mode = MATCH_LOCAL;

namespace {

constexpr int REPLAY_FAST_FORWARD = 8; // ticks per tick while Right is held
constexpr int PATH_SIZE = 4096;

constexpr int REASON_SIZE = 128;
// A lost display leaves the game 2 s: the recording waits no longer than this for the tick in progress.
constexpr auto LAST_SAVE_WAIT = std::chrono::milliseconds(500);

char record_path[PATH_SIZE] = "";  // empty once the first match was recorded, or without --record
bool record_failed = false;         // the recording asked for could not be written
Replay current;                     // the match being recorded or played back
size_t replay_position = 0;         // ticks of `current` played so far
long replay_disagreement = -1;      // the first tick whose checksum is not the replay's, or -1

// Held by the main thread while a recorded tick runs and while the recording starts and ends:
// the save a lost display makes, from whatever thread, then sees whole ticks only.
std::timed_mutex recording_lock;

void record_tick()
{
    TickInput in;
    sample_tick_input(&in);
    std::lock_guard<std::timed_mutex> hold(recording_lock);
    run_match_tick(&in);
    if (current.inputs.size() < MAX_REPLAY_TICKS)
        record_replay_tick(&current, &in, match_checksum());
}

// The checksum after `played` ticks, where the replay holds one; a disagreement stops the playback.
void check_replayed_tick(size_t played)
{
    bool interval_end = played % REPLAY_CHECK_INTERVAL == 0;
    bool wrong = interval_end && current.checks[played / REPLAY_CHECK_INTERVAL - 1] != match_checksum();
    if (played == current.inputs.size() && current.final_check != match_checksum())
        wrong = true;
    if (wrong)
        replay_disagreement = static_cast<long>(played);
}

// Each tick is checked as it is played: a replay of hours starts at once, and one that stops
// agreeing with this game is refused at the first tick that shows it.
void replay_ticks()
{
    int n = key[KEY_RIGHT] ? REPLAY_FAST_FORWARD : 1;
    for (int i = 0; i < n && replay_position < current.inputs.size() && replay_disagreement < 0; i++) {
        run_match_tick(&current.inputs[replay_position++]);
        check_replayed_tick(replay_position);
    }
}

// Runs under recording_lock: saves the recording to record_path; false, with the reason in `reason`.
bool save_recording(char *reason, int reason_size)
{
    current.build = replay_build_identity();
    current.field_w = SCREEN_W;
    current.field_h = SCREEN_H;
    current.level_id = game.level->id;
    current.type = game_type;
    current.nb_seats = nb_max_players;
    bool saved = save_replay(current, record_path, reason, reason_size);
    if (saved) {
        std::fprintf(fp, "Replay saved : %s\n", record_path);
    } else {
        std::fprintf(fp, "Error : Unable to write \"%s\" (%s)!\n", record_path, reason);
        record_failed = true;
    }
    return saved;
}

// The player hears of a lost recording at once, unless the game is being closed.
void tell_recording_lost(const char *path, const char *reason)
{
    if (close_state == 0 && system_driver)
        allegro_message("The match could not be recorded into \"%s\": %s.", path, reason);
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

} // namespace

bool record_first_match(const char *path)
{
    int error = 0;
    if (!may_save_to(path, &error)) {
        std::snprintf(kavix_error, sizeof kavix_error, "The match cannot be recorded into \"%s\": %s", path,
                      save_error_text(error));
        std::fprintf(fp, "%s\n", kavix_error);
        return false;
    }
    std::snprintf(record_path, sizeof record_path, "%s", path);
    return true;
}

bool recording_failed() { return record_failed; }

void save_recording_in_progress()
{
    std::unique_lock<std::timed_mutex> hold(recording_lock, LAST_SAVE_WAIT);
    if (!hold.owns_lock() || match_mode != MATCH_RECORDED || record_path[0] == '\0')
        return;
    log_match_end();
    char reason[REASON_SIZE] = "";
    save_recording(reason, sizeof reason);
    record_path[0] = '\0'; // saved once
}

void begin_match_session()
{
    if (record_path[0] == '\0')
        return;
    std::lock_guard<std::timed_mutex> hold(recording_lock);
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
    return match_mode == MATCH_REPLAYED && (replay_position >= current.inputs.size() || replay_disagreement >= 0);
}

void end_match_session()
{
    if (match_mode == MATCH_LOCAL)
        return;
    std::unique_lock<std::timed_mutex> hold(recording_lock);
    log_match_end();
    char path[PATH_SIZE] = "";
    char reason[REASON_SIZE] = "";
    bool lost = false;
    if (match_mode == MATCH_RECORDED && record_path[0] != '\0') { // not saved already as the display went
        std::snprintf(path, sizeof path, "%s", record_path);
        lost = !save_recording(reason, sizeof reason);
        record_path[0] = '\0';
    }
    end_deterministic_match();
    match_mode = MATCH_LOCAL;
    hold.unlock(); // the box waits for the player: a lost display must still find the lock free
    if (lost)
        tell_recording_lost(path, reason);
}

void log_match_end()
{
    std::fprintf(fp, "Match end : tick %" PRId64 ", checksum %016" PRIx64 "\n", match_tick, match_checksum());
}

bool begin_replay(const char *path)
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
    replay_disagreement = -1;
    begin_deterministic_match(current.seed);
    init_new_game(current.type);
    return true;
}

bool end_replay(const char *path)
{
    if (replay_disagreement < 0) {
        end_match_session();
        free_playing_vars();
        return true;
    }
    free_playing_vars();
    end_deterministic_match();
    match_mode = MATCH_LOCAL;
    char reason[REPLAY_ERROR_SIZE];
    std::snprintf(reason, sizeof reason, "its checksums stop matching this game's at tick %ld", replay_disagreement);
    return refuse(path, reason);
}
