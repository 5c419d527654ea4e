// Decoding one 4096x2048 JPEG: through load_image (read the file, allocate, decode to RGBA) and
// with TurboJPEG alone on bytes already in memory into a reused buffer. The ratio of the two is
// what the loader adds. The third case decodes into a new buffer each time, as the loader must,
// to show how much of that is the first touch of fresh memory.

#include "platform/image_file_loader.hpp"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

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

// A JPEG of smooth gradients with some fine detail, compressed as photographs usually are.
class JpegFile {
  public:
    JpegFile() {
        std::vector<unsigned char> rgb(std::size_t{width} * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto* pixel =
                    &rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3];
                const double wave = std::sin(x * 0.013) * std::cos(y * 0.021);
                pixel[0] = static_cast<unsigned char>(x * 255 / width);
                pixel[1] = static_cast<unsigned char>(y * 255 / height);
                pixel[2] = static_cast<unsigned char>(127.5 + 127.0 * wave);
                pixel[(x ^ y) % 3] ^= static_cast<unsigned char>((x * 7 + y * 13) & 15);
            }
        }
        tjhandle compressor = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420,
                        90, 0) != 0) {
            std::abort();
        }
        bytes_.assign(out, out + size);
        tjFree(out);
        tjDestroy(compressor);

        dir_ = fs::temp_directory_path() / ("jpeg_decode_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = dir_ / "large.jpg";
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
    }
    ~JpegFile() { fs::remove_all(dir_); }

    const fs::path& path() const { return path_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

  private:
    fs::path dir_;
    fs::path path_;
    std::vector<unsigned char> bytes_;
};

const JpegFile& jpeg_file() {
    static const JpegFile file;
    return file;
}

void BM_LoadImage(benchmark::State& state) {
    const auto& file = jpeg_file();
    for (auto _ : state) {
        auto image = platform::load_image(file.path());
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.counters["file_bytes"] = static_cast<double>(file.bytes().size());
}

// Decodes the file with the library alone, into a buffer reused across iterations or made anew
// for each, so the cost of first touching fresh memory shows apart from the decoding.
void decode_with_library_alone(benchmark::State& state, bool fresh_buffer_each_time) {
    const auto& file = jpeg_file();
    tjhandle decompressor = tjInitDecompress();
    std::vector<unsigned char> rgba(std::size_t{width} * height * 4);
    for (auto _ : state) {
        if (fresh_buffer_each_time) {
            rgba = std::vector<unsigned char>(std::size_t{width} * height * 4);
        }
        if (tjDecompress2(decompressor, file.bytes().data(),
                          static_cast<unsigned long>(file.bytes().size()), rgba.data(), width, 0,
                          height, TJPF_RGBA, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(decompressor));
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    tjDestroy(decompressor);
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_TurboJpegAlone(benchmark::State& state) {
    decode_with_library_alone(state, false);
}

void BM_TurboJpegIntoFreshBuffer(benchmark::State& state) {
    decode_with_library_alone(state, true);
}

BENCHMARK(BM_LoadImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegIntoFreshBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
