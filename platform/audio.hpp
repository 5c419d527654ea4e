#pragma once
// Music playback as a small library of five calls, over SDL2's audio and SDL2_mixer: read the
// interface version, open the default output device, open a music file as a stream, play it, and
// close everything again. A `Library` owns what it opened; dropping it closes what `free` has not.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::audio {

// The version of this interface in the high 16 bits (0x0204: 2.4); the low 16 bits tell the mixer
// build underneath, 4 bits each for major and minor and 8 for the patch level.
std::uint32_t get_version();

inline constexpr int DEFAULT_DEVICE = -1;

// A stream opened by `Library::stream_create_file`; 0 is no stream.
using StreamHandle = std::uint32_t;

class Library {
  public:
    Library() = default;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // Opens `device` (only DEFAULT_DEVICE is known) for stereo output at `frequency` Hz. No flags
    // are defined: any flag fails. False when already open or when there is no output device.
    bool init(int device, unsigned frequency, unsigned flags);
    // Opens the music file at `path` (format told by its contents), whole: offset and length 0;
    // other ranges and any flag are not supported. 0 on failure or before `init`.
    StreamHandle stream_create_file(const char* path, std::uint64_t offset, std::uint64_t length,
                                    unsigned flags);
    // Plays the stream once from its beginning; a stream that is playing already goes on unless
    // `restart`. Another stream that is playing stops. False for an unknown handle.
    bool channel_play(StreamHandle handle, bool restart);
    // Stops playback, closes every stream and the device. False when nothing was open.
    bool free();

  private:
    struct MusicDeleter {
        void operator()(void* music) const;
    };
    using Music = std::unique_ptr<void, MusicDeleter>;

    void close();

    bool open_ = false;
    std::vector<Music> streams_;
    StreamHandle playing_ = 0;
};

} // namespace platform::audio
