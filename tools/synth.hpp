#pragma once
// Building blocks of the music generator: oscillators, filters, envelopes, a reverb and a delay.
// Everything runs at one fixed sample rate and is deterministic (noise comes from seeded
// generators).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

constexpr double SAMPLE_RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;
constexpr double TAU = 2.0 * PI;

inline double midi_hz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

inline double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// White noise in [-1, 1) from a xorshift generator.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ * (2.0 / 4294967296.0) - 1.0;
    }

  private:
    std::uint32_t state_;
};

// Trapezoidal state-variable filter: stays stable while its cutoff moves every sample.
class Svf {
  public:
    struct Out {
        double low, band, high;
    };
    Out process(double x, double cutoff, double q) {
        const double g = std::tan(PI * std::clamp(cutoff, 10.0, SAMPLE_RATE * 0.45) / SAMPLE_RATE);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = x - ic2_;
        const double v1 = a1 * ic1_ + a2 * v3;
        const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return {v2, v1, x - k * v1 - v2};
    }

  private:
    double ic1_ = 0.0, ic2_ = 0.0;
};

// Correction that takes the aliasing step out of a naive sawtooth.
inline double poly_blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class Saw {
  public:
    explicit Saw(double phase = 0.0) : phase_(phase) {}
    double next(double hz) {
        const double dt = hz / SAMPLE_RATE;
        const double value = 2.0 * phase_ - 1.0 - poly_blep(phase_, dt);
        phase_ += dt;
        phase_ -= std::floor(phase_);
        return value;
    }

  private:
    double phase_;
};

// Square wave as the difference of two sawtooths half a cycle apart.
class Square {
  public:
    explicit Square(double phase = 0.0) : phase_(phase) {}
    double next(double hz) {
        const double dt = hz / SAMPLE_RATE;
        double other = phase_ + 0.5;
        other -= std::floor(other);
        const double value =
            (2.0 * phase_ - poly_blep(phase_, dt)) - (2.0 * other - poly_blep(other, dt));
        phase_ += dt;
        phase_ -= std::floor(phase_);
        return value;
    }

  private:
    double phase_;
};

class Sine {
  public:
    explicit Sine(double phase = 0.0) : phase_(phase) {}
    double next(double hz) {
        const double value = std::sin(TAU * phase_);
        phase_ += hz / SAMPLE_RATE;
        phase_ -= std::floor(phase_);
        return value;
    }

  private:
    double phase_;
};

// Gain of a note at time t after its start: linear attack, hold until `length`, linear release.
inline double gate(double t, double length, double attack, double release) {
    const double rise = attack > 0.0 ? clamp01(t / attack) : 1.0;
    const double fall = t > length ? clamp01(1.0 - (t - length) / release) : 1.0;
    return rise * fall;
}

// A feedback delay network of eight lines: a dense, smooth stereo tail.
class Reverb {
  public:
    Reverb(double seconds, double damping_hz) {
        constexpr std::array<int, 8> lengths = {1433, 1601, 1867, 2053, 2251, 2477, 2687, 2939};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            lines_[i].buffer.assign(static_cast<std::size_t>(lengths[i]), 0.0);
            lines_[i].gain = std::pow(10.0, -3.0 * lengths[i] / (seconds * SAMPLE_RATE));
        }
        damping_ = std::exp(-TAU * damping_hz / SAMPLE_RATE);
        predelay_.assign(static_cast<std::size_t>(0.025 * SAMPLE_RATE), 0.0);
    }

    std::array<double, 2> process(double left, double right) {
        const double input = predelay_[predelay_at_];
        predelay_[predelay_at_] = 0.5 * (left + right);
        predelay_at_ = (predelay_at_ + 1) % predelay_.size();

        std::array<double, 8> out{};
        double sum = 0.0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            out[i] = lines_[i].buffer[lines_[i].at];
            sum += out[i];
        }
        // Householder mixing: every line feeds every other, energy preserved.
        const double spread = sum * (2.0 / lines_.size());
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Line& line = lines_[i];
            double feedback = (out[i] - spread) * line.gain;
            line.low = feedback + (line.low - feedback) * damping_;
            line.buffer[line.at] = line.low + input * ((i & 1) ? -0.35 : 0.35);
            line.at = (line.at + 1) % line.buffer.size();
        }
        return {out[0] + out[2] + out[4] + out[6], out[1] + out[3] + out[5] + out[7]};
    }

  private:
    struct Line {
        std::vector<double> buffer;
        std::size_t at = 0;
        double gain = 0.0;
        double low = 0.0;
    };
    std::array<Line, 8> lines_;
    double damping_ = 0.0;
    std::vector<double> predelay_;
    std::size_t predelay_at_ = 0;
};

// Echoes that bounce between the left and the right channel, each a little darker.
class PingPongDelay {
  public:
    PingPongDelay(double seconds, double feedback)
        : left_(static_cast<std::size_t>(seconds * SAMPLE_RATE), 0.0), right_(left_.size(), 0.0),
          feedback_(feedback) {}

    std::array<double, 2> process(double left, double right) {
        const double out_left = left_[at_];
        const double out_right = right_[at_];
        low_left_ += (out_right - low_left_) * 0.35;
        low_right_ += (out_left - low_right_) * 0.35;
        left_[at_] = 0.5 * (left + right) + low_left_ * feedback_;
        right_[at_] = low_right_ * feedback_;
        at_ = (at_ + 1) % left_.size();
        return {out_left, out_right};
    }

  private:
    std::vector<double> left_, right_;
    double feedback_;
    std::size_t at_ = 0;
    double low_left_ = 0.0, low_right_ = 0.0;
};

} // namespace synth
