// The asset manager with real files in a temporary directory, a real directory watcher and the
// real context. Keys are absolute paths inside the directory, so that no test depends on the
// working directory; the one that must use a bare file name changes into the directory itself.

#include "asset_files.hpp"
#include "asset_manager.hpp"
#include "call_log.hpp"
#include "expect_fatal.hpp"
#include "thread_ids.hpp"
#include "gl_environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace platform::gl;

namespace {

namespace fs = std::filesystem;
using asset_files::TempDir;
using asset_files::write_bytes;
using asset_files::write_pixel_png;
using engine::AssetManager;
using engine::TextureWrapMode;
using gl_test::CallLog;

// Upper bound for every wait on the watcher in these tests, so a reload that never arrives fails
// the test instead of hanging it.
constexpr auto reload_deadline = std::chrono::seconds(5);

// A minimal vertex shader that compiles under the 4.1 core profile; one test appends a comment
// line to it to make an edit that still compiles.
const char* const vertex_source = R"(#version 410 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// Each variant gives different source text, for example 2 gives "color = vec4(2.0 / 255.0);", so
// each rewrite with a new variant is a real content change the watcher can report.
std::string fragment_source(int variant) {
    return "#version 410 core\nout vec4 color;\nvoid main() { color = vec4(" +
           std::to_string(variant) + ".0 / 255.0); }\n";
}

using test_support::remaining_since;
using test_support::started_since;
using test_support::thread_ids;
using test_support::ThreadIds;

GLuint program_name(AssetManager& manager, const std::string& vertex, const std::string& fragment) {
    // handle() is the program the manager holds for the pair at this moment, so after a reload the
    // same call returns the new name; the binding's end issues glUseProgram(0), as the pair test
    // records.
    const auto binding = manager.bind_program(vertex, fragment);
    return binding.handle();
}

GLuint texture_name(AssetManager& manager, const std::string& image) {
    // The binding is kept to the end of the function so the query runs while the texture is bound.
    // bind_texture selects its own unit with glActiveTexture, here unit 0, so
    // GL_TEXTURE_BINDING_2D reads unit 0.
    const auto binding = manager.bind_texture(image, 0, TextureWrapMode::Repeat);
    return static_cast<GLuint>(gl_test::get_integer(GL_TEXTURE_BINDING_2D));
}

// The texture's level 0 as 32-bit values read in `format` (GL_BGRA gives the packed layout).
std::vector<std::uint32_t> texels(GLuint texture, GLenum format) {
    // The level queries and glGetTexImage act on the texture bound to the active unit, so unit 0
    // is selected and the texture bound there first.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // One 32-bit value per texel holds its four unsigned bytes: a 1x1 image gives a single value,
    // a 512x512 one 262144.
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, values.data());
    // Unbinds so later checks on unit 0 do not find this texture still there.
    glBindTexture(GL_TEXTURE_2D, 0);
    return values;
}

