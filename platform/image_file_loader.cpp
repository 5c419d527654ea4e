#include "platform/image_file_loader.hpp"

#include "platform/fatal.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::array<std::uint8_t, 4> Image::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width || y >= height) {
        fatal("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
              std::to_string(width) + "x" + std::to_string(height) + " image");
    }
    const auto at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

namespace {

enum class Format { Png, Jpeg };

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& cause) {
    throw ImageError("cannot load image \"" + path.string() + "\": " + cause);
}

Format format_of(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    for (auto& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == ".png") {
        return Format::Png;
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return Format::Jpeg;
    }
    fail(path, "no decoder for the extension \"" + path.extension().string() + "\"");
}

// Closes a file descriptor on every path out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd_); }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::vector<unsigned char> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(path, std::strerror(errno));
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        fail(path, std::strerror(errno));
    }
    std::vector<unsigned char> bytes;
    if (S_ISREG(info.st_mode)) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    unsigned char chunk[65536];
    for (;;) {
        const auto count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, std::strerror(errno));
        }
        if (count == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void check_pixel_count(const std::filesystem::path& path, std::uint64_t width,
                       std::uint64_t height) {
    if (width * height > max_image_pixels) {
        fail(path, "the image is too large (" + size_text(width, height) + " pixels)");
    }
}

// A header may claim any size; a file whose data could not fill it is refused before any room is
// made for the pixels.
void check_data_can_fill(const std::filesystem::path& path, std::uint64_t width,
                         std::uint64_t height, bool can_fill) {
    if (!can_fill) {
        fail(path, "too little image data for " + size_text(width, height) + " pixels");
    }
}

PixelBytes pixel_buffer(std::uint64_t width, std::uint64_t height) {
    return PixelBytes(static_cast<std::size_t>(width * height * 4));
}

std::uint32_t big_endian_32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           std::uint32_t{at[3]};
}

// Deflate spends at least one bit on a length code and one on a distance code for a match of at
// most 258 bytes, so no stream inflates to more than 258 * 8 / 2 = 1032 times its size.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// Keeps, in place and in file order, the signature and the chunks that the stored pixels need:
// every critical chunk (an unknown one must still be refused) and tRNS. Text, colour profiles,
// gamma and the like change nothing that is returned, and inflating compressed text or profiles
// would cost time and memory without bound. Chunks are walked by their lengths; one cut short is
// kept, or counted, with what is there; checksums and order are the decoder's job. Returns the
// bytes of compressed image data (IDAT) present.
std::uint64_t keep_pixel_chunks(std::vector<unsigned char>& bytes) {
    std::uint64_t image_data_bytes = 0;
    std::size_t at = std::min<std::size_t>(8, bytes.size());
    std::size_t kept = at;
    while (at < bytes.size()) {
        const std::size_t present = bytes.size() - at;
        std::size_t end = bytes.size();
        bool keep = true;
        bool last = true;
        if (present >= 8) {
            const std::uint64_t length = big_endian_32(&bytes[at]);
            const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
            if (length + 12 <= present) {
                end = at + 12 + static_cast<std::size_t>(length);
                last = type == "IEND";
            }
            if (type == "IDAT") {
                image_data_bytes += std::min<std::uint64_t>(length, present - 8);
            }
            keep = (type[0] & 0x20) == 0 || type == "tRNS";
        }
        if (keep) {
            std::memmove(&bytes[kept], &bytes[at], end - at);
            kept += end - at;
        }
        if (last) {
            break;
        }
        at = end;
    }
    bytes.resize(kept);
    return image_data_bytes;
}

// Whether the PNG's image data, inflated as far as deflate allows, could hold the pixels of the
// header's size: without filter bytes, width * height * bits per pixel / 8 bytes at least,
// interlaced or not.
bool png_data_can_fill(std::uint64_t image_data_bytes, std::uint64_t width, std::uint64_t height,
                       unsigned bits_per_pixel) {
    const std::uint64_t least_bytes = (width * height * bits_per_pixel + 7) / 8;
    return least_bytes / MAX_DEFLATE_RATIO <= image_data_bytes;
}

unsigned png_bits_per_pixel(const spng_ihdr& header) {
    const unsigned depth = header.bit_depth;
    switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return depth * 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return depth * 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        return depth * 4;
    default: // grey, palette
        return depth;
    }
}

