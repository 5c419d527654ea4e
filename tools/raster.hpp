/*
 * Float colour and coverage buffers, plus the maths the image generator paints with. Plane and
 * Picture both store row-major floats indexed as y * width + x, with Picture packing four floats
 * per pixel. over and add paint single pixels and ignore coordinates off the canvas. blur runs a
 * horizontal and then a vertical pass through for_each_row, using gaussian_kernel weights and
 * edge_index to handle borders. Noise builds up in layers: hash to hash01, then value_noise, fbm
 * and ring_fbm. Random is a separate sequential source that advances with each call.
 */
#pragma once
// Float pictures and the few operations the image generator paints with: blending, blurring,
// hashed noise and a seeded random source. Everything here is deterministic so that a rerun of
// the generator writes the same files.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace raster {

constexpr double PI = 3.14159265358979323846;

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Rgb operator*(Rgb a, double s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
// t is not clamped, so values outside [0, 1] extrapolate past a or b.
inline Rgb mix(Rgb a, Rgb b, double t) {
    return a + (b - a) * t;
}

inline double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
// Hermite curve on the clamped fraction; with edge0 = 0, edge1 = 2 and x = 1, t = 0.5 gives 0.25 *
// 2 = 0.5.
inline double smoothstep(double edge0, double edge1, double x) {
    const double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// One channel of coverage or intensity.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Plane(int w, int h) : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
    // No bounds check; callers must keep x in [0, width) and y in [0, height).
    float& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Premultiplied colour with alpha; cards are built by compositing layers over each other.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    // Returns the first of four consecutive floats, in the order r, g, b, alpha.
    float* pixel(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const float* pixel(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }

    // Porter-Duff "over" of a straight colour with the given coverage.
    void over(int x, int y, Rgb colour, double alpha) {
        // Zero coverage and pixels off the canvas are dropped, so shapes may extend past the
        // edges.
        if (alpha <= 0.0 || x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        // Capping at 1 keeps the keep factor from going negative.
        alpha = std::min(alpha, 1.0);
        float* p = pixel(x, y);
        const auto keep = static_cast<float>(1.0 - alpha);
        // The colour is weighted by alpha before adding, which keeps the buffer premultiplied: red
        // at 0.25 over opaque black gives r = 0.25 and alpha = 0.25 + 0.75 = 1.
        p[0] = static_cast<float>(colour.r * alpha) + p[0] * keep;
        p[1] = static_cast<float>(colour.g * alpha) + p[1] * keep;
        p[2] = static_cast<float>(colour.b * alpha) + p[2] * keep;
        p[3] = static_cast<float>(alpha) + p[3] * keep;
    }

    // Adds light without touching alpha or clamping, so channels may exceed 1.
    void add(int x, int y, Rgb colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        float* p = pixel(x, y);
        p[0] += static_cast<float>(colour.r);
        p[1] += static_cast<float>(colour.g);
        p[2] += static_cast<float>(colour.b);
    }
};

// Runs body(y) for every row, spread over the machine's cores; rows are independent.
inline void for_each_row(int height, const std::function<void(int)>& body) {
    // hardware_concurrency may report 0, so at least one worker runs.
    const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // Worker w takes rows w, w + workers, and so on; body must write only its own row. The
        // join below keeps the captured references valid until every row is done.
        threads.emplace_back([&, w] {
            for (int y = w; y < height; y += workers) {
                body(y);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

enum class Edge { Clamp, Wrap };

// Wrap gives size - 1 for -1, for example ((-1 % 5) + 5) % 5 = 4, while Clamp gives 0; size must
// be positive.
inline int edge_index(int i, int size, Edge edge) {
    if (edge == Edge::Wrap) {
        return ((i % size) + size) % size;
    }
    return std::clamp(i, 0, size - 1);
}

inline std::vector<float> gaussian_kernel(double sigma) {
    // Taps reach three sigmas out: sigma 1.2 gives radius ceil(3.6) = 4, so 9 weights.
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(static_cast<std::size_t>(radius) * 2 + 1);
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-0.5 * (i * i) / (sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(w);
        sum += w;
    }
    // Normalising to a sum of 1 keeps a flat plane flat after blurring.
    for (auto& w : kernel) {
        w = static_cast<float>(w / sum);
    }
    return kernel;
}

// Separable Gaussian blur of one plane; horizontal edges may wrap (panoramas) or clamp.
inline Plane blur(const Plane& source, double sigma, Edge horizontal = Edge::Clamp) {
    // Returns an unblurred copy for zero or negative sigma.
    if (sigma <= 0.0) {
        return source;
    }
    const auto kernel = gaussian_kernel(sigma);
    const int radius = static_cast<int>(kernel.size() / 2);
    Plane across(source.width, source.height);
    for_each_row(source.height, [&](int y) {
        for (int x = 0; x < source.width; ++x) {
            float sum = 0.0f;
            for (int k = -radius; k <= radius; ++k) {
                sum += kernel[static_cast<std::size_t>(k + radius)] *
                       source.at(edge_index(x + k, source.width, horizontal), y);
            }
            across.at(x, y) = sum;
        }
    });
    // The vertical pass reads the finished horizontal result; this is safe because for_each_row
    // has joined every thread before it returns.
    Plane result(source.width, source.height);
    for_each_row(source.height, [&](int y) {
        for (int x = 0; x < source.width; ++x) {
            float sum = 0.0f;
            for (int k = -radius; k <= radius; ++k) {
                sum += kernel[static_cast<std::size_t>(k + radius)] *
                       across.at(x, edge_index(y + k, source.height, Edge::Clamp));
            }
            result.at(x, y) = sum;
        }
    });
    return result;
}

// A seeded generator (splitmix64): the same seed gives the same picture on every machine.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // The state advances by a fixed step each call, and the mixing steps spread that step over
        // all 64 bits.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Scales uniform() into [low, high).
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

  private:
    std::uint64_t state_;
};

inline std::uint32_t hash(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
    // Each coordinate is multiplied in and then folded with a shift, so every input affects all
    // the bits; the top half is folded into the returned 32 bits.
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(x) * 0xD6E8FEB86659FD93ull;
    h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
    h ^= static_cast<std::uint64_t>(y) * 0xA0761D6478BD642Full;
    h = (h ^ (h >> 32)) * 0xE7037ED1A0B428DBull;
    h ^= static_cast<std::uint64_t>(z) * 0x8EBC6AF09C88C6E3ull;
    h = (h ^ (h >> 29)) * 0x589965CC75374CC3ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Hash of a lattice point mapped to [0, 1).
inline double hash01(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
    // A 32-bit hash divided by 2^32 is always below 1.
    return hash(x, y, z, seed) * (1.0 / 4294967296.0);
}

// Smooth value noise in [-1, 1] on a 3D lattice.
inline double value_noise(double x, double y, double z, std::uint32_t seed) {
    // floor rather than truncation sends negative inputs to the lower cell: x = -0.3 gives ix = -1
    // and a fraction of 0.7.
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy),
               iz = static_cast<std::int64_t>(fz);
    // Quintic fade 6t^5 - 15t^4 + 10t^3 has zero slope and curvature at 0 and 1, so cell borders
    // don't show; fade(0.5) = 0.5.
    const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const double ux = fade(x - fx), uy = fade(y - fy), uz = fade(z - fz);
    const auto corner = [&](int dx, int dy, int dz) {
        return hash01(ix + dx, iy + dy, iz + dz, seed) * 2.0 - 1.0;
    };
    // Blends the eight cell corners along x, then y, then z; each corner lies in [-1, 1).
    const double x00 = mix(corner(0, 0, 0), corner(1, 0, 0), ux);
    const double x10 = mix(corner(0, 1, 0), corner(1, 1, 0), ux);
    const double x01 = mix(corner(0, 0, 1), corner(1, 0, 1), ux);
    const double x11 = mix(corner(0, 1, 1), corner(1, 1, 1), ux);
    return mix(mix(x00, x10, uy), mix(x01, x11, uy), uz);
}

// Fractal sum of value noise, roughly in [-1, 1].
inline double fbm(double x, double y, double z, int octaves, std::uint32_t seed) {
    // Each octave has half the previous amplitude; dividing by their total (0.875 for three
    // octaves) keeps the sum near [-1, 1].
    double sum = 0.0, amplitude = 0.5, norm = 0.0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets its own seed offset and a scaled, shifted coordinate, so the lattices
        // don't line up.
        sum += amplitude * value_noise(x, y, z, seed + static_cast<std::uint32_t>(o) * 7919u);
        norm += amplitude;
        amplitude *= 0.5;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 9.7;
        z = z * 2.03 + 3.3;
    }
    return sum / norm;
}

// Noise that repeats once around the circle: angle in radians, frequency in lobes per turn.
inline double ring_fbm(double angle, double frequency, int octaves, std::uint32_t seed) {
    // A radius of frequency / 2π makes the circle frequency lattice units around, so angle and
    // angle + 2π sample the same point; the seed also moves z, which keeps seeds on separate
    // slices.
    const double r = frequency / (2.0 * PI);
    return fbm(std::cos(angle) * r, std::sin(angle) * r, 0.37 * seed, octaves, seed);
}

} // namespace raster
