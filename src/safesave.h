// safesave.h: saves that never lose the file they replace, and the library's output caught in memory.
#ifndef KAVIX_SAFESAVE_H
#define KAVIX_SAFESAVE_H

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
};

// First step of a save of path (score files, options): false, with nothing touched, when the
// file may not be replaced (not a regular file, or not writable) or nothing can be created.
bool begin_safe_save(SafeSave *s, const char *path);
// Writes bytes, checks them on disk and puts them in place of the old file; false leaves the
// old file exactly as it was. The save is over either way.
bool finish_safe_save(SafeSave *s, const std::string &bytes);
// Gives up a begun save; the old file stays.
void abandon_safe_save(SafeSave *s);
// Called at start-up: removes the fresh files that a save cut short by a kill left beside path.
void remove_stale_saves(const char *path);

#endif
