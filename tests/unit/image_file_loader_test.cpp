#include "platform/image_file_loader.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::Image;
using platform::ImageError;
using platform::load_image;
using Bytes = std::vector<unsigned char>;
using Rgba = std::array<std::uint8_t, 4>;

class ImageFileLoader : public testing::Test {
  protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("image_loader_" + std::to_string(::getpid()) + "_" + test->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name, const Bytes& bytes) const {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// A PNG written by libpng's simplified API from pixels in the given format.
Bytes png_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                const Bytes& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes bytes(size);
    EXPECT_TRUE(
        png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        << image.message;
    bytes.resize(size);
    return bytes;
}

// A JPEG of the given pixels, compressed by TurboJPEG with little loss.
Bytes jpeg_bytes(int width, int height, int pixel_format, int subsampling, const Bytes& pixels,
                 int flags = 0) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, pixel_format, &out, &size,
                          subsampling, 95, flags),
              0)
        << tjGetErrorStr2(handle);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// Hand-made PNG files, for headers that no encoder would write.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const auto start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

struct Chunk {
    const char* type;
    Bytes data;
};

// A PNG with the given header fields whose image data is `raw` (filter bytes included), stored
// uncompressed in one zlib block, after the given chunks.
Bytes handmade_png(std::uint32_t width, std::uint32_t height, unsigned char bit_depth,
                   unsigned char colour_type, const Bytes& raw,
                   const std::vector<Chunk>& chunks = {}, unsigned char interlace = 0) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {bit_depth, colour_type, 0, 0, interlace});
    put_chunk(out, "IHDR", header);
    for (const Chunk& chunk : chunks) {
        put_chunk(out, chunk.type, chunk.data);
    }

    Bytes zlib = {0x78, 0x01, 0x01};
    const auto length = static_cast<std::uint16_t>(raw.size());
    zlib.insert(zlib.end(),
                {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                 static_cast<unsigned char>(~length), static_cast<unsigned char>(~length >> 8)});
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (auto byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(zlib, (b << 16) | a);
    put_chunk(out, "IDAT", zlib);
    put_chunk(out, "IEND", {});
    return out;
}

void expect_near(const Rgba& actual, const Rgba& expected, int tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
}

