// sounds.cpp: the game's sound effects, synthesized into 16-bit mono WAV files.
#include "gen_data.h"
#include "image.h"
#include "kavix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;
constexpr double FADE_IN = 0.002;   // seconds: no click at the start
constexpr double FADE_OUT = 0.006;  // seconds: nor at the end
constexpr double FULL_SCALE = 32767.0;
constexpr std::uint32_t NOISE_SEED = 0x4b617678u;

using Wave = std::vector<double>;

int frames(double seconds) { return static_cast<int>(std::lround(seconds * RATE)); }
double seconds(int frame) { return frame / double(RATE); }

// A small linear congruential generator, so that every build makes the same noise.
struct Noise {
    std::uint32_t state;
};

double next_noise(Noise *n)
{
    n->state = n->state * 1664525u + 1013904223u;
    return (n->state >> 8) / double(1 << 24) * 2.0 - 1.0;
}

// A tone of a few harmonics, its pitch sliding exponentially from f0 to f1 over `glide`
// seconds, decaying with time constant `decay` (0: no decay), added into the wave at `start`.
struct Tone {
    double start, length;
    double f0, f1, glide;
    double decay;
    double amplitude;
    std::vector<double> harmonics;  // relative amplitudes, the fundamental first
    double vibrato;                 // depth as a fraction of the pitch, 6 Hz
};

double tone_pitch(const Tone &t, double time)
{
    if (t.glide <= 0.0 || time >= t.glide)
        return t.glide <= 0.0 ? t.f0 : t.f1;
    return t.f0 * std::pow(t.f1 / t.f0, time / t.glide);
}

double ramp(double time, double length)
{
    const double in = std::fmin(1.0, time / FADE_IN);
    const double left = length - time;
    const double out = left >= FADE_OUT ? 1.0 : 0.5 - 0.5 * std::cos(PI * std::fmax(0.0, left) / FADE_OUT);
    return in * out;
}

void add_tone(Wave *wave, const Tone &t)
{
    const int first = frames(t.start), count = frames(t.length);
    if (static_cast<int>(wave->size()) < first + count)
        wave->resize(first + count, 0.0);
    double phase = 0.0;
    for (int i = 0; i < count; i++) {
        const double time = seconds(i);
        const double f = tone_pitch(t, time) * (1.0 + t.vibrato * std::sin(2 * PI * 6.0 * time));
        phase += 2 * PI * f / RATE;
        double v = 0.0;
        for (size_t h = 0; h < t.harmonics.size(); h++)
            v += t.harmonics[h] * std::sin(phase * (h + 1));
        const double env = t.decay > 0.0 ? std::exp(-time / t.decay) : 1.0;
        (*wave)[first + i] += t.amplitude * env * ramp(time, t.length) * v;
    }
}

// A burst of noise smoothed by a one-pole low-pass filter (0 < smooth < 1, higher is duller).
void add_noise(Wave *wave, double length, double decay, double amplitude, double smooth, Noise *noise)
{
    const int count = frames(length);
    if (static_cast<int>(wave->size()) < count)
        wave->resize(count, 0.0);
    double low = 0.0;
    for (int i = 0; i < count; i++) {
        low = smooth * low + (1.0 - smooth) * next_noise(noise);
        (*wave)[i] += amplitude * std::exp(-seconds(i) / decay) * ramp(seconds(i), length) * low;
    }
}

// ---------------------------------------------------------------------------
// The effects
// ---------------------------------------------------------------------------

Wave wall_tick()
{
    Wave w;
    add_tone(&w, {0.0, 0.07, 1400, 1300, 0.07, 0.014, 0.42, {1.0, 0.0, 0.25}, 0.0});
    return w;
}

Wave point_lost()
{
    Wave w;
    add_tone(&w, {0.0, 0.45, 620, 120, 0.45, 0.0, 0.22, {1.0, 0.0, 0.33, 0.0, 0.2}, 0.012});
    add_tone(&w, {0.0, 0.45, 310, 60, 0.45, 0.25, 0.12, {1.0}, 0.0});
    return w;
}

Wave menu_confirm()
{
    Wave w;
    add_tone(&w, {0.0, 0.08, 784, 784, 0.0, 0.05, 0.35, {1.0, 0.2, 0.1}, 0.0});
    add_tone(&w, {0.07, 0.14, 1175, 1175, 0.0, 0.06, 0.38, {1.0, 0.2, 0.1}, 0.0});
    return w;
}

