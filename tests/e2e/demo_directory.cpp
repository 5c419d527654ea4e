/*
 * Builds a fresh directory for each test under the system temp directory, named from the process
 * id, the suite and the test. Its assets/ is filled with the probe project, two shaders, generated
 * images and a silent MP3. Images are 4×4 gradients, each with its own seed, written with libpng's
 * simplified API or TurboJPEG. The destructor removes the tree and ignores errors.
 */
#include "demo_directory.hpp"

#include "../support/silent_mp3.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

constexpr int SIDE = 4;

constexpr std::string_view QUAD_VERTEX_SHADER =
    "#version 410 core\n"
    "layout(location = 0) in vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

constexpr std::string_view PROBE_FRAGMENT_SHADER =
    "#version 410 core\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(0.1, 0.2, 0.3, 1.0); }\n";

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A small opaque gradient, different per seed so the images are not all alike.
std::vector<std::uint8_t> pixels(int seed) {
    // Row-major RGBA, 4 bytes per pixel; seed 2 at x = 3, y = 1 gives (182, 60, 80, 255), and
    // seeds up to 6 keep every channel below 256.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            rgba.push_back(static_cast<std::uint8_t>(60 * x + seed));
            rgba.push_back(static_cast<std::uint8_t>(60 * y));
            rgba.push_back(static_cast<std::uint8_t>(40 * seed));
            rgba.push_back(255);
        }
    }
    return rgba;
}

void write_png(const std::filesystem::path& path, int seed) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = SIDE;
    image.height = SIDE;
    image.format = PNG_FORMAT_RGBA;
    const auto rgba = pixels(seed);
    // A row stride of 0 lets libpng derive tight rows from width and format; a zero return means
    // failure, with the reason in image.message.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
        throw std::runtime_error("writing " + path.string() + ": " + image.message);
    }
}

void write_jpeg(const std::filesystem::path& path, int seed) {
    // The deleter frees the compressor on every exit, including the throw below.
    const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), &tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const auto rgba = pixels(seed);
    // Pitch 0 means tightly packed rows; a null jpeg pointer lets TurboJPEG allocate the output,
    // which is released with tjFree.
    if (tjCompress2(compressor.get(), rgba.data(), SIDE, 0, SIDE, TJPF_RGBA, &jpeg, &size,
                    TJSAMP_444, 90, 0) != 0) {
        throw std::runtime_error("writing " + path.string() + ": " +
                                 tjGetErrorStr2(compressor.get()));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
    tjFree(jpeg);
}

} // namespace

DemoDirectory::DemoDirectory() {
    // current_test_info is null outside a running test, so construction belongs inside a test body
    // or fixture.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("quillarine_e2e_" + std::to_string(getpid()) + "_" + test->test_suite_name() + "_" +
             test->name());
    // Clears anything left by an earlier run with the same name first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "assets");
    write_project(PROBE_PROJECT);
    write_text(asset("Quad.vert"), QUAD_VERTEX_SHADER);
    write_text(asset(PROBE_SHADER), PROBE_FRAGMENT_SHADER);
    // Seeds run from 1 to 6 in list order; names ending in ".jpg" are written as JPEG and the rest
    // as PNG.
    int seed = 1;
    for (const std::string_view image : PRELOADED_IMAGES) {
        if (image.ends_with(".jpg")) {
            write_jpeg(asset(image), seed++);
        } else {
            write_png(asset(image), seed++);
        }
    }
    test_support::write_silent_mp3(asset("music.mp3"));
}

DemoDirectory::~DemoDirectory() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void DemoDirectory::write_project(std::string_view xml) const {
    write_text(asset("quillarine.demo"), xml);
}

void DemoDirectory::remove_asset(std::string_view name) const {
    std::filesystem::remove(asset(name));
}

void DemoDirectory::touch_asset(std::string_view name) const {
    // Both times: a change of the write time alone reaches inotify as a modification, which
    // watchers that wait for the writer's close do not report.
    if (::utimensat(AT_FDCWD, asset(name).c_str(), nullptr, 0) != 0) {
        throw std::runtime_error("touching " + asset(name).string() + ": " + std::strerror(errno));
    }
}

} // namespace e2e
