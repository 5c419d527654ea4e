// Synthesises the demo's soundtrack: 140 seconds of drum and bass at 175 beats per minute in A
// minor, written as a 16-bit stereo 44.1 kHz WAV file (tools/make-assets encodes it to MP3).
// Sections change on the bar lines where the scenes switch.
//
// Usage: make_music OUTPUT.wav

#include "synth.hpp"

#include "platform/fatal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using synth::clamp01;
using synth::gate;
using synth::midi_hz;
using synth::SAMPLE_RATE;
using synth::TAU;

// At 175 beats per minute a beat lasts about 0.3429 s, a bar 1.3714 s and a sixteenth 0.0857 s.
// Every time in the piece is built from these.
constexpr double BPM = 175.0;
constexpr double BEAT = 60.0 / BPM;
constexpr double BAR = 4.0 * BEAT;
constexpr double STEP = BEAT / 4.0; // a sixteenth
// 140 s at 44100 frames per second gives 6,174,000 frames. Every bus and the final PCM are sized
// from this, and anything scheduled later is dropped.
constexpr std::size_t FRAMES = 140 * 44100;

// Seconds at a position given in bars (fractions allowed).
constexpr double at_bar(double bar) {
    return bar * BAR;
}

// Each channel holds FRAMES zero-initialised samples. Sounds are summed into it, so overlapping
// notes add rather than replace. A Mix holds five of these, about 247 MB of floats.
struct Bus {
    std::vector<float> left = std::vector<float>(FRAMES, 0.0f);
    std::vector<float> right = std::vector<float>(FRAMES, 0.0f);

    // Frames at or past FRAMES are ignored, so sounds near the end may run past 140 s without
    // checks in the callers.
    void add(std::size_t frame, double l, double r) {
        if (frame < FRAMES) {
            left[frame] += static_cast<float>(l);
            right[frame] += static_cast<float>(r);
        }
    }
};

// Where each sound goes: drums and bass stay dry in the centre; the music is ducked by the kick.
struct Mix {
    // drums and bass reach the master unchanged. music is ducked by the kicks first. The two sends
    // feed the reverb and the ping-pong delay in master.
    Bus drums, bass, music, reverb_send, delay_send;
    // Filled in composing order, including the kicks under the stabs that are added after the bar
    // loop, which is why duck sorts it.
    std::vector<double> kicks; // start times, for the ducking
    std::uint32_t seed = 0x5EED;

