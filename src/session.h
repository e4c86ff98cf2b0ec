// session.h: where a match's ticks take their inputs from: the devices (today's match), the
// devices while recording them, or a replay file played back.
#ifndef KAVIX_SESSION_H
#define KAVIX_SESSION_H

// Called by main for --record FILE: the first match played in this run is recorded into path.
// False, with kavix_error set and logged, when nothing could be saved there.
bool record_first_match(const char *path);
// Called by main at the end: whether the recording asked for could not be written.
bool recording_failed();
// Called from any thread when the display is lost: logs the end of the recorded match in
// progress and saves it, up to its last whole tick. Nothing when no match is being recorded.
void save_recording_in_progress();
// Called by new_game before the match is set up: a recording starts with a seed of its own.
void begin_match_session();
// Called by the match loop for each pending tick: one tick from the devices, recorded or not, or
// up to REPLAY_FAST_FORWARD ticks of a replay (Right held plays it faster).
void play_match_tick();
// Called by the match loop: true once a replay has played its last tick.
bool match_session_over();
// Called by new_game after the match loop: logs the match's end and saves the recording.
void end_match_session();
// Called by end_match_session and the network match's end: the tick and checksum the match ended on.
void log_match_end();
// Called by play_replay: the replay file's match set up to be played (its level, its seed,
// MATCH_REPLAYED). False, with kavix_error set and the reason logged, for a file that cannot be
// played.
bool begin_replay(const char *path);
// Called by play_replay once the match loop ended: the match logged and released. False, with
// kavix_error set and the reason logged, when its checksums stopped agreeing with this game's.
bool end_replay(const char *path);

#endif