const std::vector<double> BRASS = {1.0, 0.55, 0.35, 0.2, 0.12};

Wave high_score_fanfare()
{
    Wave w;
    const double notes[] = {523.25, 659.26, 783.99};
    for (int i = 0; i < 3; i++)
        add_tone(&w, {0.12 * i, 0.13, notes[i], notes[i], 0.0, 0.2, 0.18, BRASS, 0.0});
    // the final chord, held and swelling with a little vibrato
    const double chord[] = {1046.5, 783.99, 659.26};
    for (int i = 0; i < 3; i++)
        add_tone(&w, {0.36, 0.62, chord[i], chord[i], 0.0, 0.45, i == 0 ? 0.18 : 0.09, BRASS, 0.006});
    return w;
}

Wave racket_hit(double pitch, std::vector<double> harmonics, std::uint32_t seed)
{
    Wave w;
    Noise noise{NOISE_SEED ^ seed};
    add_tone(&w, {0.0, 0.12, pitch, pitch * 0.6, 0.03, 0.03, 0.5, harmonics, 0.0});
    add_noise(&w, 0.02, 0.004, 0.35, 0.3, &noise);
    return w;
}

Wave end_hit()
{
    Wave w;
    add_tone(&w, {0.0, 0.25, 1320, 1320, 0.0, 0.06, 0.28, {1.0, 0.35}, 0.0});
    add_tone(&w, {0.0, 0.25, 3560, 3560, 0.0, 0.03, 0.1, {1.0}, 0.0});
    add_tone(&w, {0.0, 0.1, 660, 400, 0.02, 0.025, 0.3, {1.0}, 0.0});
    return w;
}

Wave soft_click(double pitch)
{
    Wave w;
    add_tone(&w, {0.0, 0.035, pitch, pitch, 0.0, 0.007, 0.3, {1.0, 0.15}, 0.0});
    return w;
}

// An unused slot: one silent frame.
Wave silence() { return Wave(1, 0.0); }

// ---------------------------------------------------------------------------
// WAV files: a 44-byte RIFF header, then 16-bit little-endian frames
// ---------------------------------------------------------------------------

constexpr int TAG_SIZE = 4;

// Byte by byte: GCC 12 at -O3 mistakes a range insert into the empty vector for an overflow.
void put_tag(std::vector<unsigned char> &out, const char *tag)
{
    for (int i = 0; i < TAG_SIZE; i++)
        out.push_back(static_cast<unsigned char>(tag[i]));
}

bool write_wav(const std::string &path, const Wave &wave)
{
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(wave.size() * 2);
    std::vector<unsigned char> out;
    put_tag(out, "RIFF");
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);        // PCM
    put_u16(out, 1);        // mono
    put_u32(out, RATE);
    put_u32(out, RATE * 2); // bytes per second
    put_u16(out, 2);        // bytes per frame
    put_u16(out, 16);       // bits per sample
    put_tag(out, "data");
    put_u32(out, data_bytes);
    for (double v : wave) {
        const long s = std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * FULL_SCALE);
        put_u16(out, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(s))));
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

const double CLICK_PITCHES[NB_CLICKS] = {1760, 1865, 1976, 2093, 2217};  // a semitone apart

} // namespace

bool make_sounds(const std::string &dir)
{
    std::vector<Wave> sample(NB_SAMPLES, silence());
    sample[SFX_WALL] = wall_tick();
    sample[SFX_POINT_LOST] = point_lost();
    sample[SFX_MENU_CONFIRM] = menu_confirm();
    sample[SFX_HIGH_SCORE] = high_score_fanfare();
    sample[SFX_FACE_HIT] = racket_hit(520, {1.0, 0.0, 0.15}, 1);
    sample[SFX_FACE_HIT + 1] = racket_hit(430, {1.0, 0.3}, 2);
    sample[SFX_END_HIT] = end_hit();
    for (int i = 0; i < NB_CLICKS; i++)
        sample[SFX_CLICK + i] = soft_click(CLICK_PITCHES[i]);
    for (int n = 0; n < NB_SAMPLES; n++)
        if (!write_wav(dir + "/" + numbered_name("sfx", n, ".wav"), sample[n]))
            return false;
    return true;
}