    // A fresh noise seed for every sound, in the order the piece is composed.
    std::uint32_t next_seed() {
        // A 32-bit linear congruential step whose unsigned arithmetic wraps modulo 2^32. Each
        // noisy sound draws the next value, so adding, removing or reordering one changes the
        // noise of every later sound.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    }
};

std::size_t frame_at(double seconds) {
    // Negative times are clamped to frame 0 before the cast, since converting a negative double to
    // an unsigned size is undefined.
    return static_cast<std::size_t>(std::max(0.0, std::round(seconds * SAMPLE_RATE)));
}

// Calls voice(t) for every frame of a sound that starts at `start` and lasts `seconds`;
// voice returns the stereo sample, which goes to `bus` and, scaled, to the two effect sends.
template <typename Voice>
void play(Mix& mix, Bus& bus, double start, double seconds, double reverb, double delay,
          Voice voice) {
    const std::size_t first = frame_at(start);
    // Truncated to whole frames. The loop also stops at FRAMES, so voice is never called for
    // frames that would be dropped.
    const auto count = static_cast<std::size_t>(seconds * SAMPLE_RATE);
    for (std::size_t i = 0; i < count && first + i < FRAMES; ++i) {
        // t is time since this sound's start. Voices that need absolute time add `start`
        // themselves, as reese and pad do.
        const double t = i / SAMPLE_RATE;
        // voice is called exactly once per frame with rising t, so it can keep running state
        // (phase, filters, noise) captured by reference.
        const auto [l, r] = voice(t);
        bus.add(first + i, l, r);
        if (reverb > 0.0) {
            mix.reverb_send.add(first + i, l * reverb, r * reverb);
        }
        if (delay > 0.0) {
            mix.delay_send.add(first + i, l * delay, r * delay);
        }
    }
}

std::array<double, 2> pan(double v, double position) {
    // Equal-power pan: left² + right² = v² for any position in [-1, 1]. Position -1 sends
    // everything left, 0 gives 0.707 v on each side, and 0.25 gives 0.612 v left and 0.791 v
    // right. Beyond ±1 one square root gets a negative argument.
    return {v * std::sqrt(0.5 * (1.0 - position)), v * std::sqrt(0.5 * (1.0 + position))};
}

// ---- drums ----

void kick(Mix& mix, double start, double velocity) {
    mix.kicks.push_back(start);
    synth::Noise noise(mix.next_seed());
    double phase = 0.0;
    play(mix, mix.drums, start, 0.45, 0.0, 0.0, [&](double t) {
        // The pitch falls from 236 Hz at the onset (46 + 150 + 40) to 46 Hz. The 200/s term fades
        // within about 10 ms, and the 30/s term over about 100 ms.
        const double hz = 46.0 + 150.0 * std::exp(-t * 30.0) + 40.0 * std::exp(-t * 200.0);
        // Phase is accumulated because the frequency moves. sin(TAU * hz * t) with a changing hz
        // would not give the intended instantaneous frequency.
        phase += hz / SAMPLE_RATE;
        const double body = std::sin(TAU * phase) * std::exp(-t * 6.0);
        const double click = noise.next() * std::exp(-t * 350.0) * 0.35;
        const double v = std::tanh(1.8 * body + click) * velocity * 0.9;
        return std::array<double, 2>{v, v};
    });
}

void snare(Mix& mix, double start, double velocity) {
    synth::Noise noise(mix.next_seed());
    synth::Svf band, high;
    play(mix, mix.drums, start, 0.4, 0.22, 0.0, [&](double t) {
        // The offset 0.8 × (1 − e^(−50t)) adds 40·e^(−50t) Hz. The tone therefore starts near 225
        // Hz and settles to 185 Hz within tens of milliseconds.
        const double tone = std::sin(TAU * (185.0 * t + 0.8 * (1.0 - std::exp(-t * 50.0)))) *
                            std::exp(-t * 24.0) * 0.55;
        const double n = noise.next();
        // One noise sample feeds both filters, so crack and sizzle are two bands of the same
        // noise.
        const double crack = band.process(n, 2600.0, 0.7).band * 1.6 * std::exp(-t * 16.0);
        const double sizzle = high.process(n, 6000.0, 0.7).high * 0.5 * std::exp(-t * 9.0);
        const double v = std::tanh(1.4 * (tone + crack + sizzle)) * velocity * 0.55;
        return std::array<double, 2>{v, v};
    });
}

void hat(Mix& mix, double start, double velocity, bool open, double position) {
    synth::Noise noise(mix.next_seed());
    synth::Svf high, band;
    // Closed hats decay at 55/s and are cut at 0.1 s, where e^(−5.5) ≈ 0.004. Open hats decay at
    // 8/s and are cut at 0.5 s, near e^(−4) ≈ 0.018.
    const double decay = open ? 8.0 : 55.0;
    play(mix, mix.drums, start, open ? 0.5 : 0.1, 0.08, 0.0, [&](double t) {
        const double n = noise.next();
        const double v =
            (high.process(n, 8500.0, 0.8).high * 0.6 + band.process(n, 11000.0, 2.0).band * 0.5) *
            std::exp(-t * decay) * velocity * 0.3;
        return pan(v, position);
    });
}

void crash(Mix& mix, double start, double velocity) {
    // Separate noise and filters per side make the channels differ, which widens the cymbal. The
    // left seed is drawn first.
    synth::Noise left_noise(mix.next_seed()), right_noise(mix.next_seed());
    synth::Svf left_filter, right_filter;
    play(mix, mix.drums, start, 2.8, 0.3, 0.0, [&](double t) {
        // The factor 1 − e^(−900t) starts the level at zero and reaches full within a few
        // milliseconds, so there is no click at the onset.
        const double env = std::exp(-t * 1.7) * (1.0 - std::exp(-t * 900.0)) * velocity * 0.22;
        return std::array<double, 2>{left_filter.process(left_noise.next(), 5200.0, 0.6).high * env,
                                     right_filter.process(right_noise.next(), 5200.0, 0.6).high *
                                         env};
    });
}

// A pitched drum for fills.
void tom(Mix& mix, double start, double hz, double velocity, double position) {
    double phase = 0.0;
    play(mix, mix.drums, start, 0.4, 0.2, 0.0, [&](double t) {
        phase += hz * (1.0 + 0.7 * std::exp(-t * 22.0)) / SAMPLE_RATE;
        const double v =
            std::tanh(1.5 * std::sin(TAU * phase)) * std::exp(-t * 9.0) * velocity * 0.5;
        return pan(v, position);
    });
}

// Noise swelling into a section, its band sweeping upwards.
void riser(Mix& mix, double start, double end, double velocity) {
    synth::Noise left_noise(mix.next_seed()), right_noise(mix.next_seed());
    synth::Svf left_filter, right_filter;
    const double length = end - start;
    play(mix, mix.music, start, length, 0.5, 0.0, [&](double t) {
        // x runs from 0 to just under 1 at `end`. The band centre 250 × 40^x therefore sweeps from
        // 250 Hz to nearly 10 kHz, while the level grows as x², reaching half its final level only
        // at x ≈ 0.71.
        const double x = t / length;
        const double cutoff = 250.0 * std::pow(40.0, x);
        const double env = x * x * velocity * 0.35;
        return std::array<double, 2>{left_filter.process(left_noise.next(), cutoff, 3.0).band * env,
                                     right_filter.process(right_noise.next(), cutoff, 3.0).band *
                                         env};
    });
}

// A cymbal played backwards: rises to a sudden stop at `end`.
void reverse_cymbal(Mix& mix, double end, double length, double velocity) {
    synth::Noise left_noise(mix.next_seed()), right_noise(mix.next_seed());
    synth::Svf left_filter, right_filter;
    // The sound starts `length` seconds before `end`. Its envelope e^(−3.5(length − t)) climbs to
    // 1 right at `end` and stops there; a 2 s cymbal starts at about e^(−7) ≈ 0.0009.
    play(mix, mix.music, end - length, length, 0.2, 0.0, [&](double t) {
        const double env = std::exp(-(length - t) * 3.5) * velocity * 0.25;
        return std::array<double, 2>{left_filter.process(left_noise.next(), 4000.0, 0.6).high * env,
                                     right_filter.process(right_noise.next(), 4000.0, 0.6).high *
                                         env};
    });
}

// ---- tonal instruments ----

// Two detuned sawtooths through a moving low-pass, with a sine underneath.
void reese(Mix& mix, double start, double seconds, double note, double velocity,
           double brightness) {
    const double hz = midi_hz(note);
    synth::Saw a(0.1), b(0.6);
    synth::Sine sub;
    synth::Svf filter;
    // The render adds the same 0.03 s that gate gets as its last argument, so the tail after
    // `seconds` is not cut.
    play(mix, mix.bass, start, seconds + 0.03, 0.0, 0.0, [&](double t) {
        const double env = gate(t, seconds, 0.004, 0.03);
        // The cutoff decays from 1260 × brightness towards 160 × brightness Hz, plus a 0.45 Hz
        // sweep of up to 260 Hz. The sweep reads absolute time, so successive notes continue it
        // rather than restart it. With brightness 1.5 the onset is 1890 Hz plus the sweep.
        const double cutoff = (160.0 + 1100.0 * std::exp(-t * 7.0)) * brightness +
                              260.0 * (0.5 + 0.5 * std::sin(TAU * 0.45 * (start + t)));
        // The saws are detuned by ±0.45%. At 100 Hz they sit at 99.55 and 100.45 Hz and beat about
        // 0.9 times a second.
        const double saws = (a.next(hz * 0.9955) + b.next(hz * 1.0045)) * 0.5;
        const double low = filter.process(saws, cutoff, 1.3).low;
        const double v = std::tanh(1.6 * (low * 0.7 + sub.next(hz) * 0.75)) * env * velocity * 0.45;
        return std::array<double, 2>{v, v};
    });
}

// A plain sine bass with a soft attack, for the quiet parts.
void sub_bass(Mix& mix, double start, double seconds, double note, double velocity) {
    const double hz = midi_hz(note);
    synth::Sine sine;
    play(mix, mix.bass, start, seconds + 0.2, 0.0, 0.0, [&](double t) {
        const double v = sine.next(hz) * gate(t, seconds, 0.08, 0.2) * velocity * 0.5;
        return std::array<double, 2>{v, v};
    });
}

// A wide chord of detuned sawtooths; `cutoff` is a function of the absolute time.
template <typename Cutoff>
void pad(Mix& mix, double start, double seconds, const std::vector<int>& notes, double velocity,
         Cutoff cutoff) {
    const double release = 1.4;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const double hz = midi_hz(notes[n]);
        // spread −0.5 weights a note's left side by 1.15 and its right by 0.85, so even-index
        // notes lean left and odd ones lean right.
        const double spread = (n % 2 == 0) ? -0.5 : 0.5;
        synth::Saw l1(0.13 * n), l2(0.37 * n + 0.2), r1(0.71 * n + 0.4), r2(0.53 * n + 0.7);
        synth::Svf left_filter, right_filter;
        // play finishes this voice before the loop advances, so the by-reference captures of n,
        // the oscillators and the filters always mean the current note.
        play(mix, mix.music, start, seconds + release, 0.55, 0.0, [&](double t) {
            const double env = gate(t, seconds, 0.7, release) * velocity * 0.055;
            // The cutoff moves ±20% at 0.23 Hz, offset per note and driven by absolute time, so
            // held chords keep moving.
            const double wobble = 1.0 + 0.2 * std::sin(TAU * (0.23 * (start + t) + 0.3 * n));
            const double c = cutoff(start + t) * wobble;
            const double left = l1.next(hz * 0.9952) + l2.next(hz * 1.0021);
            const double right = r1.next(hz * 0.9979) + r2.next(hz * 1.0048);
            const double lv = left_filter.process(left, c, 0.8).low * env;
            const double rv = right_filter.process(right, c, 0.8).low * env;
            return std::array<double, 2>{lv * (1.0 - 0.3 * spread) + rv * 0.15,
                                         rv * (1.0 + 0.3 * spread) + lv * 0.15};
        });
    }
}

