// fake_controller.cpp: makes the named pipe of a fake controller and writes js_event records.
#include "fake_controller.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr int CONNECT_POLL_MS = 10;

uint32_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

bool send_event(const FakeController &c, uint8_t type, int number, int value)
{
    js_event e{};
    e.time = now_ms();
    e.value = static_cast<int16_t>(value);
    e.type = type;
    e.number = static_cast<uint8_t>(number);
    return c.fd >= 0 && write(c.fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
}

} // namespace

bool make_fake_controller(FakeController *c, const std::string &dir, int index, int axes, int buttons)
{
    c->index = index;
    c->axes = axes;
    c->buttons = buttons;
    c->pipe = dir + "/js" + std::to_string(index);
    c->fd = -1;
    unlink(c->pipe.c_str());
    return mkfifo(c->pipe.c_str(), 0600) == 0;
}

std::string fake_controller_variable(const FakeController &c)
{
    return "KAVIX_FAKE_JS" + std::to_string(c.index) + "=" + c.pipe + " " + std::to_string(c.axes) + " " +
           std::to_string(c.buttons);
}

bool connect_fake_controller(FakeController *c, double seconds)
{
    // The game may end while a test still sends (the button that quits is then let go): the
    // write fails instead of killing the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // A pipe with no reader refuses a non-blocking writer (ENXIO): that is the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c->fd < 0) {
        c->fd = open(c->pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (c->fd >= 0)
            break;
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_POLL_MS));
    }
    return true;
}

bool send_axis(const FakeController &c, int axis, int value) { return send_event(c, JS_EVENT_AXIS, axis, value); }

bool send_button(const FakeController &c, int button, bool down)
{
    return send_event(c, JS_EVENT_BUTTON, button, down ? 1 : 0);
}

void remove_fake_controller(FakeController *c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    if (!c->pipe.empty())
        unlink(c->pipe.c_str());
}
