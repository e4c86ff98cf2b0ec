// test_sound.cpp: what every sound event plays, where in the stereo field, at what volume.
#include "gamelogic.h"
#include "init.h"
#include "input.h"
#include "matchstate.h"
#include "moves.h"
#include "sounds.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

struct Voice {
    const SAMPLE *sample;
    int pan;
    int volume;
};

// Collects every voice slot the digital driver mixes that holds a sample, in voice-number order.
// Tests that index the result expect the first sample played to hold the lowest voice.
std::vector<Voice> playing_voices()
{
    std::vector<Voice> v;
    for (int i = 0; i < digi_driver->voices; i++) {
        const SAMPLE *s = voice_check(i);
        if (s)
            v.push_back({s, voice_get_pan(i), voice_get_volume(i)});
    }
    return v;
}

// What one call of init_sound left behind: the log it wrote and the sfx_on flag afterwards. Filled
// once by the environment before any test runs.
struct StartUp {
    std::string log;
    int sfx_on;
};
StartUp failed_start;
StartUp good_start;
// Path of the file the mixer writes its output stream to, taken from KAVIX_MIXED_FILE.
std::string mixed_file;

// Stops every loaded sample so that a test counts only the voices it caused itself.
void stop_all()
{
    for (int n = 0; n < NB_SAMPLES; n++)
        stop_sample(sample_at(n));
}

class Sound : public ::testing::Test {
protected:
    // Each test starts from silence with sounds on, normal stereo and a volume of 200, which
    // TheSamplePlaysAtItsPanAndVolume expects to read back from the voice.
    void SetUp() override
    {
        stop_all();
        sfx_on = YES;
        reverse_stereo = NO;
        sfx_volume = 200;
    }
    // Leaves sounds off and stereo normal for whatever runs next.
    void TearDown() override
    {
        stop_all();
        sfx_on = NO;
        reverse_stereo = NO;
    }
};

TEST_F(Sound, PanFollowsTheSourceAndTheReversal)
{
    // Every row's two pans add up to 255 (127+128, 0+255, 255+0, 39+216): reversing the stereo
    // mirrors the pan, and x runs from 0 (pan 0) to 640 (pan 255).
    const struct {
        int x, pan, reversed;
    } cases[] = {{320, 127, 128}, {0, 0, 255}, {640, 255, 0}, {100, 39, 216}};
    for (const auto &c : cases) {
        reverse_stereo = NO;
        EXPECT_EQ(sound_pan(c.x), c.pan) << c.x;
        reverse_stereo = YES;
        EXPECT_EQ(sound_pan(c.x), c.reversed) << c.x;
    }
}

TEST_F(Sound, TheSamplePlaysAtItsPanAndVolume)
{
    // Played at x 100 with normal stereo, so pan 39. The end hit at the same x comes after the
    // reversal and must read 216.
    play_sound(sample_at(SFX_FACE_HIT), 100);
    reverse_stereo = YES;
    play_sound(sample_at(SFX_END_HIT), 100);
    auto voices = playing_voices();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0].sample, sample_at(SFX_FACE_HIT));
    EXPECT_EQ(voices[0].pan, 39);
    EXPECT_EQ(voices[0].volume, 200);
    EXPECT_EQ(voices[1].sample, sample_at(SFX_END_HIT));
    EXPECT_EQ(voices[1].pan, 216) << "a left racket's hit sounds on the right when reversed";
}

TEST_F(Sound, ASampleOverlapsItself)
{
    // The second play takes a voice of its own instead of restarting the first.
    play_sound(sample_at(SFX_HIGH_SCORE), 320);
    play_sound(sample_at(SFX_HIGH_SCORE), 320);
    auto voices = playing_voices();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0].sample, voices[1].sample);
}

TEST_F(Sound, SoundsOffPlayNothing)
{
    sfx_on = NO;
    play_sound(sample_at(SFX_WALL), 320);
    EXPECT_TRUE(playing_voices().empty());
}