// A short chord hit.
void stab(Mix& mix, double start, const std::vector<int>& notes, double velocity) {
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const double hz = midi_hz(notes[n] + 12);
        synth::Saw a(0.2 * n), b(0.5 + 0.2 * n);
        synth::Svf filter;
        play(mix, mix.music, start, 0.35, 0.45, 0.3, [&](double t) {
            // The filter closes from 5600 Hz at the hit towards 600 Hz.
            const double c = 600.0 + 5000.0 * std::exp(-t * 14.0);
            const double v = filter.process(a.next(hz * 0.997) + b.next(hz * 1.003), c, 1.1).low *
                             std::exp(-t * 9.0) * velocity * 0.09;
            return pan(v, n % 2 == 0 ? -0.35 : 0.35);
        });
    }
}

void pluck(Mix& mix, double start, double note, double velocity, double brightness,
           double position) {
    const double hz = midi_hz(note);
    synth::Saw saw(0.3);
    synth::Square square(0.1);
    synth::Svf filter;
    play(mix, mix.music, start, 0.3, 0.25, 0.35, [&](double t) {
        // `brightness` is the resting cutoff in Hz, and the onset is 4.5 times that. For example,
        // 1400 gives 6300 Hz at the hit, mostly gone within 0.1 s.
        const double c = brightness * (1.0 + 3.5 * std::exp(-t * 28.0));
        const double v =
            filter.process(saw.next(hz) * 0.6 + square.next(hz * 1.002) * 0.4, c, 1.4).low *
            std::exp(-t * 10.0) * velocity * 0.2;
        return pan(v, position);
    });
}

