// safesave.h: saves that never lose the file they replace, and the library's output caught in memory.
#ifndef KAVIX_SAFESAVE_H
#define KAVIX_SAFESAVE_H

#include <cstdio>
#include <string>

// A file in memory with a path the library can open: its packfile and configuration writers
// only write to paths, and a full disk must not cut what they produce.
struct MemoryFile {
    int fd;
    char path[32];
};

// Called before the library writes: an empty memory file. False when none can be made.
bool open_memory_file(MemoryFile *m);
// Called after the library closed the path: the whole content. False on a read error.
bool read_memory_file(const MemoryFile *m, std::string *bytes);
// Called when the content is no longer needed.
void close_memory_file(MemoryFile *m);

// One save in progress: the file it replaces and the fresh file beside it.
struct SafeSave {
    std::string target; // the real file, symbolic links followed
    std::string temp;   // the fresh file; empty when the old one is rewritten in place
    int fd;
    bool replaces;      // an old file exists
    unsigned mode;      // its permission bits
    unsigned owner, group;
    int error;          // why the save failed: an errno value or SAVE_NOT_REGULAR; 0 while it goes well
};

// SafeSave.error for a target that is a pipe, a device or a socket.
constexpr int SAVE_NOT_REGULAR = -1;

// First step of a save of path (score files, options): false, with nothing touched, when the
// file may not be replaced (not a regular file, or not writable) or nothing can be created.
bool begin_safe_save(SafeSave *s, const char *path);
// Writes bytes, checks them on disk and puts them in place of the old file; false leaves the
// old file exactly as it was. The save is over either way.
bool finish_safe_save(SafeSave *s, const std::string &bytes);
// Gives up a begun save; the old file stays.
void abandon_safe_save(SafeSave *s);
// Called by the messages of failed saves: SafeSave.error in words ("No space left on device").
const char *save_error_text(int error);
// Called when a file to be written later is named (--record): whether a save of path could
// begin now, on a disk with room left. Touches no existing file. False with SafeSave.error's
// value in `error`.
bool may_save_to(const char *path, int *error);
// Called at start-up: removes the fresh files that a save cut short by a kill left beside path,
// unless another running copy of the game is saving path now (it holds the lock below).
void remove_stale_saves(const char *path);

// Called around every save of path (score files, options): the exclusive lock "<path>.lock"
// beside it, so that two copies in one folder save one after the other. -1 when no lock can be
// had (a read-only folder, or another copy stuck for SAVE_LOCK_WAIT_MS): the save goes on.
int lock_saves_of(const char *path);
constexpr int SAVE_LOCK_WAIT_MS = 5000;
// Called when the save is over: releases the lock (nothing for -1).
void unlock_saves(int lock);

// Called before reading any file the game or the launcher did not make itself: the whole
// content, only for a regular file (after links) of at most max_bytes, opened without blocking.
// False otherwise, with errno ENOENT for a missing file.
bool read_regular_file(const char *path, size_t max_bytes, std::string *bytes);
// Called before handing a path to the library's readers: true for a regular file (after links)
// of at most max_bytes; a pipe or a device would block or never end.
bool is_small_regular_file(const char *path, size_t max_bytes);

// Called by main at start-up: the log, opened for this copy alone. While another copy of the
// game writes "logfile.txt" in the same folder, this one writes "logfile-2.txt" (then -3, ...).
// Null when none can be opened.
std::FILE *open_unshared_log(const char *name);
constexpr int MAX_LOG_COPIES = 9;

#endif