// Each event of a match or a menu starts its own sample at its own place in the stereo field.
TEST_F(Sound, EveryEventPlaysItsSampleWhereItHappens)
{
    start_match(GT_HUMAN_VS_HUMAN);
    Ball *b = ball[0];
    Racket *right = player[0]->racket; // Human vs Human: player 0 stands on the right
    right->vy = 0.2;
    // The samples first_sample to first_sample + nb_samples - 1 are all accepted, so events that
    // pick among several samples (face hits, clicks) pass with any of them.
    struct Event {
        const char *what;
        std::function<void()> cause;
        int first_sample, nb_samples, pan;
    };
    // The wall row puts the ball at y 5 moving up, so move_ball meets the top wall near x 100. The
    // point-lost row puts the ball past the right edge during a match. The menu row presses down
    // with no key held before. The last two expect the centre pan, 127.
    const Event events[] = {
        {"wall", [&] { b->x = 100; b->y = 5; b->vx = 0.3; b->vy = -0.5; move_ball(b); }, SFX_WALL, 1, sound_pan(100)},
        {"racket face", [&] { gere_ball_racket_collision(b, right); }, SFX_FACE_HIT, NB_FACE_HITS,
         sound_pan(static_cast<int>(right->x))},
        {"racket end", [&] { b->x = right->x - 8; b->y = right->y - right->half_height - 8;
                             gere_ball_racket_extrem_collision(b, right, END_TOP); },
         SFX_END_HIT, 1, sound_pan(static_cast<int>(right->x))},
        {"point lost", [&] { game_state = GS_MATCH; b->x = SCREEN_W + 50; b->vx = 0.3; b->vy = 0; update_game_logic(); },
         SFX_POINT_LOST, 1, 127},
        {"menu move", [&] { game_state = GS_MAIN_MENU; key_pressed = NO; key[KEY_DOWN] = 1;
                            gere_input_menu(main_menu); key[KEY_DOWN] = 0; },
         SFX_CLICK, NB_CLICKS, 127},
    };
    for (const Event &e : events) {
        SCOPED_TRACE(e.what);
        // Without this, a sample still sounding from the previous event would make two voices.
        stop_all();
        e.cause();
        auto voices = playing_voices();
        ASSERT_EQ(voices.size(), 1u);
        bool in_set = false;
        for (int n = e.first_sample; n < e.first_sample + e.nb_samples; n++)
            in_set = in_set || voices[0].sample == sample_at(n);
        EXPECT_TRUE(in_set);
        EXPECT_EQ(voices[0].pan, e.pan);
    }
    // Undoes the menu move and the match, so later tests find the globals as before.
    main_menu->selected = 0;
    game_state = GS_NOTHING;
    end_match();
}

// The mixed stream (16-bit unsigned stereo) written since `from`, as left and right deviations
// from silence.
void channel_energy(long from, long *left, long *right)
{
    std::ifstream in(mixed_file, std::ios::binary);
    in.seekg(from);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *left = *right = 0;
    // Each 4-byte frame holds left then right, low byte first, with 0x8000 as silence; a trailing
    // partial frame is skipped. For example, bytes FF 7F give 0x7FFF, a deviation of 1.
    for (size_t i = 0; i + 3 < b.size(); i += 4) {
        int l = (b[i] | b[i + 1] << 8) - 0x8000;
        int r = (b[i + 2] | b[i + 3] << 8) - 0x8000;
        *left += l < 0 ? -l : l;
        *right += r < 0 ? -r : r;
    }
}

// At most 10000 / 50 = 200 reads of the file before the test gives up.
constexpr int MIXED_PATIENCE_MS = 10000;
constexpr int MIXED_POLL_MS = 50;

