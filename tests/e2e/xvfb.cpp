// xvfb.cpp: starts Xvfb with -displayfd, reads the display number it picks, and ends it.
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace e2e {

const std::vector<std::string> ONE_SCREEN = {"-screen", "0", "1024x768x24"};

namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(30); // generous: the machine may be loaded
constexpr int POLL_MS = 50;

// The child's side: quiet, and told to write its display number on fd.
[[noreturn]] void exec_xvfb(int fd, const std::vector<std::string> &screen_args)
{
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::string fd_text = std::to_string(fd);
    std::vector<const char *> argv = {"Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp"};
    for (const std::string &a : screen_args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execvp("Xvfb", const_cast<char *const *>(argv.data()));
    _exit(127);
}

// The first line the server writes on fd (its display number, once it takes clients); false when
// none came in time or the server went away first.
bool read_number_line(int fd, std::string *line)
{
    auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    std::string text;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, POLL_MS) <= 0)
            continue;
        char chunk[32];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        text.append(chunk, static_cast<size_t>(n));
    }
    *line = text.substr(0, text.find('\n'));
    return text.find('\n') != std::string::npos && !line->empty();
}

} // namespace

bool Xvfb::start(const std::vector<std::string> &screen_args)
{
    stop();
    number_ = -1;
    name_.clear();
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        exec_xvfb(fds[1], screen_args);
    }
    close(fds[1]);
    std::string number;
    bool up = pid_ > 0 && read_number_line(fds[0], &number);
    close(fds[0]);
    if (!up) {
        end(SIGKILL);
        return false;
    }
    number_ = std::atoi(number.c_str());
    name_ = ":" + number;
    return true;
}

void Xvfb::stop() { end(SIGTERM); }

void Xvfb::kill_as_crash()
{
    if (pid_ <= 0)
        return;
    end(SIGKILL);
    std::remove(("/tmp/.X" + std::to_string(number_) + "-lock").c_str());
    std::remove(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str());
}

void Xvfb::end(int sig)
{
    if (pid_ <= 0)
        return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace e2e
