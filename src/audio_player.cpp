/*
 * Ties the audio library's start and release to the player's lifetime.
 */
#include "audio_player.hpp"

AudioPlayer::AudioPlayer() {
    audio_player::start(platform::audio::get_version, library_);
}

AudioPlayer::~AudioPlayer() {
    audio_player::release(library_, stdout);
}