void lead(Mix& mix, double start, double seconds, double note, double velocity, double position) {
    synth::Saw a(0.0), b(0.5);
    synth::Square low(0.25);
    synth::Svf filter;
    play(mix, mix.music, start, seconds + 0.15, 0.3, 0.4, [&](double t) {
        // The vibrato is ±0.25 semitone at 5.6 Hz. It is zero until 0.18 s and fades in over the
        // next third of a second, so short notes stay plain. midi_hz accepts the resulting
        // fractional note.
        const double vibrato = 0.25 * clamp01((t - 0.18) * 3.0) * std::sin(TAU * 5.6 * t);
        const double hz = midi_hz(note + vibrato);
        const double c = 1800.0 + 2600.0 * std::exp(-t * 6.0);
        const double tone = a.next(hz * 0.9966) + b.next(hz * 1.0034) + 0.5 * low.next(hz * 0.5);
        const double v =
            filter.process(tone, c, 1.0).low * gate(t, seconds, 0.012, 0.12) * velocity * 0.15;
        return pan(v, position);
    });
}

// A small FM bell for the quiet parts.
void bell(Mix& mix, double start, double note, double velocity, double position) {
    const double hz = midi_hz(note);
    synth::Sine modulator;
    play(mix, mix.music, start, 2.5, 0.6, 0.5, [&](double t) {
        const double index = 2.2 * std::exp(-t * 4.0);
        // The modulator runs at 3.5 × the carrier frequency, with its depth decaying from 2.2, so
        // the onset is bright and the tail nearly a pure sine. Its output is added in radians to
        // the carrier phase, which is computed directly from t.
        const double m = modulator.next(hz * 3.5) * index;
        const double v = std::sin(TAU * hz * t + m) * std::exp(-t * 2.2) * velocity * 0.12;
        return pan(v, position);
    });
}

// Low wind for the opening.
void wind(Mix& mix, double start, double seconds) {
    synth::Noise left_noise(mix.next_seed()), right_noise(mix.next_seed());
    synth::Svf left_filter, right_filter;
    play(mix, mix.music, start, seconds, 0.4, 0.0, [&](double t) {
        // gust stays between 0.2 and 1.0. It drives both the level and the band centre, which
        // swings between 450 and 850 Hz, with the right side 10% higher.
        const double gust = 0.6 + 0.4 * std::sin(TAU * 0.11 * t) * std::sin(TAU * 0.037 * t + 1.0);
        const double c = 350.0 + 500.0 * gust;
        // gate gets seconds − 2.0 with a 2.0 release, so the fade-out finishes inside the rendered
        // length.
        const double env = gate(t, seconds - 2.0, 2.5, 2.0) * gust * 0.12;
        return std::array<double, 2>{left_filter.process(left_noise.next(), c, 1.5).band * env,
                                     right_filter.process(right_noise.next(), c * 1.1, 1.5).band *
                                         env};
    });
}

// ---- the piece ----

// i - VI - III - VII in A minor, two bars per chord.
struct Chord {
    std::vector<int> voicing; // pad notes
    int root;                 // bass note
};

const std::array<Chord, 4> PROGRESSION = {{
    {{57, 60, 64, 67}, 33}, // Am7
    {{53, 57, 60, 64}, 29}, // Fmaj7
    {{55, 60, 64, 71}, 36}, // Cmaj7
    {{55, 59, 62, 69}, 31}, // Gadd9
}};

const Chord& chord_at(double bar) {
    // floor(bar / 2) picks the two-bar slot and % 4 wraps it. Bar 5 gives slot 2 (the third
    // chord), and bar 55 gives slot 27, which wraps to the fourth. Fractional bars work too.
    return PROGRESSION[static_cast<std::size_t>(std::floor(bar / 2.0)) % PROGRESSION.size()];
}

struct Note {
    // bar is the bar within the eight-bar phrase, beat is the offset in beats, and beats is the
    // written length.
    double bar, beat, beats;
    int pitch;
};

// The eight-bar melody over the progression.
const std::vector<Note> MELODY = {
    {0, 0, 1.5, 76},   {0, 1.5, 0.5, 74}, {0, 2, 1, 72},   {0, 3, 1, 69},     {1, 0, 0.5, 72},
    {1, 0.5, 0.5, 74}, {1, 1, 2, 76},     {1, 3, 1, 79},   {2, 0, 1.5, 81},   {2, 1.5, 0.5, 79},
    {2, 2, 1, 77},     {2, 3, 1, 76},     {3, 0, 3, 72},   {3, 3, 0.5, 74},   {3, 3.5, 0.5, 76},
    {4, 0, 1, 76},     {4, 1, 1, 79},     {4, 2, 1.5, 84}, {4, 3.5, 0.5, 83}, {5, 0, 2, 79},
    {5, 2, 1, 76},     {5, 3, 1, 74},     {6, 0, 1.5, 74}, {6, 1.5, 0.5, 76}, {6, 2, 1, 71},
    {6, 3, 1, 74},     {7, 0, 1, 76},     {7, 1, 1, 74},   {7, 2, 2, 71},
};

