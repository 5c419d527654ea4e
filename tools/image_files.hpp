/*
 * Turns a premultiplied float RGBA picture into 8-bit bytes and hands them to libpng or TurboJPEG,
 * stopping through platform::fatal if encoding or writing fails.
 */
#pragma once
// Writes generated pictures as 8-bit PNG (libpng's simplified API) or JPEG (TurboJPEG).

#include "raster.hpp"

#include "platform/fatal.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace image_files {

inline std::uint8_t to_byte(double v) {
    // Clamps before scaling and rounds to nearest, so 0.5 becomes 127.5 and then 128, and anything
    // outside [0, 1] saturates.
    return static_cast<std::uint8_t>(std::lround(raster::clamp01(v) * 255.0));
}

// Un-premultiplies the picture and writes straight RGBA.
inline void write_png(const std::string& path, const raster::Picture& picture) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const float* p = &picture.rgba[i];
        const double alpha = raster::clamp01(p[3]);
        // A pixel with alpha of at most 1e-6 is written black and transparent rather than divided
        // by a vanishing alpha.
        const double inverse = alpha > 1e-6 ? 1.0 / alpha : 0.0;
        bytes[i + 0] = to_byte(p[0] * inverse);
        bytes[i + 1] = to_byte(p[1] * inverse);
        bytes[i + 2] = to_byte(p[2] * inverse);
        bytes[i + 3] = to_byte(alpha);
    }
    // The simplified API requires the structure zeroed apart from version and the size and format
    // fields. A row stride of 0 asks libpng for tightly packed rows of width × 4 bytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) == 0) {
        platform::fatal("Couldn't write " + path + ": " + image.message);
    }
}

// Writes the colour of the picture, ignoring alpha, as a baseline JPEG.
inline void write_jpeg(const std::string& path, const raster::Picture& picture, int quality,
                       int subsampling = TJSAMP_420) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        rgb[i + 0] = to_byte(picture.rgba[j + 0]);
        rgb[i + 1] = to_byte(picture.rgba[j + 1]);
        rgb[i + 2] = to_byte(picture.rgba[j + 2]);
    }
    tjhandle compressor = tjInitCompress();
    if (compressor == nullptr) {
        platform::fatal(std::string("Couldn't start the JPEG encoder: ") + tjGetErrorStr2(nullptr));
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows are packed at width × 3 bytes; quality and chroma subsampling come from
    // the caller.
    const int status =
        tjCompress2(compressor, rgb.data(), picture.width, 0, picture.height, TJPF_RGB, &jpeg,
                    &size, subsampling, quality, TJFLAG_ACCURATEDCT);
    // The error text is read from the handle before tjDestroy releases it.
    std::string error = status != 0 ? tjGetErrorStr2(compressor) : "";
    std::vector<char> encoded;
    if (status == 0) {
        // The encoded bytes are copied out so the TurboJPEG buffer and handle can be released
        // before the file is written.
        encoded.assign(reinterpret_cast<const char*>(jpeg),
                       reinterpret_cast<const char*>(jpeg) + size);
    }
    tjFree(jpeg);
    tjDestroy(compressor);
    if (status != 0) {
        platform::fatal("Couldn't encode " + path + ": " + error);
    }
    // Any failure while writing, including a short write, leaves the stream failed and stops with
    // the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    if (!file) {
        platform::fatal("Couldn't write " + path);
    }
}

} // namespace image_files
