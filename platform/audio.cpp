/*
 * Implements the five audio calls over SDL_mixer. init brings up SDL audio and the mixer, and
 * stream_create_file loads music into streams_, where a stream's position plus one is its handle.
 * channel_play plays through the mixer's single music slot, and free or the destructor tears
 * everything down through close. open_ gates every call, and a move hands ownership over and
 * leaves the source closed.
 */
#include "platform/audio.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <utility>

namespace platform::audio {
namespace {

constexpr std::uint32_t INTERFACE_VERSION = 0x0204;
constexpr int STEREO = 2;
constexpr int CHUNK_FRAMES = 2048;

} // namespace

std::uint32_t get_version() {
    const SDL_version* mixer = Mix_Linked_Version();
    // Only the low 4 bits of major and minor are kept; mixer 2.6.3 gives (2<<12)|(6<<8)|3 =
    // 0x2603, so the result is 0x02042603.
    const std::uint32_t build =
        (mixer->major & 0xFu) << 12 | (mixer->minor & 0xFu) << 8 | (mixer->patch & 0xFFu);
    return INTERFACE_VERSION << 16 | build;
}

void Library::MusicDeleter::operator()(void* music) const {
    Mix_FreeMusic(static_cast<Mix_Music*>(music));
}

Library::Library(Library&& other) noexcept
    : open_(std::exchange(other.open_, false)), streams_(std::move(other.streams_)),
      playing_(std::exchange(other.playing_, 0)) {
    // A moved-from vector's contents are unspecified; clearing makes the source hold no streams.
    other.streams_.clear();
}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        // Releases this object's device and streams before taking over the other's.
        close();
        open_ = std::exchange(other.open_, false);
        streams_ = std::move(other.streams_);
        other.streams_.clear();
        playing_ = std::exchange(other.playing_, 0);
    }
    return *this;
}

Library::~Library() {
    close();
}

bool Library::init(int device, unsigned frequency, unsigned flags) {
    if (open_ || device != DEFAULT_DEVICE || frequency == 0 || flags != 0) {
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    // Without an MP3 decoder the library still opens; such files then fail to open as streams.
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(static_cast<int>(frequency), MIX_DEFAULT_FORMAT, STEREO, CHUNK_FRAMES) != 0) {
        // Undoes the steps that succeeded, in reverse order.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    open_ = true;
    return true;
}

StreamHandle Library::stream_create_file(const char* path, std::uint64_t offset,
                                         std::uint64_t length, unsigned flags) {
    if (!open_ || path == nullptr || offset != 0 || length != 0 || flags != 0) {
        return 0;
    }
    Music music(Mix_LoadMUS(path));
    if (!music) {
        return 0;
    }
    streams_.push_back(std::move(music));
    // Handles are 1-based positions (the first stream is 1) so 0 stays "no stream"; streams are
    // only appended, so a handle stays valid until close.
    return static_cast<StreamHandle>(streams_.size());
}

bool Library::channel_play(StreamHandle handle, bool restart) {
    if (!open_ || handle == 0 || handle > streams_.size()) {
        return false;
    }
    if (handle == playing_ && Mix_PlayingMusic() != 0 && !restart) {
        return true;
    }
    // A loop count of 0 plays the music once.
    if (Mix_PlayMusic(static_cast<Mix_Music*>(streams_[handle - 1].get()), 0) != 0) {
        return false;
    }
    playing_ = handle;
    return true;
}

bool Library::free() {
    if (!open_) {
        return false;
    }
    close();
    return true;
}

void Library::close() {
    if (!open_) {
        return;
    }
    // Playback stops before the streams are freed, and the device closes only after that.
    Mix_HaltMusic();
    streams_.clear();
    playing_ = 0;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

} // namespace platform::audio
