// safesave.cpp: saves that never lose the file they replace. The new content goes to a fresh file
// beside the real one, is flushed and read back, and only then renamed over it; a full disk, a
// kill or a planted link leave the old file as it was.
#include "safesave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The fresh file is "<file>.tmp-" and six random characters; old versions used "<file>.tmp".
const char TEMP_MARK[] = ".tmp";
const char TEMP_SEPARATOR = '-';
const char NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NB_RANDOM_CHARS = 6;
constexpr int NB_NAME_TRIES = 100;
constexpr int MAX_LINKS = 40;           // as the kernel allows in one path
constexpr size_t LINK_BUFFER = 4096;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as the library creates files
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr size_t READ_CHUNK = 4096;
const char LOCK_MARK[] = ".lock";
constexpr int LOCK_POLL_MS = 10;

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save updates what a link points to, never the link; a link into a missing file gives its target.
std::string follow_links(const std::string &path)
{
    std::string p = path;
    char buf[LINK_BUFFER];
    for (int i = 0; i < MAX_LINKS; i++) {
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            return p;
        std::string to(buf, static_cast<size_t>(n));
        p = to[0] == '/' ? to : folder_of(p) + to;
    }
    return p; // a loop: still a link, refused by the caller
}

bool write_all(int fd, const std::string &bytes, off_t at)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::string *bytes)
{
    bytes->clear();
    char buf[READ_CHUNK];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// What the disk holds is read back: a write error the system only reports late shows here.
bool stored_exactly(int fd, const std::string &bytes)
{
    std::string back;
    if (fsync(fd) != 0 || !read_all(fd, &back))
        return false;
    if (back != bytes)
        errno = EIO;
    return back == bytes;
}

std::string random_temp_name(const std::string &target)
{
    std::random_device source;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof NAME_CHARS) - 2);
    std::string name = target + TEMP_MARK + TEMP_SEPARATOR;
    for (int i = 0; i < NB_RANDOM_CHARS; i++)
        name += NAME_CHARS[pick(source)];
    return name;
}

