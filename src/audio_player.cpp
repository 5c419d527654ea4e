#include "audio_player.hpp"

#include "console.hpp"
#include "platform/fatal.hpp"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t SUPPORTED_VERSION = 0x0204;
constexpr unsigned OUTPUT_FREQUENCY = 44100;

} // namespace

AudioPlayer::AudioPlayer() {
    if (platform::audio::get_version() >> 16 != SUPPORTED_VERSION) {
        platform::fatal("Wrong bass version, expected 2.4");
    }
    if (!library_.init(platform::audio::DEFAULT_DEVICE, OUTPUT_FREQUENCY, 0)) {
        platform::fatal("Couldn't initialize BASS");
    }
    const std::string file_name(MUSIC_PATH);
    const platform::audio::StreamHandle stream =
        library_.stream_create_file(file_name.c_str(), 0, 0, 0);
    if (stream == 0) {
        platform::fatal("Couldn't create stream");
    }
    if (!library_.channel_play(stream, false)) {
        platform::fatal("Couldn't play channel");
    }
}

AudioPlayer::~AudioPlayer() {
    if (!library_.free()) {
        console::write_line(stdout, "Couldn't free BASS");
    }
}