TEST_F(ImageFileLoader, PngPixelsComeTopRowFirstWithTheirOwnAlpha) {
    const Bytes pixels = {0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0x00, 0xFF,  // top row
                          0x00, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00}; // bottom row
    const auto image = load_image(file("two.png", png_bytes(2, 2, PNG_FORMAT_RGBA, pixels)));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(Bytes(image.rgba.begin(), image.rgba.end()), pixels);
    EXPECT_EQ(image.pixel(0, 0), (Rgba{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(image.pixel(1, 0), (Rgba{0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(image.pixel(0, 1), (Rgba{0x00, 0xFF, 0x00, 0x80}));
    EXPECT_EQ(image.pixel(1, 1), (Rgba{0x00, 0x00, 0xFF, 0x00}));
    EXPECT_FATAL(static_cast<void>(image.pixel(2, 0)), "outside");
    EXPECT_FATAL(static_cast<void>(image.pixel(0, 2)), "outside");
}

// One pixel of every PNG colour layout, each widened to RGBA.
TEST_F(ImageFileLoader, PngLayoutsWidenToRgba) {
    struct Case {
        const char* name;
        Bytes png;
        Rgba expected;
    };
    const Case cases[] = {
        {"grey", png_bytes(1, 1, PNG_FORMAT_GRAY, {0x80}), {0x80, 0x80, 0x80, 0xFF}},
        {"grey with alpha", png_bytes(1, 1, PNG_FORMAT_GA, {0x40, 0x20}), {0x40, 0x40, 0x40, 0x20}},
        {"rgb", png_bytes(1, 1, PNG_FORMAT_RGB, {0x10, 0x20, 0x30}), {0x10, 0x20, 0x30, 0xFF}},
        {"bgra",
         png_bytes(1, 1, PNG_FORMAT_BGRA, {0x30, 0x20, 0x10, 0x40}),
         {0x10, 0x20, 0x30, 0x40}},
        // 16-bit data without gamma information is sRGB like any other, not linear light.
        {"16-bit grey", handmade_png(1, 1, 16, 0, {0, 0x80, 0x80}), {0x80, 0x80, 0x80, 0xFF}},
        {"16-bit rgba",
         handmade_png(1, 1, 16, 6, {0, 0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0xFF, 0xFF}),
         {0x10, 0x20, 0x30, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = load_image(file("layout.png", c.png));
        ASSERT_EQ(image.rgba.size(), 4u);
        EXPECT_EQ(image.pixel(0, 0), c.expected);
    }
}

Bytes u32_bytes(std::uint32_t value) {
    Bytes out;
    put_u32(out, value);
    return out;
}

// Whatever the file says of gamma or colour, the samples come as stored: 16-bit ones by their
// high byte, low bit depths scaled to 8 bits, palettes looked up, tRNS turned into alpha.
TEST_F(ImageFileLoader, PngSamplesArriveAsStored) {
    const Chunk linear_gamma{"gAMA", u32_bytes(100000)};
    const Chunk srgb{"sRGB", {0}};
    const Chunk chromaticities{"cHRM", [] {
                                   Bytes white_and_primaries;
                                   for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u,
                                                           60000u, 15000u, 6000u}) {
                                       put_u32(white_and_primaries, v);
                                   }
                                   return white_and_primaries;
                               }()};
    const Chunk palette{"PLTE",
                        {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};
    struct Case {
        const char* name;
        Bytes png;
        std::vector<Rgba> pixels; // the top row, left to right
    };
    const Case cases[] = {
        {"gamma 1.0",
         handmade_png(1, 1, 8, 2, {0, 128, 64, 200}, {linear_gamma}),
         {{128, 64, 200, 255}}},
        {"gamma 1.0 with alpha",
         handmade_png(1, 1, 8, 6, {0, 128, 64, 200, 77}, {linear_gamma, chromaticities}),
         {{128, 64, 200, 77}}},
        {"gamma 1/2.2",
         handmade_png(1, 1, 8, 0, {0, 0x40}, {{"gAMA", u32_bytes(45455)}}),
         {{0x40, 0x40, 0x40, 255}}},
        {"sRGB", handmade_png(1, 1, 8, 2, {0, 1, 2, 3}, {srgb}), {{1, 2, 3, 255}}},
        {"16-bit by the high byte, not rounded",
         handmade_png(2, 1, 16, 2,
                      {0, 0x80, 0xFF, 0x40, 0xFF, 0xC8, 0x01, 0, 0, 0, 0xFF, 0xFF, 0x80},
                      {linear_gamma}),
         {{0x80, 0x40, 0xC8, 255}, {0x00, 0x00, 0xFF, 255}}},
        {"16-bit grey with alpha",
         handmade_png(1, 1, 16, 4, {0, 0x12, 0xFF, 0x34, 0xFF}),
         {{0x12, 0x12, 0x12, 0x34}}},
        {"16-bit rgba",
         handmade_png(1, 1, 16, 6, {0, 1, 0xFF, 2, 0xFF, 3, 0xFF, 4, 0xFF}),
         {{1, 2, 3, 4}}},
        {"1-bit grey",
         handmade_png(3, 1, 1, 0, {0, 0b10100000}),
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"2-bit grey",
         handmade_png(4, 1, 2, 0, {0, 0b00011011}),
         {{0, 0, 0, 255}, {0x55, 0x55, 0x55, 255}, {0xAA, 0xAA, 0xAA, 255}, {255, 255, 255, 255}}},
        {"4-bit grey",
         handmade_png(2, 1, 4, 0, {0, 0x7A}),
         {{0x77, 0x77, 0x77, 255}, {0xAA, 0xAA, 0xAA, 255}}},
        {"grey with a transparent level",
         handmade_png(2, 1, 8, 0, {0, 0x80, 0x81}, {{"tRNS", {0, 0x80}}}),
         {{0x80, 0x80, 0x80, 0}, {0x81, 0x81, 0x81, 255}}},
        {"16-bit grey keyed on all 16 bits",
         handmade_png(2, 1, 16, 0, {0, 0x12, 0x34, 0x12, 0x35}, {{"tRNS", {0x12, 0x34}}}),
         {{0x12, 0x12, 0x12, 0}, {0x12, 0x12, 0x12, 255}}},
        {"rgb with a transparent colour",
         handmade_png(2, 1, 8, 2, {0, 1, 2, 3, 1, 2, 4}, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         {{1, 2, 3, 0}, {1, 2, 4, 255}}},
        {"8-bit palette with alpha for its first entries",
         handmade_png(4, 1, 8, 3, {0, 0, 1, 2, 3}, {palette, {"tRNS", {0x40, 0x00}}}),
         {{0x11, 0x22, 0x33, 0x40},
          {0x44, 0x55, 0x66, 0x00},
          {0x77, 0x88, 0x99, 255},
          {0xAA, 0xBB, 0xCC, 255}}},
        {"2-bit palette",
         handmade_png(2, 1, 2, 3, {0, 0b11010000}, {palette}),
         {{0xAA, 0xBB, 0xCC, 255}, {0x44, 0x55, 0x66, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = load_image(file("stored.png", c.png));
        ASSERT_EQ(image.width, c.pixels.size());
        for (std::uint32_t x = 0; x < image.width; ++x) {
            EXPECT_EQ(image.pixel(x, 0), c.pixels[x]) << "column " << x;
        }
    }
}

TEST_F(ImageFileLoader, InterlacedPngComesOutInRasterOrder) {
    // A 3x3 grey image whose pixel (x, y) is 10 * (3y + x), in the seven passes' order: (0,0);
    // (2,0); (0,2) (2,2); (1,0); (1,2); then the whole middle row.
    const Bytes passes = {0, 0, 0, 20, 0, 60, 80, 0, 10, 0, 70, 0, 30, 40, 50};
    const auto image = load_image(file("interlaced.png", handmade_png(3, 3, 8, 0, passes, {}, 1)));
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            const auto level = static_cast<std::uint8_t>(10 * (3 * y + x));
            EXPECT_EQ(image.pixel(x, y), (Rgba{level, level, level, 255})) << x << ", " << y;
        }
    }
}

TEST_F(ImageFileLoader, JpegColoursSurviveWithOpaqueAlpha) {
    // Four flat 8x8 quadrants, so compression barely touches the colours.
    const Rgba quadrant[2][2] = {{{200, 30, 40, 0}, {20, 180, 60, 0}},
                                 {{30, 40, 220, 0}, {128, 128, 128, 0}}};
    Bytes rgb;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const auto& colour = quadrant[y / 8][x / 8];
            rgb.insert(rgb.end(), colour.begin(), colour.begin() + 3);
        }
    }
    const auto image =
        load_image(file("quadrants.jpg", jpeg_bytes(16, 16, TJPF_RGB, TJSAMP_444, rgb)));
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 16u);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            auto expected = quadrant[y / 8][x / 8];
            expected[3] = 0xFF;
            const auto actual = image.pixel(x, y);
            ASSERT_EQ(actual[3], 0xFF);
            expect_near(actual, expected, 6);
        }
    }
}

TEST_F(ImageFileLoader, GreyJpegGivesEqualChannels) {
    const auto image =
        load_image(file("grey.jpg", jpeg_bytes(8, 8, TJPF_GRAY, TJSAMP_GRAY, Bytes(64, 0x80))));
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto pixel = image.pixel(x, y);
            EXPECT_EQ(pixel[0], pixel[1]);
            EXPECT_EQ(pixel[1], pixel[2]);
            EXPECT_NEAR(pixel[0], 0x80, 2);
            EXPECT_EQ(pixel[3], 0xFF);
        }
    }
}

TEST_F(ImageFileLoader, ExtensionChoosesTheDecoderWhateverItsCase) {
    const auto png = png_bytes(1, 1, PNG_FORMAT_RGB, {1, 2, 3});
    const auto jpeg = jpeg_bytes(8, 8, TJPF_GRAY, TJSAMP_GRAY, Bytes(64, 0x80));
    for (const auto& [name, bytes] :
         {std::pair{"upper.PNG", png}, std::pair{"mixed.Png", png}, std::pair{"upper.JPG", jpeg},
          std::pair{"lower.jpeg", jpeg}, std::pair{"mixed.JpEg", jpeg}}) {
        SCOPED_TRACE(name);
        Image image;
        ASSERT_NO_THROW(image = load_image(file(name, bytes)));
        EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
    }
}

// The error names the file and the cause.
void expect_image_error(const fs::path& path, const std::string& cause) {
    try {
        load_image(path);
        ADD_FAILURE() << "loaded " << path;
    } catch (const ImageError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
    }
}

// Chunks that say nothing of the stored samples are passed over, whatever their state.
TEST_F(ImageFileLoader, PngChunksBesideThePixelsAreIgnored) {
    const Bytes pixel = {0, 10, 20, 30};
    Bytes bad_checksum = handmade_png(1, 1, 8, 2, pixel, {{"tEXt", {'a', 0, 'b'}}});
    bad_checksum[8 + 25 + 8 + 3] ^= 0xFF; // the tEXt chunk's data
    const std::pair<const char*, Bytes> cases[] = {
        {"compressed text that does not inflate",
         handmade_png(1, 1, 8, 2, pixel, {{"zTXt", {'k', 0, 0, 0x78, 0x01, 0xFF, 0xFF}}})},
        {"colour profile that does not inflate",
         handmade_png(1, 1, 8, 2, pixel, {{"iCCP", {'p', 0, 0, 1, 2, 3}}})},
        {"gamma of zero", handmade_png(1, 1, 8, 2, pixel, {{"gAMA", u32_bytes(0)}})},
        {"unknown ancillary chunk", handmade_png(1, 1, 8, 2, pixel, {{"quIx", {1, 2, 3}}})},
        {"text with a wrong checksum", bad_checksum},
    };
    for (const auto& [name, png] : cases) {
        SCOPED_TRACE(name);
        Image image;
        ASSERT_NO_THROW(image = load_image(file("extra.png", png)));
        EXPECT_EQ(image.pixel(0, 0), (Rgba{10, 20, 30, 255}));
    }
    // A critical chunk cannot be passed over without changing what the pixels mean.
    expect_image_error(file("critical.png", handmade_png(1, 1, 8, 2, pixel, {{"QUIX", {1}}})), "");
}

TEST_F(ImageFileLoader, FilesThatCannotBeReadFail) {
    const auto png = png_bytes(1, 1, PNG_FORMAT_RGB, {1, 2, 3});
    struct Case {
        fs::path path;
        const char* cause;
    };
    const Case cases[] = {
        {dir_ / "missing.png", "No such file or directory"},
        {dir_, "no decoder"}, // a directory, and no extension either
        {file("picture.bmp", png), "no decoder for the extension \".bmp\""},
        {file("picture.png.bak", png), "no decoder"},
        {file("noextension", png), "no decoder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expect_image_error(c.path, c.cause);
    }
    fs::create_directory(dir_ / "folder.png");
    expect_image_error(dir_ / "folder.png", "Is a directory");
}

TEST_F(ImageFileLoader, DataThatDoesNotDecodeFails) {
    const auto png = png_bytes(4, 4, PNG_FORMAT_RGB, Bytes(48, 0x55));
    const auto jpeg = jpeg_bytes(16, 16, TJPF_GRAY, TJSAMP_GRAY, Bytes(256, 0x80));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty.png", {}},
        {"empty.jpg", {}},
        {"text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"text.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"truncated.png", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) - 20)},
        {"truncated.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) / 2)},
        {"png_named.jpg", png},
        {"jpeg_named.png", jpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_image_error(file(c.name, c.bytes), "");
    }
}

// The JPEG with its frame header (the first SOFn marker of the given type) claiming another size.
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height,
                     unsigned char frame_marker = 0xC0) {
    const Bytes sof = {0xFF, frame_marker};
    const auto at = std::search(jpeg.begin(), jpeg.end(), sof.begin(), sof.end());
    EXPECT_NE(at, jpeg.end());
    if (at != jpeg.end()) {
        // Height and width follow the segment's length and the sample precision.
        at[5] = static_cast<unsigned char>(height >> 8);
        at[6] = static_cast<unsigned char>(height);
        at[7] = static_cast<unsigned char>(width >> 8);
        at[8] = static_cast<unsigned char>(width);
    }
    return jpeg;
}

// A header may claim any size; the decoder must refuse it before allocating for it.
TEST_F(ImageFileLoader, HugeDimensionsInAHeaderAreRefused) {
    const auto jpeg = jpeg_bytes(16, 16, TJPF_GRAY, TJSAMP_GRAY, Bytes(256, 0x80));
    expect_image_error(file("huge.jpg", with_jpeg_size(jpeg, 60000, 60000)), "too large");
    expect_image_error(file("huge.png", handmade_png(900000, 900000, 8, 0, {0, 0})), "too large");
}

// Sizes within the pixel limit that the files' data could never fill: deflate inflates at most
// 1032-fold, and every 8x8 block of a Huffman-coded JPEG takes at least one bit.
std::vector<std::pair<std::string, Bytes>> claims_the_data_cannot_fill() {
    const auto grey = jpeg_bytes(16, 16, TJPF_GRAY, TJSAMP_GRAY, Bytes(256, 0x80));
    const auto colour = jpeg_bytes(16, 16, TJPF_RGB, TJSAMP_420, Bytes(768, 0x80));
    auto cut_idat = handmade_png(16384, 16384, 8, 0, Bytes(1000, 0));
    cut_idat.resize(cut_idat.size() - 12 - 4 - 500); // IEND, the IDAT's checksum, half its data
    return {
        // 57 bytes: a header and an empty IDAT claiming exactly the largest image allowed.
        {"no_data.png", handmade_png(16384, 16384, 8, 0, {})},
        {"a_row_of_data.png", handmade_png(16384, 16384, 8, 0, Bytes(16385, 0))},
        {"rgba_16_bit.png", handmade_png(16384, 16384, 16, 6, Bytes(60000, 0))},
        {"idat_cut_short.png", cut_idat},
        {"grey.jpg", with_jpeg_size(grey, 16384, 16384)},
        {"colour_420.jpg", with_jpeg_size(colour, 16384, 16384)},
        {"progressive.jpg", with_jpeg_size(jpeg_bytes(16, 16, TJPF_GRAY, TJSAMP_GRAY,
                                                      Bytes(256, 0x80), TJFLAG_PROGRESSIVE),
                                           16384, 16384, 0xC2)},
    };
}

TEST_F(ImageFileLoader, SizesTheDataCannotFillAreRefused) {
    for (const auto& [name, bytes] : claims_the_data_cannot_fill()) {
        SCOPED_TRACE(name);
        expect_image_error(file(name, bytes), "too little image data for ");
    }
}

// A black grey PNG, unfiltered and at zlib's best compression: all zeros, which deflate packs
// within a few percent of its largest ratio.
Bytes black_png_at_best_compression(std::uint32_t side) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp writer, png_bytep data, std::size_t size) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(writer));
            bytes->insert(bytes->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    const Bytes row(side, 0);
    for (std::uint32_t y = 0; y < side; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The same checks must not refuse the most compressible real images, whose data sits nearest
// each bound: a black PNG inflates over 1000-fold, and a flat progressive JPEG with optimised
// tables spends about two bits a block.
TEST_F(ImageFileLoader, FlatImagesAtTheSmallestRealSizesStillLoad) {
    const int side = 2048;
    const Bytes flat_grey(std::size_t{side} * side, 0x5A);
    const Bytes flat_rgb(std::size_t{side} * side * 3, 0x5A);
    const std::pair<std::string, Bytes> cases[] = {
        {"black.png", black_png_at_best_compression(side)},
        {"flat_grey.jpg", jpeg_bytes(side, side, TJPF_GRAY, TJSAMP_GRAY, flat_grey)},
        {"flat_420.jpg", jpeg_bytes(side, side, TJPF_RGB, TJSAMP_420, flat_rgb)},
        {"flat_progressive.jpg",
         jpeg_bytes(side, side, TJPF_RGB, TJSAMP_444, flat_rgb, TJFLAG_PROGRESSIVE)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name + " of " + std::to_string(bytes.size()) + " bytes");
        Image image;
        ASSERT_NO_THROW(image = load_image(file(name, bytes)));
        EXPECT_EQ(image.width, static_cast<std::uint32_t>(side));
        const auto expected = name == "black.png" ? 0 : 0x5A;
        EXPECT_NEAR(image.pixel(side - 1, side - 1)[0], expected, 1);
    }
}

TEST_F(ImageFileLoader, ArithmeticCodedJpegIsRefused) {
    // The frame marker alone announces the coding; the refusal comes before the data is read.
    const auto jpeg = jpeg_bytes(16, 16, TJPF_GRAY, TJSAMP_GRAY, Bytes(256, 0x80));
    auto arithmetic = jpeg;
    const Bytes sof = {0xFF, 0xC0};
    const auto at = std::search(arithmetic.begin(), arithmetic.end(), sof.begin(), sof.end());
    ASSERT_NE(at, arithmetic.end());
    at[1] = 0xC9;
    expect_image_error(file("arithmetic.jpg", arithmetic),
                       "arithmetic-coded JPEG is not supported");
}

// Lets the process grow by `bytes` of address space from now on.
void limit_address_space_growth(std::uint64_t bytes) {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const auto limit =
        static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::getpagesize()) + bytes);
    const rlimit both{limit, limit};
    ::setrlimit(RLIMIT_AS, &both);
}

