#pragma once
// Writes a short, silent MP3 for tests that need one: MPEG-1 Layer III frames at 48 kHz, 32 kbit/s,
// mono, whose side information and main data are all zero, which decodes to silence.

#include <cstddef>
#include <filesystem>
#include <fstream>

namespace test_support {

inline void write_silent_mp3(const std::filesystem::path& path, int frames = 50) {
    constexpr std::size_t frame_bytes = 144 * 32000 / 48000; // 96, no padding needed
    const unsigned char header[4] = {0xFF, 0xFB, 0x14, 0xC0};
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (std::size_t k = sizeof header; k < frame_bytes; ++k) {
            out.put(0);
        }
    }
}

} // namespace test_support