enum class Section {
    Intro,     // pads, wind and bells
    Groove,    // light drums over a sine bass
    Full,      // drums, reese bass, arpeggio
    FullLead,  // the same with the melody
    Breakdown, // no drums: pads and the melody
    Build,     // snare roll and riser
    Drop,      // everything, hard
    Fill,      // a bar of drum fill
    Break,     // one bar of held bass and stabs
    Halftime,  // slow drums, long bass notes
    Lift,      // arpeggio and riser before a drop
    Climax,    // everything, melody doubled an octave up
    WindDown,  // no kick
    Outro,     // the last chord fading out
};

// The sections, bar by bar; their edges are the scene changes of the demo.
Section section_of(int bar) {
    // Ranges are half-open, [from, to), and the list covers bars 0 to 200 without gaps.
    struct Span {
        int from, to;
        Section section;
    };
    static const std::vector<Span> spans = {
        {0, 8, Section::Intro},      {8, 16, Section::Groove},     {16, 32, Section::Full},
        {32, 40, Section::FullLead}, {40, 44, Section::Breakdown}, {44, 48, Section::Build},
        {48, 51, Section::Drop},     {51, 52, Section::Fill},      {52, 55, Section::Drop},
        {55, 56, Section::Break},    {56, 62, Section::FullLead},  {62, 64, Section::Halftime},
        {64, 66, Section::Lift},     {66, 71, Section::Drop},      {71, 72, Section::Fill},
        {72, 79, Section::FullLead}, {79, 80, Section::Fill},      {80, 88, Section::Climax},
        {88, 96, Section::WindDown}, {96, 200, Section::Outro},
    };
    for (const Span& span : spans) {
        if (bar >= span.from && bar < span.to) {
            return span.section;
        }
    }
    // Any bar outside every span, whether negative or 200 and above, counts as Outro.
    return Section::Outro;
}