// Runs frames (update) until `done` holds; false at the deadline.
bool update_until(AssetManager& manager, const std::function<bool()>& done) {
    // The condition is checked right after each update, so a reload made in that frame counts; the
    // 1 ms sleep keeps the loop from spinning while watcher threads deliver.
    const auto deadline = std::chrono::steady_clock::now() + reload_deadline;
    while (std::chrono::steady_clock::now() < deadline) {
        manager.update();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs frames for a while, for the cases where nothing may happen.
void update_for(AssetManager& manager, std::chrono::milliseconds period) {
    // Unlike update_until there is no early exit: the whole period runs, giving the watcher every
    // chance to report a change it should not.
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        manager.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t count_starting_with(const CallLog& log, std::string_view prefix) {
    return log.starting_with(prefix).size();
}

std::ptrdiff_t position_of(const CallLog& log, std::string_view call) {
    const auto& calls = log.calls();
    // Matches the whole text; when the call is absent the result is the call count, which compares
    // greater than any found position.
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

// The position of the first call that starts with `prefix`; the number of calls if none does.
std::ptrdiff_t first_position_of(const CallLog& log, std::string_view prefix) {
    const auto& calls = log.calls();
    return std::find_if(calls.begin(), calls.end(),
                        [&](const std::string& call) { return call.starts_with(prefix); }) -
           calls.begin();
}

class AssetManagerTest : public gl_test::GlTest {
  protected:
    // Writes the fixed vertex source under the temporary directory and returns that path, which
    // the tests then use as the asset key.
    std::string vertex_file(std::string_view name) {
        const std::string path = dir_.file(name);
        write_bytes(path, vertex_source);
        return path;
    }
    // Variant 0 by default; a test changes the content later by rewriting the file with another
    // variant.
    std::string fragment_file(std::string_view name, int variant = 0) {
        const std::string path = dir_.file(name);
        write_bytes(path, fragment_source(variant));
        return path;
    }

    // Lives as long as the fixture, so every file and key path stays valid through the whole test
    // body, including the manager's shutdown.
    TempDir dir_;
};

TEST_F(AssetManagerTest, ANewManagerAndItsReleaseMakeNoGlCallAndStartNoThread) {
    // Thread ids are taken before the manager exists, so any watcher or notification thread it
    // starts would count.
    const ThreadIds threads_before = thread_ids();
    // Created before the manager, so construction, update, shutdown and destruction are all
    // recorded; the expected log is empty.
    CallLog log;
    {
        AssetManager manager;
        EXPECT_EQ(started_since(threads_before), 0u);
        manager.update();
        manager.shutdown();
    }
    EXPECT_EQ(log.calls(), std::vector<std::string>{});
    EXPECT_EQ(started_since(threads_before), 0u);
}

TEST_F(AssetManagerTest, BindingTheSamePairTwiceLoadsAndWatchesOnce) {
    const std::string vertex = vertex_file("assets/Quad.vert");
    const std::string fragment = fragment_file("assets/A.frag");
    AssetManager manager;
    // The first bind loads, compiles and starts watching; only what comes after it is measured.
    const GLuint first = program_name(manager, vertex, fragment);
    EXPECT_TRUE(glIsProgram(first));
    // Taken after the first bind, so the threads that bind started are not counted again.
    const ThreadIds threads_after_first = thread_ids();

    // Held in an optional so it can be destroyed, restoring the real functions, before shutdown's
    // calls would be recorded; the calls are copied first because the vector is destroyed with it.
    std::optional<CallLog> log(std::in_place);
    {
        const auto binding = manager.bind_program(vertex, fragment);
        EXPECT_EQ(binding.handle(), first);
    }
    const std::vector<std::string> calls = log->calls();
    log.reset();
    // Only a use and an unuse: no shader is read, compiled or linked a second time.
    EXPECT_EQ(calls, (std::vector<std::string>{"glUseProgram(" + std::to_string(first) + ")",
                                               "glUseProgram(0)"}));
    EXPECT_EQ(started_since(threads_after_first), 0u);
    manager.shutdown();
}

TEST_F(AssetManagerTest, TwoBindsOfOneImageShareTheTextureWithTwoSamplers) {
    const std::string image = dir_.file("assets/title.png");
    write_pixel_png(image, 0xFF, 0, 0);
    AssetManager manager;
    CallLog log;
    {
        // The same image on two units with different wrap modes: one texture object, one sampler
        // per bind.
        const auto repeat = manager.bind_texture(image, 0, TextureWrapMode::Repeat);
        const auto clamp = manager.bind_texture(image, 1, TextureWrapMode::ClampToEdge);
        glActiveTexture(GL_TEXTURE0);
        const GLint texture_on_0 = gl_test::get_integer(GL_TEXTURE_BINDING_2D);
        glActiveTexture(GL_TEXTURE1);
        const GLint texture_on_1 = gl_test::get_integer(GL_TEXTURE_BINDING_2D);
        EXPECT_NE(texture_on_0, 0);
        EXPECT_EQ(texture_on_0, texture_on_1);
        EXPECT_NE(repeat.sampler(), clamp.sampler());
        GLint wrap = 0;
        glGetSamplerParameteriv(repeat.sampler(), GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, GL_REPEAT);
        glGetSamplerParameteriv(clamp.sampler(), GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    }
    // Counted after both bindings ended, across the whole block: a second load would show as a
    // second glGenTextures.
    EXPECT_EQ(count_starting_with(log, "glGenTextures"), 1u);
    EXPECT_EQ(count_starting_with(log, "glGenSamplers"), 2u);
    manager.shutdown();
}

TEST_F(AssetManagerTest, AnImageBindLoadsOnTheUnitItBindsOnlyTheFirstTime) {
    const std::string image = dir_.file("assets/title.png");
    write_pixel_png(image, 0xFF, 0, 0);
    AssetManager manager;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> samplers;
    // A fresh log per iteration, so calls[0] holds only the first bind and calls[1] only the
    // second.
    for (const GLuint unit : {2u, 3u}) {
        CallLog log;
        const auto binding = manager.bind_texture(image, unit, TextureWrapMode::ClampToEdge);
        calls.push_back(log.calls());
        // Sampler names are kept as text to build the expected lines below.
        samplers.push_back(std::to_string(binding.sampler()));
    }
    // Read after the loop with no log alive, so this extra bind leaves the recorded calls
    // untouched.
    const std::string texture = std::to_string(texture_name(manager, image));
    const auto n = [](GLenum value) { return std::to_string(value); };
    const auto binding = [&](GLuint unit, const std::string& sampler) {
        // The calls each bind issues: a new sampler with linear min and mag filters and the
        // requested wrap on both axes, then its unit, the texture and the sampler bound there.
        return std::vector<std::string>{
            "glGenSamplers(1, *" + sampler + ")",
            "glSamplerParameteri(" + sampler + ", " + n(GL_TEXTURE_MIN_FILTER) + ", " +
                n(GL_LINEAR) + ")",
            "glSamplerParameteri(" + sampler + ", " + n(GL_TEXTURE_MAG_FILTER) + ", " +
                n(GL_LINEAR) + ")",
            "glSamplerParameteri(" + sampler + ", " + n(GL_TEXTURE_WRAP_S) + ", " +
                n(GL_CLAMP_TO_EDGE) + ")",
            "glSamplerParameteri(" + sampler + ", " + n(GL_TEXTURE_WRAP_T) + ", " +
                n(GL_CLAMP_TO_EDGE) + ")",
            "glActiveTexture(" + n(GL_TEXTURE0 + unit) + ")",
            "glBindTexture(" + n(GL_TEXTURE_2D) + ", " + texture + ")",
            "glBindSampler(" + std::to_string(unit) + ", " + sampler + ")",
        };
    };
    // Only the first bind loads. It selects its own unit 2 before generating the texture, uploads
    // the 1x1 image as BGRA bytes into an RGBA texture and unbinds it on that unit. The log prints
    // the generated name after the call, hence "*" and the name.
    std::vector<std::string> first = {
        "glActiveTexture(" + n(GL_TEXTURE2) + ")",
        "glGenTextures(1, *" + texture + ")",
        "glBindTexture(" + n(GL_TEXTURE_2D) + ", " + texture + ")",
        "glTexImage2D(" + n(GL_TEXTURE_2D) + ", 0, " + n(GL_RGBA) + ", 1, 1, 0, " + n(GL_BGRA) +
            ", " + n(GL_UNSIGNED_BYTE) + ", ptr)",
        "glBindTexture(" + n(GL_TEXTURE_2D) + ", 0)",
    };
    for (std::string& call : binding(2, samplers[0])) {
        first.push_back(std::move(call));
    }
    EXPECT_EQ(calls[0], first);
    // The second bind on unit 3 issues only the per-bind calls, with no generation or upload.
    EXPECT_EQ(calls[1], binding(3, samplers[1]));
    manager.shutdown();
}

TEST_F(AssetManagerTest, LoadingAnImageInsideAPassLeavesTheEarlierUnitsBound) {
    // A pass binds its images one after the other; the second one is loaded only now.
    const std::string first_image = dir_.file("assets/bg.png");
    const std::string second_image = dir_.file("assets/env.png");
    write_pixel_png(first_image, 0xFF, 0, 0);
    write_pixel_png(second_image, 0, 0xFF, 0);
    AssetManager manager;
    {
        const auto first = manager.bind_texture(first_image, 0, TextureWrapMode::Repeat);
        // This bind loads its image while the first texture is bound; its load ends with an unbind
        // on the active unit, which must be unit 1 so that unit 0 keeps the first texture.
        const auto second = manager.bind_texture(second_image, 1, TextureWrapMode::Repeat);
        glActiveTexture(GL_TEXTURE0);
        const GLint texture_on_0 = gl_test::get_integer(GL_TEXTURE_BINDING_2D);
        glActiveTexture(GL_TEXTURE1);
        const GLint texture_on_1 = gl_test::get_integer(GL_TEXTURE_BINDING_2D);
        EXPECT_NE(texture_on_0, 0) << "loading the second image unbound the first";
        EXPECT_NE(texture_on_1, 0);
        EXPECT_NE(texture_on_0, texture_on_1);
    }
    manager.shutdown();
}

TEST_F(AssetManagerTest, AShaderEditReloadsTheProgramOncePerUpdate) {
    const std::string vertex = vertex_file("assets/Quad.vert");
    const std::string fragment = fragment_file("assets/A.frag");
    AssetManager manager;
    const GLuint old_program = program_name(manager, vertex, fragment);

    // One save often reports several changes; these are three saves in a row.
    for (int variant = 1; variant <= 3; ++variant) {
        // The final content is variant 3, and the watcher may report each write separately.
        write_bytes(fragment, fragment_source(variant));
    }
    GLuint new_program = old_program;
    std::optional<CallLog> reload;
    const auto deadline = std::chrono::steady_clock::now() + reload_deadline;
    // Polls until the program name changes. Each round gets a fresh log, so when the loop ends
    // *reload holds only the update that reloaded and the bind after it.
    while (new_program == old_program && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reload.emplace();
        manager.update();
        // However many change reports were waiting, one update creates at most one program.
        EXPECT_LE(count_starting_with(*reload, "glCreateProgram"), 1u);
        new_program = program_name(manager, vertex, fragment);
    }
    // Fails here if no reload happened within the deadline, before the checks that need the new
    // name.
    ASSERT_NE(new_program, old_program);
    EXPECT_TRUE(glIsProgram(new_program));
    EXPECT_FALSE(glIsProgram(old_program));
    // The new program exists before the old one is deleted.
    const auto created = position_of(*reload, "glCreateProgram() = " + std::to_string(new_program));
    const auto deleted =
        position_of(*reload, "glDeleteProgram(" + std::to_string(old_program) + ")");
    EXPECT_LT(created, deleted);
    // A missing delete would give the call count, so this check also proves the old program was
    // deleted in that same update.
    EXPECT_LT(deleted, static_cast<std::ptrdiff_t>(reload->calls().size()));
    reload.reset();
    manager.shutdown();
}

TEST_F(AssetManagerTest, EditingASharedVertexShaderReloadsEveryProgramThatNamesIt) {
    const std::string quad = vertex_file("assets/Quad.vert");
    const std::string other = vertex_file("assets/Other.vert");
    const std::string a = fragment_file("assets/A.frag");
    const std::string b = fragment_file("assets/B.frag");
    AssetManager manager;
    // quad_a and quad_b use Quad.vert; other_a shares only A.frag, so the vertex edit must leave
    // it alone.
    const GLuint quad_a = program_name(manager, quad, a);
    const GLuint quad_b = program_name(manager, quad, b);
    const GLuint other_a = program_name(manager, other, a);

    // Appending a comment changes the file but keeps it compiling.
    write_bytes(quad, std::string(vertex_source) + "// edited\n");
    ASSERT_TRUE(update_until(manager, [&] {
        return program_name(manager, quad, a) != quad_a && program_name(manager, quad, b) != quad_b;
    }));
    EXPECT_EQ(program_name(manager, other, a), other_a);
    manager.shutdown();
}

TEST_F(AssetManagerTest, WhenAProgramAndATextureChangedTheProgramIsReloadedFirst) {
    const std::string vertex = vertex_file("assets/Quad.vert");
    const std::string fragment = fragment_file("assets/A.frag");
    const std::string image = dir_.file("assets/title.png");
    write_pixel_png(image, 0xFF, 0, 0);
    AssetManager manager;
    (void)program_name(manager, vertex, fragment);
    (void)texture_name(manager, image);

    // Nothing tells when the watcher threads have sent their keys, so each round gives them a
    // moment and the rounds go on until one update has found both keys waiting.
    bool both_in_one_update = false;
    const auto deadline = std::chrono::steady_clock::now() + reload_deadline;
    for (int variant = 1; !both_in_one_update && std::chrono::steady_clock::now() < deadline;
         ++variant) {
        // The variant changes both files every round, so each round is a new change for both
        // watchers.
        write_pixel_png(image, static_cast<std::uint8_t>(variant), 0, 0);
        write_bytes(fragment, fragment_source(variant));
        // Gives both watchers time to deliver before one update runs under a fresh log.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CallLog log;
        manager.update();
        // A position equal to the call count means that reload did not happen in this update; only
        // rounds where both happened are judged.
        const auto program_at = first_position_of(log, "glCreateProgram");
        const auto texture_at = first_position_of(log, "glTexImage2D");
        const auto end = static_cast<std::ptrdiff_t>(log.calls().size());
        if (program_at < end && texture_at < end) {
            both_in_one_update = true;
            EXPECT_LT(program_at, texture_at);
        }
    }
    EXPECT_TRUE(both_in_one_update);
    manager.shutdown();
}

// The ways editors save a file; each must reach the running program.
struct Save {
    // Shown as the parameter in test names and failure messages.
    const char* name;
    // Replaces the file's content with a single green pixel by one strategy.
    void (*save)(const std::string& path);
};

// Googletest finds this overload to print the parameter, so failures show the strategy name.
void PrintTo(const Save& save, std::ostream* out) {
    *out << save.name;
}

// The existing file is rewritten where it stands.
void save_in_place(const std::string& path) {
    write_pixel_png(path, 0, 0xFF, 0);
}

void save_by_rename(const std::string& path) {
    // The full content appears under another name first, then the rename replaces the key's file
    // in one step.
    write_pixel_png(path + ".tmp", 0, 0xFF, 0);
    fs::rename(path + ".tmp", path);
}

void save_by_delete_and_create(const std::string& path) {
    // The file is briefly absent between the remove and the new write.
    fs::remove(path);
    write_pixel_png(path, 0, 0xFF, 0);
}

class AssetManagerSave : public AssetManagerTest, public testing::WithParamInterface<Save> {};

TEST_P(AssetManagerSave, ReloadsTheImageWithTheNewContent) {
    const std::string image = dir_.file("assets/title.png");
    write_pixel_png(image, 0xFF, 0, 0);
    AssetManager manager;
    const GLuint old_texture = texture_name(manager, image);
    // Read as packed values, alpha is the top byte, then red, green and blue: 0xFFFF0000 is opaque
    // red, 0xFF00FF00 opaque green.
    ASSERT_EQ(texels(old_texture, GL_BGRA), std::vector<std::uint32_t>{0xFFFF0000});

    GetParam().save(image);
    GLuint new_texture = old_texture;
    ASSERT_TRUE(update_until(manager, [&] {
        new_texture = texture_name(manager, image);
        return new_texture != old_texture;
    }));
    // The reload replaces the texture object rather than uploading into the old one.
    EXPECT_FALSE(glIsTexture(old_texture));
    EXPECT_EQ(texels(new_texture, GL_BGRA), std::vector<std::uint32_t>{0xFF00FF00});
    manager.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Strategies, AssetManagerSave,
                         testing::Values(Save{"InPlace", save_in_place},
                                         Save{"Rename", save_by_rename},
                                         Save{"DeleteAndCreate", save_by_delete_and_create}),
                         [](const testing::TestParamInfo<Save>& info) { return info.param.name; });

TEST_F(AssetManagerTest, KeysAreExactTextsSoSpellingsOfOneFileAreSeparateEntries) {
    const std::string image = dir_.file("assets/x.png");
    write_pixel_png(image, 0xFF, 0, 0);
    const std::string assets = (dir_.path() / "assets").string();
    // Three texts for one file: the plain path, a doubled separator and a "." component.
    const std::vector<std::string> spellings = {image, assets + "//x.png", assets + "/./x.png"};
    AssetManager manager;
    std::vector<GLuint> names;
    for (const std::string& spelling : spellings) {
        names.push_back(texture_name(manager, spelling));
    }
    // Keys compare as strings, so each spelling loaded its own texture.
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[0], names[2]);
    EXPECT_NE(names[1], names[2]);

    // Each entry watches for itself, and each spelling matches the change.
    write_pixel_png(image, 0, 0, 0xFF);
    // Succeeds only when every spelling's texture name has changed.
    ASSERT_TRUE(update_until(manager, [&] {
        for (std::size_t i = 0; i < spellings.size(); ++i) {
            if (texture_name(manager, spellings[i]) == names[i]) {
                return false;
            }
        }
        return true;
    }));
    manager.shutdown();
}

// Changes the working directory for one test.
class WorkingDirectory {
  public:
    // The current directory is saved before the change so the destructor can return to it.
    explicit WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    // Not copyable, so the restore runs once.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    // Runs at the end of the test's scope: after the manager declared later is destroyed, and
    // before the fixture removes the directory.
    ~WorkingDirectory() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

TEST_F(AssetManagerTest, AChangeMatchesByWholeTrailingComponents) {
    // The key is relative, as the ones the demo names: its components are "assets" and
    // "title.png" alone.
    write_pixel_png(dir_.file("assets/title.png"), 0xFF, 0, 0);
    // Only paths for now; both files are written later, while the manager holds its key.
    const std::string same_name = dir_.file("assets/old/title.png");
    const std::string same_ending = dir_.file("assets/old/assets/title.png");
    // From here the relative key resolves inside the temporary directory.
    const WorkingDirectory inside(dir_.path());
    const std::string image = "assets/title.png";
    AssetManager manager;
    const GLuint old_texture = texture_name(manager, image);

    // Same file name one directory down: another file.
    write_pixel_png(same_name, 0, 0xFF, 0);
    // No early exit: the full 200 ms must pass with the texture unchanged.
    update_for(manager, std::chrono::milliseconds(200));
    EXPECT_EQ(texture_name(manager, image), old_texture);

    // Its last two components are the key's own "assets" and "title.png".
    write_pixel_png(same_ending, 0, 0xFF, 0);
    // Another file, but its last two components equal the key's, so the key's entry reloads.
    EXPECT_TRUE(update_until(manager, [&] { return texture_name(manager, image) != old_texture; }));
    manager.shutdown();
}

TEST_F(AssetManagerTest, ABareFileNameIsFatalOnlyAfterItsLoad) {
    // Written by absolute path before the working directory changes.
    write_pixel_png(dir_.file("title.png"), 0xFF, 0, 0);
    const WorkingDirectory inside(dir_.path());
    AssetManager manager;
    {
        // The image loads, then there is no directory to watch; the texture is released again.
        CallLog log;
        // bind_texture reports after the image has loaded; the message names the missing parent
        // directory.
        EXPECT_FATAL((void)manager.bind_texture("title.png", 0, TextureWrapMode::Repeat),
                     "no parent directory");
        const auto generated = log.starting_with("glGenTextures(1, *");
        ASSERT_EQ(generated.size(), 1u);
        // "glGenTextures" has 13 characters, so substr(13) keeps the argument text, such as "(1,
        // *5)", and the expected delete names the same texture.
        const std::string deleted = "glDeleteTextures" + generated[0].substr(13);
        EXPECT_EQ(log.starting_with("glDeleteTextures"), std::vector<std::string>{deleted});
    }
    // The load comes first: a bare name that does not load fails on the load.
    EXPECT_FATAL((void)manager.bind_texture("missing.png", 0, TextureWrapMode::Repeat),
                 "missing.png");
    manager.shutdown();
}

TEST_F(AssetManagerTest, AMissingVertexShaderIsReportedBeforeTheFragmentShaderIsRead) {
    AssetManager manager;
    CallLog log;
    // Holds the fatal report as a message, or nothing if the call never reported.
    const auto report = test_support::catch_fatal([&] {
        (void)manager.bind_program(dir_.file("assets/missing.vert"),
                                   dir_.file("assets/missing.frag"));
    });
    ASSERT_TRUE(report);
    EXPECT_NE(report->message.find("missing.vert"), std::string::npos) << report->message;
    EXPECT_EQ(report->message.find("missing.frag"), std::string::npos) << report->message;
    // No GL call at all: the failure comes while reading the first file.
    EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

TEST_F(AssetManagerTest, AShaderThatNoLongerCompilesIsFatalAtTheReload) {
    const std::string vertex = vertex_file("assets/Quad.vert");
    const std::string fragment = fragment_file("assets/A.frag");
    AssetManager manager;
    const GLuint old_program = program_name(manager, vertex, fragment);

    // A valid version line with an invalid body: the file changes and its compile fails.
    write_bytes(fragment, "#version 410 core\nvoid main() { this does not compile; }\n");
    const auto report = test_support::catch_fatal([&] {
        // Updates keep running until the deadline; report records the fatal raised by the reload.
        const auto deadline = std::chrono::steady_clock::now() + reload_deadline;
        while (std::chrono::steady_clock::now() < deadline) {
            manager.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->message.starts_with("Shader compilation failed:\n")) << report->message;
    // Something must follow the prefix, not only the prefix itself.
    EXPECT_GT(report->message.size(), std::string_view("Shader compilation failed:\n").size());
    // No fallback happened, but the old program was not touched either.
    EXPECT_TRUE(glIsProgram(old_program));
    manager.shutdown();
    // Shutdown deletes the program the failed reload left in place.
    EXPECT_FALSE(glIsProgram(old_program));
}

TEST_F(AssetManagerTest, AnImageWrittenSlowlyInChunksIsReloadedOnceWhenComplete) {
    constexpr std::uint32_t size = 512;
    // Deterministic noise per seed: each byte is the top 8 bits of the next linear congruential
    // state, so seeds 1 and 2 give different images of 512*512*4 = 1048576 bytes.
    const auto noise = [](std::uint32_t seed) {
        std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
        for (auto& byte : pixels) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(seed >> 24);
        }
        return pixels;
    };
    const std::string image = dir_.file("assets/large.png");
    asset_files::write_png(image, size, size, noise(1));
    const std::vector<std::uint8_t> second = noise(2);
    // Encoded up front, so the loop below only copies bytes into the file.
    const std::string encoded = asset_files::encode_png(size, size, second);

    AssetManager manager;
    const GLuint old_texture = texture_name(manager, image);
    // Started before the writes, so every upload from here on, the final reload included, is
    // counted.
    CallLog log;
    {
        // Written through one open file, with frames running between the chunks.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(image.c_str(), "wb"),
                                                                   std::fclose);
        ASSERT_TRUE(file);
        constexpr std::size_t chunks = 6;
        // The added 1 keeps the count at six: for 601 bytes a chunk is 101, giving writes at 0,
        // 101, ..., 505, the last of 96 bytes; 100 would need seven.
        const std::size_t chunk = encoded.size() / chunks + 1;
        for (std::size_t at = 0; at < encoded.size(); at += chunk) {
            const std::size_t count = std::min(chunk, encoded.size() - at);
            ASSERT_EQ(std::fwrite(encoded.data() + at, 1, count, file.get()), count);
            // Flushes so each chunk is in the file, where the watcher can report it, before the
            // frames run.
            ASSERT_EQ(std::fflush(file.get()), 0);
            update_for(manager, std::chrono::milliseconds(30));
            // No reload may happen while the file is open and incomplete.
            EXPECT_EQ(texture_name(manager, image), old_texture) << "reloaded a partial file";
        }
    }
    // The file closed when the block ended; only now may the reload appear.
    GLuint new_texture = old_texture;
    ASSERT_TRUE(update_until(manager, [&] {
        new_texture = texture_name(manager, image);
        return new_texture != old_texture;
    }));
    // Exactly one upload across the whole write: the reload of the complete file.
    EXPECT_EQ(count_starting_with(log, "glTexImage2D"), 1u);

    std::vector<std::uint8_t> read_back(second.size());
    // Read as RGBA, each texel's bytes come in the same order as the source vector; 262144 values
    // hold its 1048576 bytes.
    const auto values = texels(new_texture, GL_RGBA);
    std::memcpy(read_back.data(), values.data(), read_back.size());
    EXPECT_TRUE(read_back == second) << "the reloaded image differs from the file";
    manager.shutdown();
}

TEST_F(AssetManagerTest, ShutdownReleasesProgramsThenTexturesAndEndsTheThreads) {
    const ThreadIds threads_before = thread_ids();
    const std::string image = dir_.file("assets/title.png");
    write_pixel_png(image, 0xFF, 0, 0);
    // An optional, so the destructor can run explicitly after shutdown while the log still
    // records.
    std::optional<AssetManager> manager(std::in_place);
    const GLuint texture = texture_name(*manager, image);
    const GLuint program =
        program_name(*manager, vertex_file("assets/Quad.vert"), fragment_file("assets/A.frag"));
    // Per asset, its watcher thread; and one notification thread that every directory watcher
    // shares.
    EXPECT_EQ(started_since(threads_before), 3u);

    CallLog log;
    manager->shutdown();
    // Every thread the manager started has ended by the time shutdown returns.
    EXPECT_EQ(remaining_since(threads_before), 0u);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsTexture(texture));
    // The program is deleted before the texture.
    EXPECT_LT(position_of(log, "glDeleteProgram(" + std::to_string(program) + ")"),
              position_of(log, "glDeleteTextures(1, *" + std::to_string(texture) + ")"));

    // Nothing is left for the destructor.
    const std::size_t calls = log.calls().size();
    // Destruction after shutdown must add no GL call to the log.
    manager.reset();
    EXPECT_EQ(log.calls().size(), calls);
}

} // namespace
