#pragma once
// The demo's music: "assets/music.mp3", played once from its start on the default output device.
// The player owns the audio library from its creation to its release; releasing it frees the
// library and only reports a failure to do so.

#include "console.hpp"
#include "platform/audio.hpp"
#include "platform/fatal.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline constexpr std::string_view MUSIC_PATH = "assets/music.mp3";

namespace audio_player {

inline constexpr std::uint32_t SUPPORTED_VERSION = 0x0204;
inline constexpr unsigned OUTPUT_FREQUENCY = 44100;

// Starts the music through `library`, whose version `get_version` reads, with the checks in this
// order; every failure is fatal. Nothing else is called before the version check, and the
// library is not freed here when a later step fails.
template <typename GetVersion, typename Library>
void start(const GetVersion& get_version, Library& library) {
    if (get_version() >> 16 != SUPPORTED_VERSION) {
        platform::fatal("Wrong bass version, expected 2.4");
    }
    if (!library.init(platform::audio::DEFAULT_DEVICE, OUTPUT_FREQUENCY, 0)) {
        platform::fatal("Couldn't initialize BASS");
    }
    const std::string file_name(MUSIC_PATH);
    const auto stream = library.stream_create_file(file_name.c_str(), 0, 0, 0);
    if (stream == 0) {
        platform::fatal("Couldn't create stream");
    }
    if (!library.channel_play(stream, false)) {
        platform::fatal("Couldn't play channel");
    }
}

// Frees `library`; a failure is reported on `out` and is not fatal.
template <typename Library> void release(Library& library, std::FILE* out) {
    if (!library.free()) {
        console::write_line(out, "Couldn't free BASS");
    }
}

} // namespace audio_player

class AudioPlayer {
  public:
    // Checks the library's version, opens the device and the music and starts playback; every
    // failure is fatal.
    AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    // Frees the library; a failure writes "Couldn't free BASS" to standard output and goes on.
    ~AudioPlayer();

  private:
    platform::audio::Library library_;
};
