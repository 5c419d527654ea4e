#include "platform/image_file_loader.hpp"

#include "platform/fatal.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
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

// The buffer for the decoded pixels, after checking that the header asks for a sane amount.
std::vector<std::uint8_t> pixel_buffer(const std::filesystem::path& path, std::uint64_t width,
                                       std::uint64_t height) {
    if (width * height > max_image_pixels) {
        fail(path, "the image is too large (" + std::to_string(width) + "x" +
                       std::to_string(height) + " pixels)");
    }
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4));
}

// Frees the simplified-API state however decoding ends.
class PngImage {
  public:
    PngImage() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    ~PngImage() { png_image_free(&image_); }
    png_image* operator->() { return &image_; }
    png_image* get() { return &image_; }

  private:
    png_image image_;
};

Image decode_png(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    PngImage png;
    if (!png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size())) {
        fail(path, png->message);
    }
    png->format = PNG_FORMAT_RGBA;
    // Without this, 16-bit data lacking gamma information is taken as linear and brightened.
    png->flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    Image image{png->width, png->height, pixel_buffer(path, png->width, png->height)};
    if (!image.rgba.empty() &&
        !png_image_finish_read(png.get(), nullptr, image.rgba.data(), 0, nullptr)) {
        fail(path, png->message);
    }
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
    Image image{
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        pixel_buffer(path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))};
    // Warnings count as failures too: the usual one is a truncated file, whose missing rows
    // would otherwise show as grey.
    if (!image.rgba.empty() && tjDecompress2(jpeg.get(), bytes.data(), size, image.rgba.data(),
                                             width, 0, height, TJPF_RGBA, 0) != 0) {
        fail(path, tjGetErrorStr2(jpeg.get()));
    }
    return image;
}

} // namespace

Image load_image(const std::filesystem::path& path) {
    const auto format = format_of(path);
    const auto bytes = read_whole_file(path);
    switch (format) {
    case Format::Png:
        return decode_png(path, bytes);
    case Format::Jpeg:
        return decode_jpeg(path, bytes);
    }
    fail(path, "unknown format");
}

} // namespace platform
