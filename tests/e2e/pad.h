// pad.h: the tests' side of the test pad, the library preloaded into the real game that attaches,
// moves and detaches SDL virtual controllers as a command file says (tests/support/test_pad.c).
#ifndef KAVIX_E2E_PAD_H
#define KAVIX_E2E_PAD_H

#include <SDL2/SDL_gamecontroller.h>

#include <string>

namespace e2e {

constexpr int AXIS_FULL_UP = -32768; // a stick's travel; a trigger's rest on some pads
constexpr int AXIS_FULL_DOWN = 32767;
constexpr int AXIS_CENTRE = 0;

class TestPad {
public:
    // Commands go to `commands_file`, which the game reads through the preloaded library.
    explicit TestPad(std::string commands_file);

    // The variable that names the command file to the library, for start_game.
    std::string environment() const;
    // A new virtual controller: its number for the other commands (0, 1... in attach order).
    int attach(const std::string &name);
    // The same, plugged in with `button` already down at the game's first read of it.
    int attach_holding(const std::string &name, SDL_GameControllerButton button);
    // The same, with the USB ids of a maker's pad, which SDL takes for that kind of pad.
    int attach_as(const std::string &name, int vendor, int product);
    void detach(int pad);
    void axis(int pad, SDL_GameControllerAxis axis, int value);
    void button(int pad, SDL_GameControllerButton button, bool down);
    // Down, then up: the library gives each state at least one tick of the game.
    void press(int pad, SDL_GameControllerButton button, int times = 1);
    // Waits until the game has taken every command sent so far; false after `seconds`.
    bool wait_applied(double seconds = 20) const;

private:
    void send(const std::string &command);

    std::string file_;
    int nb_sent_ = 0;
    int nb_pads_ = 0;
};

} // namespace e2e

#endif
