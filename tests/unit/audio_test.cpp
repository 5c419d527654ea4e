/*
 * Tests platform::audio::Library against SDL_mixer, running on SDL's dummy output driver so that
 * no sound device is needed. Each fixture test gets its own temporary directory holding a
 * generated WAV, a silent MP3, a text file named .mp3 and an assets directory. It checks that
 * init, stream_create_file, channel_play and free accept only what they can serve and that every
 * path leaves the audio subsystem closed. AudioPlayer is run for real from that directory.
 * audio_player::start and release are then driven with ScriptedLibrary, which records each call,
 * so the test can check the order of calls and which failure stops them.
 */
#include "platform/audio.hpp"

#include "audio_player.hpp"
#include "expect_fatal.hpp"
#include "silent_mp3.hpp"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace audio = platform::audio;
namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnvironment {
  public:
    // Any existing value is saved before it is overwritten, so the destructor can put it back.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    // Empty when the variable was unset before, so the destructor unsets it rather than setting it
    // to an empty string.
    std::optional<std::string> old_;
};

// A short silent mono WAV: the mixer tells the format by the contents, whatever the extension.
void write_wav(const fs::path& path) {
    // 800 samples at 8000 Hz make a tenth of a second; at 16-bit mono each sample takes 2 bytes,
    // so the data is 1600 bytes.
    constexpr std::uint32_t rate = 8000;
    constexpr std::uint32_t samples = 800;
    constexpr std::uint32_t data_bytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    // Writes the value little-endian, least significant byte first, as the RIFF format requires.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.put(static_cast<char>(v >> (8 * i) & 0xFF));
        }
    };
    const auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    // The RIFF size excludes the first 8 bytes: 4 for "WAVE", 24 for the fmt chunk with its
    // header, and 8 for the data header give 36, plus 1600 makes 1636.
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Byte rate is rate times the 2-byte block, 16000; block align and bits per sample follow.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    // All-zero 16-bit signed samples are silence.
    for (std::uint32_t i = 0; i < data_bytes; ++i) {
        out.put(0);
    }
}

