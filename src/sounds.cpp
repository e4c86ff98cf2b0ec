// sounds.cpp: sound output and every sound effect.
#include "sounds.h"

int sfx_on = YES;
int sfx_volume = 200;
int reverse_stereo = NO;
int sounds_held_back = NO;

namespace {
constexpr int PAN_RIGHT = 255;      // 0 is fully left
constexpr int OWN_PITCH = 1000;     // play_sample's frequency for the sample's own pitch
} // namespace

void init_sound()
{
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0) {
        std::fprintf(fp, "Error initialising sound\n%s\n", allegro_error);
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
        std::fprintf(fp, "Sounds deactivated!\n");
        sfx_on = NO;
        return;
    }
    std::fprintf(fp, "Digi Driver : %s\n", digi_driver->name);
    std::fprintf(fp, "Midi Driver : %s\n", midi_driver->name);
}

int sound_pan(int x)
{
    int pan = x * PAN_RIGHT / SCREEN_W;
    if (reverse_stereo != 0)
        pan = PAN_RIGHT - pan;
    return pan;
}

void play_sound(SAMPLE *s, int x)
{
    // Without a screen mode there is no width to place the sound by.
    if (sfx_on == NO || sounds_held_back == YES || SCREEN_W <= 0 || s == nullptr)
        return;
    play_sample(s, sfx_volume, sound_pan(x), OWN_PITCH, 0);
}
