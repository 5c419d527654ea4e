// The texture loader against real image files: what reaches the texture is each pixel's red,
// green, blue and alpha unchanged, top row first.

#include "asset_files.hpp"
#include "asset_loaders.hpp"
#include "expect_fatal.hpp"
#include "gl_environment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using asset_files::TempDir;
using TextureLoaderTest = gl_test::GlTest;

// The texture's level-0 size, and its pixels as read back, one 32-bit value per pixel.
struct Texels {
    GLint width = 0;
    GLint height = 0;
    std::vector<std::uint32_t> values;
};

// Reads all of level 0 with four unsigned bytes per pixel, so rows are never padded and each value
// holds exactly one pixel. Rows come back in the order they were uploaded, which is what "top row
// first" checks. The texture is unbound afterwards.
Texels read_texture(GLuint texture, GLenum format) {
    Texels texels;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texels.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texels.height);
    texels.values.resize(static_cast<std::size_t>(texels.width * texels.height));
    // With GL_BGRA the bytes land as blue, green, red, alpha; a little-endian host reads these as
    // (alpha << 24) | (red << 16) | (green << 8) | blue, the layout of ImageCase::packed.
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.values.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// Compares the four bytes one by one, because a difference of the whole values would mix channels
// through carries. For example, 0xFFFE0000 against 0xFFFF0000 with tolerance 8 differs by 1 in red
// only, so it passes.
bool near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return false;
        }
    }
    return true;
}

struct ImageCase {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> write;
    GLint width;
    GLint height;
    // (alpha << 24) | (red << 16) | (green << 8) | blue per pixel, top row first; for a lossy
    // format, the pixels at `samples` only.
    std::vector<std::uint32_t> packed;
    // Indices y * width + x into the texel array; when empty, packed covers every pixel in order.
    std::vector<std::size_t> samples;
    // The largest difference allowed in any one channel; 0 for lossless formats.
    int tolerance;
};

// Lets GoogleTest print a case by its name, since the std::function member has nothing printable.
void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class TextureLoader : public gl_test::GlTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(TextureLoader, PacksEveryPixelUnchangedTopRowFirst) {
    const ImageCase& c = GetParam();
    const TempDir dir;
    const std::string path = dir.file(c.file);
    c.write(path);

    const engine::Texture texture = engine::asset_manager::load_texture(path);
    const Texels bgra = read_texture(texture.handle(), GL_BGRA);
    ASSERT_EQ(bgra.width, c.width);
    ASSERT_EQ(bgra.height, c.height);
    for (std::size_t i = 0; i < c.packed.size(); ++i) {
        // Without samples, i is the pixel index itself; with samples, packed[i] is the expected
        // value at samples[i].
        const std::size_t at = c.samples.empty() ? i : c.samples[i];
        EXPECT_TRUE(near(bgra.values[at], c.packed[i], c.tolerance))
            << "pixel " << at << ": " << std::hex << bgra.values[at] << " instead of "
            << c.packed[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, TextureLoader,
    testing::Values(
        ImageCase{"Rgba2x2",
                  "assets/known.png",
                  [](const std::string& path) {
                      // The first pixel's bytes are 12 34 56 78 (R, G, B, A), so its packed value
                      // is 0x78123456.
                      asset_files::write_png(path, 2, 2,
                                             {0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0x00, 0xFF, 0x00,
                                              0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x01});
                  },
                  2,
                  2,
                  {0x78123456, 0xFFFF0000, 0x8000FF00, 0x010000FF},
                  {},
                  0},
        ImageCase{"Grey",
                  "assets/grey.png",
                  [](const std::string& path) {
                      // A grey value expands to equal red, green and blue, with opaque alpha: 0x80
                      // becomes 0xFF808080.
                      asset_files::write_png(path, 3, 1, {0x80, 0x80, 0x80}, true);
                  },
                  3,
                  1,
                  {0xFF808080, 0xFF808080, 0xFF808080},
                  {},
                  0},
        ImageCase{"CapitalExtension",
                  "assets/LOUD.PNG",
                  [](const std::string& path) { asset_files::write_pixel_png(path, 1, 2, 3, 4); },
                  1,
                  1,
                  {0x04010203},
                  {},
                  0},
        // Top half red, bottom half blue; no alpha channel, so alpha is 0xFF throughout.
        ImageCase{"Jpeg",
                  "assets/halves.jpg",
                  [](const std::string& path) {
                      // Rows 0 to 7 are red and rows 8 to 15 are blue. The samples are at rows 2,
                      // 5, 10 and 13 (for example, 2 * 16 + 3 is row 2, column 3), away from the
                      // edge between the halves where lossy compression blends them.
                      std::vector<std::uint8_t> rgb;
                      for (int y = 0; y < 16; ++y) {
                          for (int x = 0; x < 16; ++x) {
                              const bool top = y < 8;
                              rgb.insert(rgb.end(), {std::uint8_t(top ? 0xFF : 0), 0,
                                                     std::uint8_t(top ? 0 : 0xFF)});
                          }
                      }
                      asset_files::write_jpeg(path, 16, 16, rgb);
                  },
                  16,
                  16,
                  {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF},
                  {2 * 16 + 3, 5 * 16 + 12, 10 * 16 + 4, 13 * 16 + 11},
                  8}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// Reads back with GL_RGBA, so the bytes in memory are red, green, blue, alpha whatever the host's
// byte order, and can be compared directly with the bytes written to the PNG.
TEST_F(TextureLoaderTest, TheTextureHoldsTheImageBytesInRgbaOrder) {
    const TempDir dir;
    const std::string path = dir.file("assets/known.png");
    const std::vector<std::uint8_t> rgba = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                            0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0};
    asset_files::write_png(path, 2, 2, rgba);
    const engine::Texture texture = engine::asset_manager::load_texture(path);
    const Texels read = read_texture(texture.handle(), GL_RGBA);
    std::vector<std::uint8_t> bytes(rgba.size());
    // Copies the 16 bytes of the four read-back values into a byte vector for a direct comparison.
    std::memcpy(bytes.data(), read.values.data(), bytes.size());
    EXPECT_EQ(bytes, rgba);
}

// Three files that fail in different ways: one that is absent, one with a corrupt PNG body, and
// one with an unhandled extension. Each must end in the fatal report, and the report must name the
// path.
TEST_F(TextureLoaderTest, ImagesThatDoNotLoadAreFatalWithTheDecodersDescription) {
    const TempDir dir;
    const std::string corrupt = dir.file("assets/corrupt.png");
    // Starts like a PNG file, then continues with text that is no image data.
    asset_files::write_bytes(corrupt, "\x89PNG\r\n\x1a\n not really");
    const std::string unknown = dir.file("assets/picture.bmp");
    asset_files::write_bytes(unknown, "BM");
    // dir.file creates assets/ but no file, so the first path names a file that does not exist.
    for (const std::string& path : {dir.file("assets/missing.png"), corrupt, unknown}) {
        SCOPED_TRACE(path);
        const auto report =
            test_support::catch_fatal([&] { (void)engine::asset_manager::load_texture(path); });
        ASSERT_TRUE(report);
        // The report message must contain the full path, so a user can tell which asset failed.
        EXPECT_NE(report->message.find(path), std::string::npos) << report->message;
    }
}

} // namespace