// Current size of the mixed file, or 0 when it cannot be opened.
long file_size()
{
    std::ifstream in(mixed_file, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : 0;
}

TEST_F(Sound, TheMixedOutputIsPlacedInTheStereoField)
{
    ASSERT_FALSE(mixed_file.empty());
    // Taken before the sample starts, so earlier output in the file is not counted.
    long from = file_size();
    play_sound(sample_at(SFX_HIGH_SCORE), 0); // fully left
    // The mixer writes on its own thread: waits until the sample is in the file, whatever the load.
    long left = 0, right = 0;
    // Stops at the first read that finds any left energy. A pan of 0 must put nothing at all in
    // the right channel.
    for (int waited_ms = 0; left == 0 && waited_ms < MIXED_PATIENCE_MS; waited_ms += MIXED_POLL_MS) {
        rest(MIXED_POLL_MS);
        channel_energy(from, &left, &right);
    }
    EXPECT_GT(left, 0);
    EXPECT_EQ(right, 0);
}

TEST(SoundStartUp, AFailingDriverTurnsSoundsOffWithTwoLines)
{
    EXPECT_EQ(failed_start.sfx_on, NO);
    EXPECT_EQ(failed_start.log.rfind("Error initialising sound\n", 0), 0u) << failed_start.log;
    // 21 is the length of "\nSounds deactivated!\n".
    EXPECT_EQ(failed_start.log.substr(failed_start.log.size() - 21), "\nSounds deactivated!\n");
}

TEST(SoundStartUp, ARealDriverIsNamedInTheLog)
{
    EXPECT_EQ(good_start.sfx_on, YES);
    // rfind(s, 0) == 0 holds only when the log starts with s.
    EXPECT_EQ(good_start.log.rfind("Digi Driver : ", 0), 0u) << good_start.log;
    EXPECT_NE(good_start.log.find("\nMidi Driver : "), std::string::npos) << good_start.log;
    EXPECT_NE(digi_driver->id, DIGI_NONE);
}

// A tick run again (a replay's check, a rollback later) makes no sound, yet draws the same random
// numbers: the match goes on exactly as when its sounds were heard.
uint64_t run_computer_match(bool held_back, bool *heard)
{
    // Seed 5 in both runs, so the two checksums are comparable.
    begin_deterministic_match(5);
    start_match(GT_COMPUTER_VS_COMPUTER);
    current_score = 0;
    // Set after start_match, so only the ticks run with sounds held back.
    sounds_held_back = held_back ? YES : NO;
    for (int t = 0; t < 6000; t++) {
        TickInput none{};
        run_match_tick(&none);
        *heard = *heard || !playing_voices().empty();
    }
    sounds_held_back = NO;
    uint64_t end = full_match_checksum();
    end_match();
    end_deterministic_match();
    // Leaves no voice playing, so the second run's flag reflects only its own ticks.
    stop_all();
    return end;
}

TEST_F(Sound, TicksRunAgainAreSilentAndDrawTheSameNumbers)
{
    // The matches play a copy of l_unlimited with its score table cleared. The saved level is put
    // back at the end.
    Level *saved_level = game.level;
    Level level = l_unlimited;
    level.scores = nullptr;
    game.level = &level;
    game_state = GS_MATCH;
    bool heard_first = false;
    bool heard_again = false;
    uint64_t first = run_computer_match(false, &heard_first);
    uint64_t again = run_computer_match(true, &heard_again);
    EXPECT_TRUE(heard_first);
    EXPECT_FALSE(heard_again);
    // Equal checksums: holding sounds back changed nothing the match carries.
    EXPECT_EQ(again, first);
    game.level = saved_level;
    game_state = GS_NOTHING;
    current_score = 0;
}

// Starts the game, then installs sound twice: once asking for more than a driver can give, once
// through the real one the tests listen to.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // An empty string means the game came up.
        ASSERT_EQ(bring_up_game(), "");
        mixed_file = KAVIX_MIXED_FILE;

        set_config_file("sound-test.cfg");
        // The first start asks for this count and is expected to fail. remove_sound and clearing
        // the setting come before the second start.
        set_config_string("sound", "digi_voices", "1000"); // more voices than any driver mixes
        failed_start = start_sound();
        remove_sound();
        set_config_string("sound", "digi_voices", nullptr);
        reserve_voices(-1, -1); // the library keeps the count it was asked for
        good_start = start_sound();
    }
    void TearDown() override { tear_down_game(); }

private:
    static StartUp start_sound()
    {
        // sfx_on is set first so the result shows whether init_sound turned it off. The first
        // take_log drops earlier text, so the second returns only what init_sound wrote.
        sfx_on = YES;
        take_log();
        init_sound();
        return {take_log(), sfx_on};
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SoundEnvironment);
    return RUN_ALL_TESTS();
}
