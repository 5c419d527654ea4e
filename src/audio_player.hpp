#pragma once
// The demo's music: "assets/music.mp3", played once from its start on the default output device.
// The player owns the audio library from its creation to its release; releasing it frees the
// library and only reports a failure to do so.

#include "platform/audio.hpp"

#include <string_view>

inline constexpr std::string_view MUSIC_PATH = "assets/music.mp3";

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