bool has(std::initializer_list<Section> set, Section s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

void drums_for_bar(Mix& mix, int bar, Section s) {
    const double start = at_bar(bar);
    const auto step = [&](int i) { return start + i * STEP; };
    // hard only adds offbeat sixteenth hats.
    const bool hard = has({Section::Drop, Section::Climax}, s);
    if (has({Section::Groove, Section::Full, Section::FullLead, Section::Drop, Section::Climax},
            s)) {
        // Every fourth bar (3, 7, 11, …) adds a kick on step 7 and makes the last ghost snare
        // louder.
        const bool variation = bar % 4 == 3;
        // Kicks fall on steps 0 and 10, and snares on 4 and 12, which are beats 2 and 4.
        kick(mix, step(0), 1.0);
        kick(mix, step(10), 0.9);
        if (variation) {
            kick(mix, step(7), 0.7);
        }
        snare(mix, step(4), 1.0);
        snare(mix, step(12), 1.0);
        if (s != Section::Groove) {
            snare(mix, step(7), 0.22);
            snare(mix, step(15), variation ? 0.45 : 0.2);
        }
        for (int i = 0; i < 16; ++i) {
            // Climax plays all sixteen steps. Drop adds steps 3, 7, 11 and 15 to the eight even
            // steps, making twelve hats. Other sections play only even steps.
            const bool sixteenths = s == Section::Climax || (hard && i % 4 == 3);
            if (i % 2 == 0 || sixteenths) {
                // Offbeat eighths (steps 2, 6, 10, 14) get 1.0, other even steps 0.6, and odd
                // steps 0.4.
                const double accent = (i % 4 == 2) ? 1.0 : (i % 2 == 0 ? 0.6 : 0.4);
                // On odd bars outside Groove, step 14 is open and rings over the bar line.
                const bool open = i == 14 && bar % 2 == 1 && s != Section::Groove;
                hat(mix, step(i), accent * (s == Section::Groove ? 0.7 : 1.0), open,
                    (i % 4 < 2) ? -0.25 : 0.25);
            }
        }
    } else if (s == Section::Halftime) {
        kick(mix, step(0), 1.0);
        kick(mix, step(11), 0.8);
        snare(mix, step(8), 1.0);
        for (int i = 0; i < 16; i += 2) {
            hat(mix, step(i), i % 4 == 2 ? 0.9 : 0.5, false, (i % 4 < 2) ? -0.25 : 0.25);
        }
    } else if (s == Section::WindDown) {
        if (bar < 92) {
            snare(mix, step(12), 0.6);
        }
        for (int i = 0; i < 16; i += 2) {
            // The level falls a tenth per bar from bar 88: 1.0 there and 0.3 by bar 95.
            hat(mix, step(i), (i % 4 == 2 ? 0.8 : 0.45) * (1.0 - (bar - 88) / 10.0), i == 14,
                (i % 4 < 2) ? -0.25 : 0.25);
        }
    } else if (s == Section::Fill) {
        kick(mix, step(0), 1.0);
        snare(mix, step(4), 1.0);
        for (int i = 6; i < 16; ++i) {
            // Velocity ramps from 0.4 on step 6 to 1.0 on step 15. Steps 6–10 are snares; steps
            // 11–15 are toms falling from 190 to 102 Hz while panning from 0.5 to −0.3.
            const double v = 0.4 + 0.6 * (i - 6) / 9.0;
            if (i < 11) {
                snare(mix, step(i), v);
            } else {
                tom(mix, step(i), 190.0 - (i - 11) * 22.0, v, 0.5 - (i - 11) * 0.2);
            }
        }
    } else if (s == Section::Build) {
        // Quarters, eighths, sixteenths, then thirty-seconds up to the stabs.
        const int per_beat = bar == 44 ? 1 : bar == 45 ? 2 : bar == 46 ? 4 : 8;
        // per_beat is 1, 2, 4 and 8 in bars 44–47. Bar 47 plays only 24 thirty-seconds (three
        // beats), leaving the last beat to the stabs at 47.75 and 47.875.
        const int count = bar == 47 ? 24 : 4 * per_beat;
        for (int i = 0; i < count; ++i) {
            // progress runs from 0 at bar 44's first hit to (3 + 23/32) / 3.75 ≈ 0.99 at bar 47's
            // last, so velocity climbs from 0.35 to about 0.95. The formula assumes bars 44 to 47.
            const double progress = (bar - 44 + static_cast<double>(i) / (4 * per_beat)) / 3.75;
            snare(mix, start + i * BEAT / per_beat, 0.35 + 0.6 * progress);
        }
    }
}

void bass_for_bar(Mix& mix, int bar, Section s) {
    const double start = at_bar(bar);
    const auto step = [&](int i) { return start + i * STEP; };
    // An even bar and the odd bar after it share a chord, so each two-bar pattern sits on one
    // root.
    const int root = chord_at(bar).root;
    const bool second_bar = bar % 2 == 1;
    if (has({Section::Full, Section::FullLead, Section::Drop, Section::Climax}, s)) {
        const double bright = has({Section::Drop, Section::Climax}, s) ? 1.5 : 1.0;
        if (!second_bar) {
            // The first bar plays root, root, octave and fifth on steps 0, 6, 10 and 14.
            reese(mix, step(0), 5 * STEP, root, 1.0, bright);
            reese(mix, step(6), 2 * STEP, root, 0.8, bright);
            reese(mix, step(10), 4 * STEP, root + 12, 0.9, bright);
            reese(mix, step(14), 2 * STEP, root + 7, 0.8, bright);
        } else {
            reese(mix, step(0), 8 * STEP, root, 1.0, bright);
            reese(mix, step(10), 3 * STEP, root, 0.85, bright);
            // The second bar ends on the octave, or on the ninth (14 semitones) in the last bar of
            // each eight-bar cycle.
            reese(mix, step(13), 3 * STEP, root + (bar % 8 == 7 ? 14 : 12), 0.8, bright);
        }
    } else if (s == Section::Halftime || s == Section::Break) {
        reese(mix, start, BAR - STEP, root, 0.95, 0.8);
    } else if (s == Section::WindDown) {
        if (!second_bar) {
            // One note every two bars, with its level falling from 0.75 at bar 88 to 0.375 at bar
            // 94.
            reese(mix, start, 2 * BAR - STEP, root, 0.75 * (1.0 - (bar - 88) / 12.0), 0.6);
        }
    } else if (has({Section::Groove, Section::Breakdown}, s)) {
        if (!second_bar) {
            // The sine sits an octave above the reese roots, is held almost two bars, and starts
            // only on even bars.
            sub_bass(mix, start, 2 * BAR - 0.25, root + 12, 0.8);
        }
    }
}

double pad_cutoff(double seconds) {
    const double bar = seconds / BAR;
    if (bar < 8.0) {
        // 250 Hz at bar 0, 625 Hz at bar 4, approaching 1750 Hz at bar 8.
        return 250.0 + 1500.0 * std::pow(bar / 8.0, 2.0); // the opening slowly brightens
    }
    if (bar >= 96.0) {
        // Closes 250 Hz per bar from 1800 Hz at bar 96, reaching the 300 Hz floor at bar 102.
        return std::max(300.0, 1800.0 - (bar - 96.0) * 250.0);
    }
    return 1700.0;
}

void pads_for_bar(Mix& mix, int bar, Section s) {
    if (bar % 2 == 1) {
        return; // chords last two bars and start on even bars
    }
    const double start = at_bar(bar);
    if (s == Section::Outro) {
        if (bar == 96) {
            // It starts at 131.66 s and lasts 5.5 bars minus 0.6 s (6.94 s). With the 1.4 s
            // release it ends at 140.00 s, the end of the file.
            pad(mix, start, 5.5 * BAR - 0.6, PROGRESSION[0].voicing, 1.2, pad_cutoff);
        }
        return;
    }
    double level = 1.0;
    if (has({Section::Drop, Section::Climax}, s)) {
        level = 0.75;
    } else if (s == Section::Intro) {
        level = 1.8;
    } else if (has({Section::Breakdown, Section::Lift}, s)) {
        level = 1.3;
    }
    // The chord before the stabs stops short to leave them room.
    const double length = bar == 46 ? 1.75 * BAR : 2 * BAR;
    pad(mix, start, length, chord_at(bar).voicing, level, pad_cutoff);
}

void arpeggio_for_bar(Mix& mix, int bar, Section s) {
    if (!has({Section::Full, Section::FullLead, Section::Drop, Section::Climax, Section::Lift,
              Section::Build},
             s)) {
        return;
    }
    const Chord& chord = chord_at(bar);
    // Up and down over five notes: the four chord notes one octave up, and for index 4, the lowest
    // chord note two octaves up.
    const std::array<int, 8> order = {0, 1, 2, 3, 4, 3, 2, 1};
    const int steps = bar == 47 ? 12 : 16;
    for (int i = 0; i < steps; ++i) {
        const int index = order[static_cast<std::size_t>(i % 8)];
        const int note =
            index < 4 ? chord.voicing[static_cast<std::size_t>(index)] + 12 : chord.voicing[0] + 24;
        double brightness = 1400.0;
        if (s == Section::Build || s == Section::Lift) {
            const double from = s == Section::Build ? 44.0 : 64.0;
            const double span = s == Section::Build ? 3.75 : 2.0;
            // The cutoff opens from 400 to 2800 Hz across the section. For example, bar 65, step 8
            // gives (65.5 − 64) / 2 = 0.75, so 2200 Hz.
            brightness = 400.0 + 2400.0 * clamp01((bar + i / 16.0 - from) / span);
        } else if (has({Section::Drop, Section::Climax}, s)) {
            brightness = 2200.0;
        }
        const double velocity = (i % 4 == 0 ? 1.0 : 0.7) * (s == Section::Full ? 0.8 : 1.0);
        pluck(mix, at_bar(bar) + i * STEP, note, velocity, brightness, (i % 2 == 0) ? -0.4 : 0.4);
    }
}

void melody_for_bar(Mix& mix, int bar, Section s) {
    // Drop plays the melody only an octave up. Climax, and FullLead from bar 72, play both
    // octaves, with the upper copy at half level.
    const bool octave_up =
        has({Section::Drop, Section::Climax}, s) || (s == Section::FullLead && bar >= 72);
    const bool normal = has({Section::FullLead, Section::Breakdown, Section::Climax}, s);
    if (!normal && !octave_up) {
        return;
    }
    const int phrase_bar = bar % 8;
    for (const Note& n : MELODY) {
        // All notes are scanned each bar; only those in this bar of the phrase play, and they
        // sound for 92% of their written length.
        if (static_cast<int>(n.bar) != phrase_bar) {
            continue;
        }
        const double start = at_bar(bar) + n.beat * BEAT;
        const double seconds = n.beats * BEAT * 0.92;
        const double level = s == Section::Breakdown ? 0.8 : 1.0;
        if (normal) {
            lead(mix, start, seconds, n.pitch, level, -0.1);
        }
        if (octave_up) {
            lead(mix, start, seconds, n.pitch + 12, normal ? 0.5 : 0.75, 0.15);
        }
    }
}

void bells(Mix& mix) {
    // A falling and rising figure on the chord tones, sparse, over the opening and the ending.
    const std::array<int, 8> figure = {76, 72, 69, 74, 76, 79, 81, 79};
    for (int bar = 2; bar < 8; ++bar) {
        for (int beat = 0; beat < 4; beat += 2) {
            // The figure is read two notes per bar: bar 2 plays indices 4 and 5, and bar 7 plays 6
            // and 7. Velocity rises from 0.6 to 1.1.
            const int note = figure[static_cast<std::size_t>((bar * 2 + beat / 2) % 8)];
            bell(mix, at_bar(bar) + beat * BEAT, note, 0.6 + 0.1 * (bar - 2),
                 beat == 0 ? -0.4 : 0.4);
        }
    }
    for (int bar = 96; bar < 100; ++bar) {
        bell(mix, at_bar(bar), 81 - (bar - 96) * 2, 0.6, -0.3);
        bell(mix, at_bar(bar) + 2 * BEAT, 76, 0.45, 0.3);
    }
    bell(mix, at_bar(100), 69, 0.6, 0.0);
}

void compose(Mix& mix) {
    // 103 bars reach 141.3 s, past the file's 140 s, and play drops the overflow. The call order
    // matters because each noisy sound takes the next seed.
    for (int bar = 0; bar < 103; ++bar) {
        const Section s = section_of(bar);
        drums_for_bar(mix, bar, s);
        bass_for_bar(mix, bar, s);
        pads_for_bar(mix, bar, s);
        arpeggio_for_bar(mix, bar, s);
        melody_for_bar(mix, bar, s);
    }
    wind(mix, 0.0, at_bar(9));
    bells(mix);

    // Section starts get a cymbal.
    for (const int bar : {8, 16, 32, 48, 52, 56, 66, 72, 80, 88, 96}) {
        crash(mix, at_bar(bar), bar == 8 || bar == 88 || bar == 96 ? 0.7 : 1.0);
    }
    riser(mix, at_bar(5), at_bar(8), 0.7);
    riser(mix, at_bar(44), at_bar(47.75), 1.0);
    riser(mix, at_bar(64), at_bar(66), 0.9);
    reverse_cymbal(mix, at_bar(16), 2.0, 1.0);
    reverse_cymbal(mix, at_bar(32), 2.0, 1.0);
    reverse_cymbal(mix, at_bar(56), BAR, 1.0);
    reverse_cymbal(mix, at_bar(80), 2.0, 1.0);

    // Two stabs, then a breath of silence before the drop.
    for (const double bar : {47.75, 47.875}) {
        stab(mix, at_bar(bar), PROGRESSION[0].voicing, 1.0);
        kick(mix, at_bar(bar), 1.0);
        snare(mix, at_bar(bar), 0.8);
    }
    // Stabs over the held bass of the break bar.
    for (const double beat : {0.0, 1.5, 3.0}) {
        stab(mix, at_bar(55) + beat * BEAT, chord_at(55).voicing, 0.8);
    }
}

// Each sample of the music bus is turned down right after a kick, so the kick stands out.
void duck(Mix& mix) {
    // The sweep below needs kick times in order.
    std::sort(mix.kicks.begin(), mix.kicks.end());
    std::size_t next = 0;
    // Before the first kick, since is at least 10 s and the dip is e^(−90), so nothing is ducked.
    double last = -10.0;
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const double t = i / SAMPLE_RATE;
        while (next < mix.kicks.size() && mix.kicks[next] <= t) {
            last = mix.kicks[next++];
        }
        const double since = t - last;
        // The dip ramps in over 2.5 ms and recovers at 9/s; 50 ms after a kick the gain is 1 −
        // 0.45·e^(−0.45) ≈ 0.71. The sends were filled in play, so effect returns are not ducked.
        const double gain = 1.0 - 0.45 * std::exp(-since * 9.0) * clamp01(since * 400.0);
        mix.music.left[i] = static_cast<float>(mix.music.left[i] * gain);
        mix.music.right[i] = static_cast<float>(mix.music.right[i] * gain);
    }
}