// What `code` wrote to standard output; the capture ends even when `code` throws.
template <typename Code> std::string stdout_of(Code&& code) {
    // If code throws, the handler ends the capture before rethrowing, so a later capture can
    // start.
    testing::internal::CaptureStdout();
    try {
        code();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep directories apart across concurrent runs and tests.
        directory_ = fs::temp_directory_path() /
                     ("audio_test_" + std::to_string(getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory_ / "assets");
        write_wav(directory_ / "sound.wav");
        test_support::write_silent_mp3(directory_ / "silence.mp3");
        // Text under an .mp3 name, so the mixer must refuse it by its contents.
        std::ofstream(directory_ / "text.mp3") << "not a sound at all\n";
    }
    void TearDown() override {
        // Every test must leave the audio subsystem closed, whatever it opened.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the audio subsystem was left running";
        fs::remove_all(directory_);
    }

    std::string path(const char* name) const { return (directory_ / name).string(); }

    // Initialized before SetUp runs, so every test uses the dummy driver; the old value comes back
    // when the fixture is destroyed.
    ScopedEnvironment driver_{"SDL_AUDIODRIVER", "dummy"};
    fs::path directory_;
};

TEST_F(AudioTest, VersionIsTwoPointFourWithTheMixerBuildBelow) {
    const std::uint32_t version = audio::get_version();
    // The high half must be 0x0204, that is 2.4. The low half packs the linked mixer as major<<12
    // | minor<<8 | patch, so 1.2.3 gives 0x1203.
    EXPECT_EQ(version >> 16, 0x0204u);
    const SDL_version* mixer = Mix_Linked_Version();
    EXPECT_EQ(version & 0xFFFFu,
              static_cast<std::uint32_t>(mixer->major << 12 | mixer->minor << 8 | mixer->patch));
}

TEST_F(AudioTest, InitOpensTheDeviceOnceAndFreeClosesItOnce) {
    audio::Library library;
    // free reports false when nothing is open, here and after a completed free.
    EXPECT_FALSE(library.free()) << "nothing is open yet";
    ASSERT_TRUE(library.init(audio::DEFAULT_DEVICE, 44100, 0));
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_FALSE(library.init(audio::DEFAULT_DEVICE, 44100, 0)) << "already open";
    EXPECT_TRUE(library.free());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_FALSE(library.free());
    // Open again after a free.
    EXPECT_TRUE(library.init(audio::DEFAULT_DEVICE, 44100, 0));
    EXPECT_TRUE(library.free());
}

TEST_F(AudioTest, InitRefusesWhatItCannotOpen) {
    struct Case {
        const char* what;
        const char* driver;
        int device;
        unsigned frequency;
        unsigned flags;
    };
    const Case cases[] = {
        {"no such output driver", "no-such-driver", audio::DEFAULT_DEVICE, 44100, 0},
        {"a device other than the default", "dummy", 1, 44100, 0},
        {"the no-sound device", "dummy", 0, 44100, 0},
        {"no frequency", "dummy", audio::DEFAULT_DEVICE, 0, 0},
        {"an unknown flag", "dummy", audio::DEFAULT_DEVICE, 44100, 4},
    };
    for (const auto& c : cases) {
        // Each case sets its own driver over the fixture's, and the fixture's value is restored
        // when the iteration ends.
        ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
        audio::Library library;
        EXPECT_FALSE(library.init(c.device, c.frequency, c.flags)) << c.what;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.what;
        EXPECT_FALSE(library.free()) << c.what;
    }
}

TEST_F(AudioTest, StreamsOpenOnlyReadableSoundFilesWhole) {
    audio::Library library;
    // Before init a stream cannot be made, and 0 is the refusal handle.
    EXPECT_EQ(library.stream_create_file(path("sound.wav").c_str(), 0, 0, 0), 0u) << "not open";
    ASSERT_TRUE(library.init(audio::DEFAULT_DEVICE, 44100, 0));
    // Besides unreadable paths, any nonzero offset, length or flag is refused: only whole files
    // with no flags open.
    const std::pair<const char*, audio::StreamHandle> refused[] = {
        {"missing file", library.stream_create_file(path("missing.mp3").c_str(), 0, 0, 0)},
        {"not a sound", library.stream_create_file(path("text.mp3").c_str(), 0, 0, 0)},
        {"a directory", library.stream_create_file(path("assets").c_str(), 0, 0, 0)},
        {"null path", library.stream_create_file(nullptr, 0, 0, 0)},
        {"an offset", library.stream_create_file(path("sound.wav").c_str(), 44, 0, 0)},
        {"a length", library.stream_create_file(path("sound.wav").c_str(), 0, 100, 0)},
        {"a flag", library.stream_create_file(path("sound.wav").c_str(), 0, 0, 1)},
    };
    for (const auto& [what, handle] : refused) {
        EXPECT_EQ(handle, 0u) << what;
    }
    const audio::StreamHandle first =
        library.stream_create_file(path("sound.wav").c_str(), 0, 0, 0);
    const audio::StreamHandle second =
        library.stream_create_file(path("sound.wav").c_str(), 0, 0, 0);
    const audio::StreamHandle mp3 =
        library.stream_create_file(path("silence.mp3").c_str(), 0, 0, 0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(mp3, 0u);
    // Two streams from the same file get distinct handles.
    EXPECT_NE(first, second);
    EXPECT_TRUE(library.free());
}

TEST_F(AudioTest, PlayStartsAKnownStreamOnly) {
    audio::Library library;
    ASSERT_TRUE(library.init(audio::DEFAULT_DEVICE, 44100, 0));
    const audio::StreamHandle stream =
        library.stream_create_file(path("sound.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    // Handle 0 and a handle never issued are refused, and no music starts.
    EXPECT_FALSE(library.channel_play(0, false));
    EXPECT_FALSE(library.channel_play(stream + 1, false));
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_TRUE(library.channel_play(stream, false));
    EXPECT_NE(Mix_PlayingMusic(), 0);
    // Playing an already playing stream succeeds, with or without restart.
    EXPECT_TRUE(library.channel_play(stream, false)) << "playing on is no failure";
    EXPECT_TRUE(library.channel_play(stream, true));
    EXPECT_TRUE(library.free());
    // free discards every stream, so an old handle is refused afterwards.
    EXPECT_FALSE(library.channel_play(stream, false)) << "its stream went with the free";
}

TEST_F(AudioTest, DroppingAnOpenLibraryClosesItAndAMovedOneOnlyOnce) {
    {
        audio::Library library;
        ASSERT_TRUE(library.init(audio::DEFAULT_DEVICE, 44100, 0));
        ASSERT_NE(library.stream_create_file(path("sound.wav").c_str(), 0, 0, 0), 0u);
    }
    // The destructor of an open library closed it, streams included.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    audio::Library first;
    ASSERT_TRUE(first.init(audio::DEFAULT_DEVICE, 44100, 0));
    const audio::StreamHandle stream = first.stream_create_file(path("sound.wav").c_str(), 0, 0, 0);
    // The moved-from library ends up closed, and only the new one owns the device and the stream
    // handle.
    audio::Library second(std::move(first));
    EXPECT_FALSE(first.free()); // NOLINT(bugprone-use-after-move): moved-from is closed
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(second.channel_play(stream, false));
    EXPECT_TRUE(second.free());
}

// The player works relative to the working directory, as the demo does.
class AudioPlayerTest : public AudioTest {
  protected:
    // The directory change comes after the base SetUp has created the directory. TearDown restores
    // the old directory before the base TearDown deletes this one.
    void SetUp() override {
        AudioTest::SetUp();
        old_directory_ = fs::current_path();
        fs::current_path(directory_);
    }
    void TearDown() override {
        fs::current_path(old_directory_);
        AudioTest::TearDown();
    }

  private:
    fs::path old_directory_;
};

TEST_F(AudioPlayerTest, PlaysTheMusicAndFreesTheLibraryQuietly) {
    // Constructing the player starts the music; building it and dropping it must print nothing.
    fs::copy_file(directory_ / "silence.mp3", directory_ / MUSIC_PATH);
    EXPECT_EQ(stdout_of([] {
                  const AudioPlayer player;
                  EXPECT_NE(Mix_PlayingMusic(), 0);
              }),
              "");
}

TEST_F(AudioPlayerTest, FailuresAreFatalWithTheirMessagesAndLeaveNothingOpen) {
    struct Case {
        const char* what;
        const char* driver;
        const char* music; // copied to the music's path; none: no music file
        const char* message;
    };
    const Case cases[] = {
        {"no output device", "no-such-driver", "silence.mp3", "Couldn't initialize BASS"},
        {"no music file", "dummy", nullptr, "Couldn't create stream"},
        {"music that is not MP3", "dummy", "text.mp3", "Couldn't create stream"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
        // Clears the previous case's file; fs::remove returns false without throwing when there is
        // none.
        fs::remove(directory_ / MUSIC_PATH);
        if (c.music) {
            fs::copy_file(directory_ / c.music, directory_ / MUSIC_PATH);
        }
        std::optional<test_support::FatalReport> report;
        EXPECT_EQ(
            stdout_of([&] { report = test_support::catch_fatal([] { AudioPlayer player; }); }), "")
            << c.what;
        ASSERT_TRUE(report) << c.what;
        EXPECT_EQ(report->message, c.message) << c.what;
        // A failed start leaves nothing open, whichever step failed.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.what;
    }
}

// Records the calls the player makes and answers them as told.
struct ScriptedLibrary {
    bool init_result = true;
    // Any nonzero handle counts as a stream; setting it to 0 makes creation fail.
    audio::StreamHandle stream = 7;
    bool play_result = true;
    bool free_result = true;
    std::vector<std::string> calls;

    bool init(int device, unsigned frequency, unsigned flags) {
        calls.push_back("init " + std::to_string(device) + " " + std::to_string(frequency) + " " +
                        std::to_string(flags));
        return init_result;
    }
    audio::StreamHandle stream_create_file(const char* path, std::uint64_t offset,
                                           std::uint64_t length, unsigned flags) {
        calls.push_back("stream " + std::string(path) + " " + std::to_string(offset) + " " +
                        std::to_string(length) + " " + std::to_string(flags));
        return stream;
    }
    bool channel_play(audio::StreamHandle handle, bool restart) {
        calls.push_back("play " + std::to_string(handle) + " " + (restart ? "restart" : "on"));
        return play_result;
    }
    bool free() {
        calls.push_back("free");
        return free_result;
    }
};

// The full successful start in order: init, a whole-file stream of assets/music.mp3 with no flags,
// then play without restart on handle 7.
const std::vector<std::string> WHOLE_START = {"init -1 44100 0", "stream assets/music.mp3 0 0 0",
                                              "play 7 on"};

TEST(AudioPlayerStart, AcceptsEveryTwoPointFourBuildAndCallsInOrder) {
    // Only the high 16 bits must read 0x0204; the low 16 bits, from 0 to 0xFFFF, are accepted.
    for (const std::uint32_t version : {0x02040000u, 0x02040001u, 0x0204FFFFu}) {
        ScriptedLibrary library;
        audio_player::start([&] { return version; }, library);
        EXPECT_EQ(library.calls, WHOLE_START) << std::hex << version;
    }
}

TEST(AudioPlayerStart, EachFailureIsFatalWithItsMessageAfterTheCallsBeforeIt) {
    struct Case {
        std::uint32_t version;
        bool init_result;
        audio::StreamHandle stream;
        bool play_result;
        std::string message;
        std::size_t calls; // made up to the failure, the failing one included
    };
    // 0x0203FFFF is just below 2.4 and 0x02050000 just above. 0x00000204 has 2.4 only in its low
    // half, so all three fail before any call. In the stream row, handle 0 fails after init and
    // stream, so 2 calls.
    const Case cases[] = {
        {0x0203FFFF, true, 7, true, "Wrong bass version, expected 2.4", 0},
        {0x02050000, true, 7, true, "Wrong bass version, expected 2.4", 0},
        {0x00000204, true, 7, true, "Wrong bass version, expected 2.4", 0},
        {0x02040000, false, 7, true, "Couldn't initialize BASS", 1},
        {0x02040000, true, 0, true, "Couldn't create stream", 2},
        {0x02040000, true, 7, false, "Couldn't play channel", 3},
    };
    for (const auto& c : cases) {
        ScriptedLibrary library;
        library.init_result = c.init_result;
        library.stream = c.stream;
        library.play_result = c.play_result;
        const auto report = test_support::catch_fatal(
            [&] { audio_player::start([&] { return c.version; }, library); });
        ASSERT_TRUE(report) << c.message;
        EXPECT_EQ(report->message, c.message);
        // Nothing after the failure, and no free: a player that failed to start does not exist.
        const std::vector<std::string> expected(
            WHOLE_START.begin(), WHOLE_START.begin() + static_cast<std::ptrdiff_t>(c.calls));
        EXPECT_EQ(library.calls, expected) << c.message;
    }
}

TEST(AudioPlayerRelease, AFailedFreeIsReportedAndNotFatal) {
    for (const bool freed : {true, false}) {
        ScriptedLibrary library;
        library.free_result = freed;
        // release writes its message to the FILE* it is given; stdout here, so the capture sees
        // it.
        const std::string out = stdout_of([&] { audio_player::release(library, stdout); });
        EXPECT_EQ(out, freed ? "" : "Couldn't free BASS\n");
        EXPECT_EQ(library.calls, std::vector<std::string>{"free"});
    }
}

} // namespace
