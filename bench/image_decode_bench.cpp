// Decoding one 4096x2048 PNG through load_image (read the file, allocate, decode to RGBA), stored
// as RGBA and as RGB, the two layouts of our own images; and the RGBA one with the PNG library
// alone, from bytes in memory into a reused buffer, to show what the loader adds. The JPEG path
// has a benchmark of its own.

#include "platform/image_file_loader.hpp"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int width = 4096;
constexpr int height = 2048;

// Smooth gradients with some fine detail, written at libpng's default compression, as the image
// generators write theirs.
class PngFile {
  public:
    PngFile(const std::string& name, std::uint32_t format, int channels) {
        std::vector<unsigned char> pixels(std::size_t{width} * height *
                                          static_cast<std::size_t>(channels));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto* pixel =
                    &pixels[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) *
                            static_cast<std::size_t>(channels)];
                const double wave = std::sin(x * 0.013) * std::cos(y * 0.021);
                pixel[0] = static_cast<unsigned char>(x * 255 / width);
                pixel[1] = static_cast<unsigned char>(y * 255 / height);
                pixel[2] = static_cast<unsigned char>(127.5 + 127.0 * wave);
                pixel[(x ^ y) % 3] ^= static_cast<unsigned char>((x * 7 + y * 13) & 15);
                if (channels == 4) {
                    pixel[3] = static_cast<unsigned char>(255 - (x + y) % 64);
                }
            }
        }
        dir_ = fs::temp_directory_path() / ("image_decode_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = dir_ / name;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = format;
        if (!png_image_write_to_file(&image, path_.c_str(), 0, pixels.data(), 0, nullptr)) {
            std::abort();
        }
        size_ = fs::file_size(path_);
    }
    ~PngFile() { fs::remove_all(dir_); }

    const fs::path& path() const { return path_; }
    std::uintmax_t size() const { return size_; }

  private:
    fs::path dir_;
    fs::path path_;
    std::uintmax_t size_ = 0;
};

void load(benchmark::State& state, const PngFile& file) {
    for (auto _ : state) {
        auto image = platform::load_image(file.path());
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_LoadPngRgba(benchmark::State& state) {
    static const PngFile file("large_rgba.png", PNG_FORMAT_RGBA, 4);
    load(state, file);
}

void BM_LoadPngRgb(benchmark::State& state) {
    static const PngFile file("large_rgb.png", PNG_FORMAT_RGB, 3);
    load(state, file);
}

void BM_SpngAloneRgba(benchmark::State& state) {
    static const PngFile file("large_rgba.png", PNG_FORMAT_RGBA, 4);
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<unsigned char> rgba(std::size_t{width} * height * 4);
    for (auto _ : state) {
        spng_ctx* png = spng_ctx_new(0);
        spng_set_png_buffer(png, bytes.data(), bytes.size());
        const int error =
            spng_decode_image(png, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        spng_ctx_free(png);
        if (error != 0) {
            state.SkipWithError(spng_strerror(error));
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_LoadPngRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPngRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpngAloneRgba)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