// Frees the decoder's state however decoding ends.
struct SpngFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The samples as stored: no gamma or colour conversion, 16-bit samples cut to their high byte,
// low bit depths scaled to 8 bits, palettes looked up, and tRNS turned into alpha.
Image decode_png(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
    const std::unique_ptr<spng_ctx, SpngFree> png(spng_ctx_new(0));
    if (!png) {
        fail(path, "cannot create a PNG decoder");
    }
    const auto check = [&](int error) {
        if (error != 0) {
            fail(path, spng_strerror(error));
        }
    };
    // A damaged ancillary chunk is dropped, as it carries nothing that the pixels need.
    check(spng_set_crc_action(png.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    const std::uint64_t image_data_bytes = keep_pixel_chunks(bytes);
    check(spng_set_png_buffer(png.get(), bytes.data(), bytes.size()));
    spng_ihdr header{};
    check(spng_get_ihdr(png.get(), &header));
    check_pixel_count(path, header.width, header.height);
    check_data_can_fill(path, header.width, header.height,
                        png_data_can_fill(image_data_bytes, header.width, header.height,
                                          png_bits_per_pixel(header)));
    std::size_t size = 0;
    check(spng_decoded_image_size(png.get(), SPNG_FMT_RGBA8, &size));
    Image image{header.width, header.height, pixel_buffer(header.width, header.height)};
    if (size != image.rgba.size()) {
        fail(path, "the decoder asks for " + std::to_string(size) + " bytes, not " +
                       std::to_string(image.rgba.size()));
    }
    check(spng_decode_image(png.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    return image;
}

// Destroys the TurboJPEG instance however decoding ends.
class JpegDecompressor {
  public:
    JpegDecompressor() : handle_(tjInitDecompress()) {}
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    ~JpegDecompressor() {
        if (handle_ != nullptr) {
            tjDestroy(handle_);
        }
    }
    tjhandle get() const { return handle_; }

  private:
    tjhandle handle_;
};

// What the marker segments of a JPEG say of its coding, for the checks made before decoding.
struct JpegLayout {
    bool arithmetic = false;
    // 8x8 blocks of all components together, as the frame header's sampling factors make them.
    std::uint64_t blocks = 0;
    // Bytes inside the scans (entropy-coded data), stuffing and restart markers included.
    std::uint64_t scan_bytes = 0;
};

std::uint64_t divide_up(std::uint64_t value, std::uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Counts the blocks of a frame header (SOFn) segment's payload.
std::uint64_t jpeg_blocks(const unsigned char* frame, std::size_t size) {
    if (size < 6) {
        return 0;
    }
    const std::uint64_t height = std::uint64_t{frame[1]} << 8 | frame[2];
    const std::uint64_t width = std::uint64_t{frame[3]} << 8 | frame[4];
    const std::size_t count = std::min<std::size_t>(frame[5], (size - 6) / 3);
    const auto sampling = [&](std::size_t i, int shift) {
        return std::max<std::uint64_t>(1, (frame[6 + 3 * i + 1] >> shift) & 0x0F);
    };
    std::uint64_t largest_h = 1;
    std::uint64_t largest_v = 1;
    for (std::size_t i = 0; i < count; ++i) {
        largest_h = std::max(largest_h, sampling(i, 4));
        largest_v = std::max(largest_v, sampling(i, 0));
    }
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto columns = divide_up(width * sampling(i, 4), largest_h);
        const auto rows = divide_up(height * sampling(i, 0), largest_v);
        blocks += divide_up(columns, 8) * divide_up(rows, 8);
    }
    return blocks;
}

// Walks the markers by their segment lengths. Bytes that are not where a marker belongs are
// skipped, as the decoder skips them.
JpegLayout jpeg_layout(const std::vector<unsigned char>& bytes) {
    JpegLayout layout;
    std::size_t at = 0;
    const std::size_t size = bytes.size();
    while (at + 1 < size) {
        if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        const unsigned marker = bytes[at + 1];
        at += 2;
        const bool standalone =
            marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
        if (marker == 0xD9) {
            break;
        }
        if (standalone || at + 2 > size) {
            continue;
        }
        const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
        const std::size_t payload = std::min(length < 2 ? 0 : length - 2, size - (at + 2));
        const unsigned char* segment = &bytes[at + 2];
        // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            layout.arithmetic = layout.arithmetic || marker >= 0xC9;
            layout.blocks = jpeg_blocks(segment, payload);
        }
        at += 2 + payload;
        if (marker != 0xDA) {
            continue;
        }
        // The scan runs to the first marker other than a restart; FF 00 is a stuffed data byte.
        const std::size_t scan_start = at;
        while (at + 1 < size && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 &&
                                  !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) {
            ++at;
        }
        if (at + 1 >= size) {
            at = size;
        }
        layout.scan_bytes += at - scan_start;
    }
    return layout;
}

Image decode_jpeg(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    JpegDecompressor jpeg;
    if (jpeg.get() == nullptr) {
        fail(path, tjGetErrorStr2(nullptr));
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(jpeg.get(), bytes.data(), size, &width, &height, &subsampling,
                            &colorspace) != 0) {
        fail(path, tjGetErrorStr2(jpeg.get()));
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    check_pixel_count(path, w, h);
    const JpegLayout layout = jpeg_layout(bytes);
    if (layout.arithmetic) {
        // The adaptive coder can spend far less than a bit on a block, so no amount of data
        // bounds the size it claims.
        fail(path, "arithmetic-coded JPEG is not supported");
    }
    // Huffman codes are at least one bit long, and every block of every component codes its
    // DC value (in a progressive file, in the first DC scan), so a block takes a bit at least.
    check_data_can_fill(path, w, h, layout.blocks <= layout.scan_bytes * 8);
    Image image{w, h, pixel_buffer(w, h)};
    // Warnings count as failures too, and stop the decoding at once: the usual one is a
    // truncated file, whose missing rows would otherwise show as grey.
    if (!image.rgba.empty() &&
        tjDecompress2(jpeg.get(), bytes.data(), size, image.rgba.data(), width, 0, height,
                      TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
        fail(path, tjGetErrorStr2(jpeg.get()));
    }
    return image;
}

} // namespace

Image load_image(const std::filesystem::path& path) {
    const auto format = format_of(path);
    auto bytes = read_whole_file(path);
    switch (format) {
    case Format::Png:
        return decode_png(path, bytes);
    case Format::Jpeg:
        return decode_jpeg(path, bytes);
    }
    fail(path, "unknown format");
}

} // namespace platform
