// test_padwatch.cpp: the devices that may be game controllers, told from what they report and
// from the device folders, and the watch that notices one coming while SDL is not loaded.
#include "padwatch.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include <unistd.h>

namespace {

InputCaps caps_of(std::initializer_list<int> keys, std::initializer_list<int> axes)
{
    InputCaps caps;
    for (int k : keys)
        caps.keys.set(static_cast<size_t>(k));
    for (int a : axes)
        caps.axes.set(static_cast<size_t>(a));
    return caps;
}

// Scratch device folders, like /dev and /dev/input in it. A readable character device stands in
// as /dev/null: it opens like a js or hidraw node, and reports nothing as an event node.
class DeviceFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavix-padwatch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dev = root + "/dev";
        input = dev + "/input";
        ASSERT_EQ(mkdir(dev.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(input.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        stop_watching_game_devices();
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void add_device(const std::string &dir, const std::string &name)
    {
        ASSERT_EQ(symlink("/dev/null", (dir + "/" + name).c_str()), 0);
    }
    void add_file(const std::string &dir, const std::string &name) { std::ofstream(dir + "/" + name) << "x"; }
    bool present() { return game_device_in(input.c_str(), dev.c_str()); }

    std::string root, input, dev;
};

} // namespace

TEST(GameDevice, ToldFromWhatTheDeviceReports)
{
    struct Case {
        const char *device;
        InputCaps caps;
        bool game;
    } cases[] = {
        {"gamepad", caps_of({BTN_SOUTH, BTN_EAST, BTN_START}, {ABS_X, ABS_Y, ABS_RX, ABS_RY}), true},
        {"joystick", caps_of({BTN_TRIGGER, BTN_THUMB}, {ABS_X, ABS_Y, ABS_THROTTLE}), true},
        {"pad whose d-pad is extra buttons", caps_of({BTN_TRIGGER_HAPPY1}, {}), true},
        {"stick with axes only", caps_of({}, {ABS_X, ABS_Y}), true},
        {"keyboard", caps_of({KEY_A, KEY_SPACE, KEY_ENTER}, {}), false},
        {"mouse", caps_of({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {}), false},
        {"absolute pointer", caps_of({BTN_LEFT}, {ABS_X, ABS_Y}), false},
        {"touchpad", caps_of({BTN_TOUCH, BTN_TOOL_FINGER}, {ABS_X, ABS_Y, ABS_MT_POSITION_X}), false},
        {"pen tablet", caps_of({BTN_TOOL_PEN, BTN_STYLUS}, {ABS_X, ABS_Y, ABS_PRESSURE}), false},
        {"power button", caps_of({KEY_POWER}, {}), false},
        {"nothing", caps_of({}, {}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(looks_like_game_device(c.caps), c.game) << c.device;
}

// Only readable character devices of the right names count; an event device counts by what it
// reports, and one that reports nothing is not a pad.
TEST_F(DeviceFolders, AGameDeviceIsAReadableJsOrHidrawNodeOrAnEventNodeThatReportsOne)
{
    struct Case {
        const char *what;
        bool in_input;
        const char *name;
        bool device;
        bool game;
    } cases[] = {
        {"js node", true, "js0", true, true},
        {"hidraw node", false, "hidraw3", true, true},
        {"event node reporting nothing", true, "event5", true, false},
        {"js file that is no device", true, "js1", false, false},
        {"hidraw in the input folder", true, "hidraw0", true, false},
        {"js in the other folder", false, "js2", true, false},
        {"mouse node", true, "mouse0", true, false},
    };
    EXPECT_FALSE(present()) << "empty folders";
    for (const Case &c : cases) {
        const std::string &dir = c.in_input ? input : dev;
        if (c.device)
            add_device(dir, c.name);
        else
            add_file(dir, c.name);
        EXPECT_EQ(present(), c.game) << c.what;
        ASSERT_EQ(unlink((dir + "/" + c.name).c_str()), 0);
    }
    EXPECT_FALSE(game_device_in((root + "/none").c_str(), (root + "/none either").c_str()));
}

// The watch tells of a pad once, when it comes; other devices and quiet folders tell nothing.
TEST_F(DeviceFolders, TheWatchTellsOfAPadWhenItComes)
{
    ASSERT_TRUE(watch_game_devices(input.c_str(), dev.c_str()));
    EXPECT_FALSE(game_device_arrived()) << "nothing came";
    add_device(input, "event0");
    add_file(dev, "hidraw0");
    EXPECT_FALSE(game_device_arrived()) << "no pad among what came";
    add_device(dev, "hidraw1");
    EXPECT_TRUE(game_device_arrived());
    EXPECT_FALSE(game_device_arrived()) << "told twice";
    stop_watching_game_devices();
    add_device(input, "js0");
    EXPECT_FALSE(game_device_arrived()) << "told after the watch stopped";
}

// The input folder appears with the first input device; the watch follows it there.
TEST_F(DeviceFolders, TheWatchFollowsAnInputFolderThatComesLater)
{
    ASSERT_EQ(rmdir(input.c_str()), 0);
    ASSERT_TRUE(watch_game_devices(input.c_str(), dev.c_str()));
    ASSERT_EQ(mkdir(input.c_str(), 0755), 0);
    EXPECT_FALSE(game_device_arrived());
    add_device(input, "js0");
    EXPECT_TRUE(game_device_arrived());
}