// Each claim is a gigabyte or so of pixels; a loader that made room for them before finding the
// data missing would run out of the little address space allowed here instead of refusing.
TEST_F(ImageFileLoader, SizesTheDataCannotFillAreRefusedBeforeRoomIsMadeForThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    for (const auto& [name, bytes] : claims_the_data_cannot_fill()) {
        const auto path = file(name, bytes);
        EXPECT_EXIT(
            {
                limit_address_space_growth(std::uint64_t{256} << 20);
                try {
                    load_image(path);
                } catch (const ImageError&) {
                    std::_Exit(0);
                } catch (...) {
                    std::_Exit(1);
                }
                std::_Exit(2);
            },
            testing::ExitedWithCode(0), "")
            << name;
    }
}

// Writes bits as deflate does: first bit lowest.
class BitWriter {
  public:
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() = static_cast<unsigned char>(bytes_.back() | ((value >> i) & 1) << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // Huffman codes go highest bit first.
    void put_code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            put(code >> i, 1);
        }
    }
    Bytes take() { return std::move(bytes_); }

  private:
    Bytes bytes_;
    int used_ = 0;
};

// A zlib stream of 1 + 258 * matches copies of 'x' in one fixed-Huffman block: the literal, then
// matches of 258 bytes at distance 1, 13 bits each.
Bytes zlib_of_repeated_x(std::size_t matches) {
    BitWriter bits;
    bits.put(1, 1);               // the last block
    bits.put(1, 2);               // fixed codes
    bits.put_code(0x30 + 'x', 8); // a literal below 144
    for (std::size_t i = 0; i < matches; ++i) {
        bits.put_code(0xC0 + (285 - 280), 8); // length 258
        bits.put_code(0, 5);                  // distance 1
    }
    bits.put_code(0, 7); // end of block
    Bytes out = {0x78, 0x01};
    const Bytes block = bits.take();
    out.insert(out.end(), block.begin(), block.end());
    std::uint64_t a = 1;
    std::uint64_t b = 0;
    const std::uint64_t count = 1 + 258 * std::uint64_t{matches};
    for (std::uint64_t i = 0; i < count; ++i) {
        a = (a + 'x') % 65521;
        b = (b + a) % 65521;
    }
    put_u32(out, static_cast<std::uint32_t>(b << 16 | a));
    return out;
}

// A 1x1 image whose compressed text and colour profile would each inflate to 40 MiB: the loader
// must not inflate what it does not need, so it fits in 16 MiB more address space.
TEST_F(ImageFileLoader, CompressedChunksBesideThePixelsAreNeverInflated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    const Bytes stream = zlib_of_repeated_x((40 << 20) / 258);
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    text.insert(text.end(), stream.begin(), stream.end());
    Bytes profile = {'p', 0, 0};
    profile.insert(profile.end(), stream.begin(), stream.end());
    const auto path = file(
        "metadata.png", handmade_png(1, 1, 8, 0, {0, 0x33}, {{"zTXt", text}, {"iCCP", profile}}));
    EXPECT_EXIT(
        {
            limit_address_space_growth(std::uint64_t{16} << 20);
            try {
                std::_Exit(load_image(path).pixel(0, 0)[0] == 0x33 ? 0 : 2);
            } catch (...) {
                std::_Exit(1);
            }
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
