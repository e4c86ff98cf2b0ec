// pad.cpp: commands for the test pad, and the wait for the game to have taken them.
#include "pad.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace e2e {
namespace {

// Milliseconds that wait_applied sleeps between reads of the applied file.
constexpr int POLL_MS = 20;

int count_lines(const std::string &file)
{
    std::ifstream in(file);
    // Counts newline characters only, so a partial last line is not counted, and a file that
    // cannot be opened counts as 0 lines.
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

} // namespace

TestPad::TestPad(std::string commands_file) : file_(std::move(commands_file))
{
    // Empties the command file, so the file and nb_sent_ both start at zero commands.
    std::ofstream(file_, std::ios::trunc).flush();
}

std::string TestPad::environment() const { return "KAVIX_TEST_PAD_COMMANDS=" + file_; }

int TestPad::attach(const std::string &name)
{
    send("attach " + name);
    // Pad numbers only grow: detach never lowers nb_pads_, so attach, detach(0), attach returns 1.
    return nb_pads_++;
}

int TestPad::attach_holding(const std::string &name, SDL_GameControllerButton button)
{
    send("attach_holding " + std::to_string(button) + " " + name);
    return nb_pads_++;
}

int TestPad::attach_as(const std::string &name, int vendor, int product)
{
    char ids[32];
    // Four-digit lowercase hex with a trailing space before the name, e.g. 0x045e, 0x02ea gives
    // "045e 02ea ".
    std::snprintf(ids, sizeof ids, "%04x %04x ", vendor, product);
    send("attach_as " + std::string(ids) + name);
    return nb_pads_++;
}

void TestPad::detach(int pad) { send("detach " + std::to_string(pad)); }

void TestPad::axis(int pad, SDL_GameControllerAxis axis, int value)
{
    send("axis " + std::to_string(pad) + " " + std::to_string(axis) + " " + std::to_string(value));
}

void TestPad::button(int pad, SDL_GameControllerButton button, bool down)
{
    send("button " + std::to_string(pad) + " " + std::to_string(button) + (down ? " 1" : " 0"));
}

void TestPad::press(int pad, SDL_GameControllerButton b, int times)
{
    // A count of zero or less sends nothing.
    for (int i = 0; i < times; i++) {
        button(pad, b, true);
        button(pad, b, false);
    }
}

bool TestPad::wait_applied(double seconds) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Done once the applied file has as many lines as commands were sent.
    while (count_lines(file_ + ".applied") < nb_sent_) {
        // The deadline is checked only after a read, so a count that arrives at the last moment
        // still succeeds.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return true;
}

// A whole line at once: the library takes only lines that are complete.
void TestPad::send(const std::string &command)
{
    std::ofstream out(file_, std::ios::app);
    out << command + "\n";
    out.flush();
    // Counted even if the file could not be opened.
    nb_sent_++;
}

} // namespace e2e