std::vector<std::int16_t> master(Mix& mix) {
    duck(mix);
    synth::Reverb reverb(2.4, 5000.0);
    // The delay time is three quarters of a beat, about 0.257 s.
    synth::PingPongDelay delay(0.75 * BEAT, 0.42);
    std::vector<double> left(FRAMES), right(FRAMES);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        // Both effects keep state and must see frames in order.
        const auto [rl, rr] = reverb.process(mix.reverb_send.left[i], mix.reverb_send.right[i]);
        const auto [dl, dr] = delay.process(mix.delay_send.left[i], mix.delay_send.right[i]);
        left[i] = mix.drums.left[i] + mix.bass.left[i] + mix.music.left[i] + 0.3 * rl + 0.45 * dl;
        right[i] =
            mix.drums.right[i] + mix.bass.right[i] + mix.music.right[i] + 0.3 * rr + 0.45 * dr;
    }

    // Take out the slow drift that the asymmetric drum attacks leave.
    for (auto* channel : {&left, &right}) {
        double previous_in = 0.0, previous_out = 0.0;
        for (double& x : *channel) {
            // A one-pole high-pass with its corner near (1 − 0.9985) × 44100 / 2π ≈ 10.5 Hz, so
            // offset goes while audible bass stays.
            const double y = x - previous_in + 0.9985 * previous_out;
            previous_in = x;
            previous_out = y;
            x = y;
        }
    }

    // Level the loudest stretch, round off peaks, fade the last seconds, leave headroom.
    double sum = 0.0;
    for (std::size_t i = 0; i < FRAMES; ++i) {
        sum += left[i] * left[i] + right[i] * right[i];
    }
    // RMS over both channels and the whole file; gain scales it to 0.16. The 1e-9 floor avoids
    // dividing by zero on silence.
    const double rms = std::sqrt(sum / (2.0 * FRAMES));
    const double gain = 0.16 / std::max(rms, 1e-9);
    const auto soft = [](double x) {
        const double a = std::abs(x);
        const double knee = 0.6;
        // Identity up to 0.6. Above that the excess goes through tanh, so the output nears but
        // never reaches 1, with slope 1 on both sides of the knee. An input of 1.0 gives 0.6 +
        // 0.4·tanh(1) ≈ 0.905.
        const double y = a < knee ? a : knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
        return std::copysign(y, x);
    };
    std::vector<std::int16_t> pcm(FRAMES * 2);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const double t = i / SAMPLE_RATE;
        // A raised-cosine fade over the last four seconds: 1 at 136 s, 0.5 at 138 s, 0 at 140 s.
        const double fade = t > 136.0 ? 0.5 + 0.5 * std::cos(synth::PI * (t - 136.0) / 4.0) : 1.0;
        const double fade_in = clamp01(t / 0.01);
        // soft stays below 1, so this scale keeps every sample under about 29,160, inside the
        // int16 range.
        const double scale = 0.89 * fade * fade_in;
        pcm[2 * i] = static_cast<std::int16_t>(std::lround(soft(left[i] * gain) * scale * 32767.0));
        pcm[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(soft(right[i] * gain) * scale * 32767.0));
    }
    return pcm;
}