// Exclusive creation never follows a link and never reuses a file someone else placed there.
int create_temp(SafeSave *s)
{
    for (int i = 0; i < NB_NAME_TRIES; i++) {
        s->temp = random_temp_name(s->target);
        int fd = open(s->temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A file that nobody may write is kept even for the superuser, whom access() lets through.
bool may_replace(const struct stat &st, const std::string &target)
{
    return S_ISREG(st.st_mode) && (st.st_mode & WRITE_BITS) != 0 && access(target.c_str(), W_OK) == 0;
}

void sync_folder(const std::string &target)
{
    std::string folder = folder_of(target);
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool finish_through_temp(SafeSave *s, const std::string &bytes)
{
    errno = 0;
    bool ok = write_all(s->fd, bytes, 0);
    if (ok && s->replaces) {
        ok = fchmod(s->fd, s->mode) == 0;
        // Only the superuser may give a file away; anyone else owns the new file.
        if (fchown(s->fd, s->owner, s->group) != 0 && errno != EPERM)
            ok = false;
    }
    ok = ok && stored_exactly(s->fd, bytes);
    ok = close(s->fd) == 0 && ok;
    s->fd = -1;
    ok = ok && rename(s->temp.c_str(), s->target.c_str()) == 0;
    if (!ok) {
        s->error = errno != 0 ? errno : EIO;
        unlink(s->temp.c_str());
        return false;
    }
    sync_folder(s->target);
    return true;
}

// Room for n bytes without changing the file; a file system that cannot reserve gives no answer.
bool reserve_room(int fd, size_t n)
{
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) == 0 || errno == EOPNOTSUPP;
}

bool put_in_place(int fd, const std::string &bytes)
{
    return write_all(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           stored_exactly(fd, bytes);
}

// In a folder the player cannot write to, the file itself is rewritten: room is reserved first,
// and the old content is put back if the new one does not land whole.
bool finish_in_place(SafeSave *s, const std::string &bytes)
{
    std::string old;
    errno = 0;
    bool ok = read_all(s->fd, &old) && reserve_room(s->fd, bytes.size());
    if (ok && !put_in_place(s->fd, bytes)) {
        s->error = errno;
        put_in_place(s->fd, old);
        ok = false;
    }
    if (!ok && s->error == 0)
        s->error = errno != 0 ? errno : EIO;
    close(s->fd);
    s->fd = -1;
    return ok;
}

// Why a file that exists may not be replaced.
int refusal_of(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISLNK(st.st_mode))
        return ELOOP; // still a link after following them all
    return S_ISREG(st.st_mode) ? EACCES : SAVE_NOT_REGULAR;
}

bool is_temp_name(const std::string &entry, const std::string &base)
{
    std::string legacy = base + TEMP_MARK;
    if (entry == legacy)
        return true;
    if (entry.size() != legacy.size() + 1 + NB_RANDOM_CHARS || entry.compare(0, legacy.size(), legacy) != 0 ||
        entry[legacy.size()] != TEMP_SEPARATOR)
        return false;
    return entry.find_first_not_of(NAME_CHARS, legacy.size() + 1) == std::string::npos;
}

// The lock file beside path itself (a link to /dev/zero must not make one in /dev); -1 when it
// cannot be opened. A planted pipe never blocks.
int open_lock_file(const char *path)
{
    std::string name = std::string(path) + LOCK_MARK;
    return open(name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
}

// Whether this copy got the lock: false only while another open file holds it.
bool try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// "logfile.txt" for the first copy, "logfile-<n>.txt" for the n-th.
std::string numbered_log_name(const std::string &name, int n)
{
    if (n == 1)
        return name;
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = name.size();
    return name.substr(0, dot) + TEMP_SEPARATOR + std::to_string(n) + name.substr(dot);
}

} // namespace

bool open_memory_file(MemoryFile *m)
{
    m->fd = memfd_create("kavix-save", MFD_CLOEXEC);
    if (m->fd < 0)
        return false;
    std::snprintf(m->path, sizeof m->path, "/proc/self/fd/%d", m->fd);
    return true;
}

bool read_memory_file(const MemoryFile *m, std::string *bytes) { return read_all(m->fd, bytes); }

void close_memory_file(MemoryFile *m)
{
    if (m->fd >= 0)
        close(m->fd);
    m->fd = -1;
}

bool begin_safe_save(SafeSave *s, const char *path)
{
    s->target = follow_links(path);
    s->temp.clear();
    s->fd = -1;
    s->error = 0;
    struct stat st {};
    s->replaces = lstat(s->target.c_str(), &st) == 0;
    if (!s->replaces && errno != ENOENT) {
        s->error = errno;
        return false;
    }
    if (s->replaces && !may_replace(st, s->target)) {
        s->error = refusal_of(st);
        return false;
    }
    s->mode = st.st_mode & PERMISSION_BITS;
    s->owner = st.st_uid;
    s->group = st.st_gid;

    s->fd = create_temp(s);
    if (s->fd >= 0)
        return true;
    int why = errno;
    s->temp.clear();
    if (s->replaces && (why == EACCES || why == EPERM))
        s->fd = open(s->target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (s->fd < 0)
        s->error = why;
    return s->fd >= 0;
}

bool finish_safe_save(SafeSave *s, const std::string &bytes)
{
    return s->temp.empty() ? finish_in_place(s, bytes) : finish_through_temp(s, bytes);
}

void abandon_safe_save(SafeSave *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    if (!s->temp.empty())
        unlink(s->temp.c_str());
    s->temp.clear();
}

const char *save_error_text(int error)
{
    return error == SAVE_NOT_REGULAR ? "Not a regular file" : std::strerror(error);
}

bool may_save_to(const char *path, int *error)
{
    SafeSave s;
    if (!begin_safe_save(&s, path)) {
        *error = s.error;
        return false;
    }
    // A fresh file is made on a full disk too; its content would not fit.
    struct statvfs disk {};
    bool full = fstatvfs(s.fd, &disk) == 0 && disk.f_bavail == 0 && disk.f_blocks > 0;
    abandon_safe_save(&s);
    *error = full ? ENOSPC : 0;
    return !full;
}

void remove_stale_saves(const char *path)
{
    std::string target = follow_links(path);
    std::string folder = folder_of(target);
    std::string base = name_of(target);
    // A copy that holds the lock is saving now: its fresh file is not stale.
    int lock = open_lock_file(path);
    if (lock >= 0 && !try_lock(lock)) {
        close(lock);
        return;
    }
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        unlock_saves(lock);
        return;
    }
    while (const dirent *e = readdir(dir)) {
        struct stat st;
        std::string entry = folder + e->d_name;
        if (is_temp_name(e->d_name, base) && lstat(entry.c_str(), &st) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            unlink(entry.c_str());
    }
    closedir(dir);
    unlock_saves(lock);
}

int lock_saves_of(const char *path)
{
    int fd = open_lock_file(path);
    if (fd < 0)
        return -1;
    for (int waited = 0; !try_lock(fd); waited += LOCK_POLL_MS) {
        if (waited >= SAVE_LOCK_WAIT_MS) {
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_POLL_MS));
    }
    return fd;
}

void unlock_saves(int lock)
{
    if (lock >= 0)
        close(lock); // closing the only descriptor releases the lock
}

bool read_regular_file(const char *path, size_t max_bytes, std::string *bytes)
{
    bytes->clear();
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= max_bytes &&
              read_all(fd, bytes) && bytes->size() <= max_bytes;
    close(fd);
    if (!ok) {
        bytes->clear();
        errno = EINVAL;
    }
    return ok;
}

bool is_small_regular_file(const char *path, size_t max_bytes)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= max_bytes;
}

std::FILE *open_unshared_log(const char *name)
{
    for (int n = 1; n <= MAX_LOG_COPIES; n++) {
        std::string log = numbered_log_name(name, n);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
        if (fd < 0)
            return nullptr;
        // The lock lives as long as the descriptor, that is as long as this copy runs.
        if (!try_lock(fd)) {
            close(fd);
            continue;
        }
        std::FILE *f = ftruncate(fd, 0) == 0 ? fdopen(fd, "w") : nullptr;
        if (!f)
            close(fd);
        return f;
    }
    return nullptr;
}
