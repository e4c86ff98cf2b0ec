// xvfb.h: an X server of a test's own, for the tests that need screens of their own sizes, a
// display per game, or a display they can take away from the game.
#ifndef KAVIX_E2E_XVFB_H
#define KAVIX_E2E_XVFB_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// Xvfb's arguments for one 1024 x 768 screen of 24 bits, the suite's own screen.
extern const std::vector<std::string> ONE_SCREEN;

// Xvfb on the first free display number, without TCP; stopped when it goes out of scope.
class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    ~Xvfb() { stop(); }

    // Called by the tests before their game starts: starts the server with these screen arguments
    // ("-screen", "0", "1920x1080x24", "+xinerama"...) and waits until it takes clients. False,
    // with nothing left running, when it did not come up.
    bool start(const std::vector<std::string> &screen_args = ONE_SCREEN);
    // Called at the end of a test, or to take the display away as a user would: ends the server
    // (SIGTERM), which removes its own lock and socket, and waits for it. Nothing when not running.
    void stop();
    // Called to take the display away as a crash would (SIGKILL); the lock file and socket the
    // server leaves behind are removed. Nothing when not running.
    void kill_as_crash();
    // The display's name, ":N" ("" until started).
    const std::string &name() const { return name_; }

private:
    // Ends the server with this signal and collects it.
    void end(int sig);

    pid_t pid_ = -1;
    int number_ = -1;
    std::string name_;
};

} // namespace e2e

#endif