void write_le(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Least significant byte first: 0x1234 with two bytes is written as 0x34, then 0x12.
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // 6,174,000 frames × 2 channels × 2 bytes = 24,696,000 bytes.
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // Counts everything after this field: "WAVE", the 24-byte format chunk and the 8-byte data
    // header make 36, plus the samples.
    write_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    write_le(out, 16, 4);        // format chunk size
    write_le(out, 1, 2);         // PCM
    write_le(out, 2, 2);         // channels
    write_le(out, 44100, 4);     // sample rate
    write_le(out, 44100 * 4, 4); // bytes per second
    write_le(out, 4, 2);         // bytes per frame
    write_le(out, 16, 2);        // bits per sample
    out.write("data", 4);
    write_le(out, data_bytes, 4);
    for (const std::int16_t sample : pcm) {
        // Conversion to uint16 is modulo 2^16, so negative samples keep their two's-complement
        // bits.
        write_le(out, static_cast<std::uint16_t>(sample), 2);
    }
    // Stream failure is sticky, so this single check catches a failed open or any failed write.
    if (!out) {
        platform::fatal("Couldn't write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 2) {
            platform::fatal("Usage: make_music OUTPUT.wav");
        }
        Mix mix;
        compose(mix);
        write_wav(argv[1], master(mix));
        std::printf("%s\n", argv[1]);
    } catch (const platform::FatalError&) {
        // platform::FatalError from any step above ends the program with this status instead of 0.
        return platform::FATAL_EXIT_STATUS;
    }
    return 0;
}
