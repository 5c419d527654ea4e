/*
 * Tests the engine's Texture and TextureBinding against a live GL context in two ways. A CallLog
 * records the exact GL calls made, compared as text with enums and handles written as decimal
 * numbers, and GL queries read back the storage, sampler and unit state those calls left. Sampling
 * renders a quad offscreen through a binding to check the colours actually sampled. A Texture
 * allocates level 0 when built, bind makes a sampler and attaches both to a unit, and ending the
 * binding unbinds the unit and deletes only its sampler while the texture lives on.
 */
#include "call_log.hpp"
#include "expect_fatal.hpp"
#include "gl_environment.hpp"
#include "offscreen.hpp"
#include "primitives.hpp"
#include "shaders.hpp"
#include "texture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::Texture;
using engine::TextureBinding;
using engine::TextureData;
using engine::TextureWrapMode;
using gl_test::CallLog;
using gl_test::Rgba8;
namespace texture_data = engine::texture_data;

// Enums go into the expected call strings as decimal numbers, matching how the call log writes
// them.
std::string str(GLenum value) {
    return std::to_string(value);
}

// Binds to GL_TEXTURE_2D on whichever unit is active and leaves that target at 0 afterwards, not
// at its earlier binding.
GLint level_parameter(GLuint texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint sampler_parameter(GLuint sampler, GLenum name) {
    GLint value = 0;
    glGetSamplerParameteriv(sampler, name, &value);
    return value;
}

// Switches to `unit` only for the query and then restores the previous active unit, so later
// checks of GL_ACTIVE_TEXTURE still see what the code under test left.
GLint unit_binding(GLuint unit, GLenum binding) {
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint value = gl_test::get_integer(binding);
    glActiveTexture(static_cast<GLenum>(active));
    return value;
}

// Draws a full-viewport quad whose colour is the texture on `unit` sampled at `coordinate`,
// or at each pixel's own texel when no coordinate is given.
class Sampling {
  public:
    // In per-pixel mode gl_FragCoord is a pixel centre, so with a viewport the size of the texture
    // each pixel samples one texel centre exactly: in a 2×2 image pixel (1, 0) reads (1.5, 0.5) /
    // (2, 2) = (0.75, 0.25), the centre of texel (1, 0), so linear filtering blends nothing.
    Sampling()
        : program_(R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)",
                   R"(#version 330 core
uniform sampler2D image;
uniform vec2 size;
uniform vec2 coordinate;
uniform int per_pixel;
out vec4 color;
void main() {
    color = texture(image, per_pixel != 0 ? gl_FragCoord.xy / size : coordinate);
}
)"),
          quad_(engine::primitives::quad()) {}

    // The program and the binding live only inside the render callback, so the sampler is deleted
    // and the unit unbound as soon as the quad is drawn; `image` is pointed at the same unit the
    // texture was bound to.
    gl_test::Image<Rgba8> draw(const Texture& texture, GLuint unit, TextureWrapMode wrap, int width,
                               int height, std::optional<std::array<float, 2>> coordinate) const {
        return gl_test::render_rgba8(width, height, [&] {
            const engine::ProgramBinding program = program_.bind();
            const TextureBinding binding = texture.bind(unit, wrap);
            program.uniform1i("image", static_cast<GLint>(unit));
            program.uniform2f("size", static_cast<float>(width), static_cast<float>(height));
            program.uniform1i("per_pixel", coordinate ? 0 : 1);
            if (coordinate) {
                program.uniform2f("coordinate", (*coordinate)[0], (*coordinate)[1]);
            }
            quad_.render();
        });
    }

  private:
    engine::Program program_;
    engine::Geometry quad_;
};

class TextureTest : public gl_test::GlTest {};

// Each kind of data picks its own upload: Color allocates without data in the requested or default
// format, Depth always uses GL_DEPTH_COMPONENT24 with float type whatever format was asked for,
// and Pixels upload their words from memory as BGRA bytes.
TEST_F(TextureTest, StorageAndFormatsFollowTheKindOfData) {
    struct Case {
        std::string name;
        TextureData data;
        std::optional<GLenum> internal_format;
        GLenum expected_internal_format;
        GLenum format;
        GLenum type;
        std::string data_pointer;
    };
    // Eight words for the 4×2 image, so the Pixels cases pass the size check.
    const std::vector<std::uint32_t> pixels(4 * 2, 0xFF102030U);
    const Case cases[] = {
        {"colour", texture_data::Color{4, 2}, std::nullopt, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
         "null"},
        {"colour, float format", texture_data::Color{4, 2}, GL_RGB16F, GL_RGB16F, GL_RGBA,
         GL_UNSIGNED_BYTE, "null"},
        {"depth", texture_data::Depth{4, 2}, std::nullopt, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
         GL_FLOAT, "null"},
        {"depth ignores the format", texture_data::Depth{4, 2}, GL_RGBA32F, GL_DEPTH_COMPONENT24,
         GL_DEPTH_COMPONENT, GL_FLOAT, "null"},
        {"pixels", texture_data::Pixels{4, 2, pixels}, std::nullopt, GL_RGBA, GL_BGRA,
         GL_UNSIGNED_BYTE, "ptr"},
        {"pixels, sRGB format", texture_data::Pixels{4, 2, pixels}, GL_SRGB8_ALPHA8,
         GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, "ptr"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Held in an optional so the log can be ended once its calls are copied, before the state
        // queries below make GL calls of their own.
        std::optional<CallLog> log(std::in_place);
        const Texture texture(test.data, test.internal_format);
        const std::vector<std::string> calls = log->calls();
        log.reset();
        const std::string name = std::to_string(texture.handle());
        // Level 0 only, and no texture parameter: the binding's sampler decides the sampling.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{
                      "glGenTextures(1, *" + name + ")",
                      "glBindTexture(" + str(GL_TEXTURE_2D) + ", " + name + ")",
                      "glTexImage2D(" + str(GL_TEXTURE_2D) + ", 0, " +
                          str(test.expected_internal_format) + ", 4, 2, 0, " + str(test.format) +
                          ", " + str(test.type) + ", " + test.data_pointer + ")",
                      "glBindTexture(" + str(GL_TEXTURE_2D) + ", 0)",
                  }));
        // The queries confirm that the driver stored this format and size, not just that the call
        // was made.
        EXPECT_EQ(level_parameter(texture.handle(), GL_TEXTURE_INTERNAL_FORMAT),
                  static_cast<GLint>(test.expected_internal_format));
        EXPECT_EQ(level_parameter(texture.handle(), GL_TEXTURE_WIDTH), 4);
        EXPECT_EQ(level_parameter(texture.handle(), GL_TEXTURE_HEIGHT), 2);
        EXPECT_TRUE(gl_test::take_errors().empty());
    }
}

// Zero width or height, or a pixel count other than width × height (2 × 2 needs 4, so 3 fails),
// ends in a fatal error; the empty log shows the check runs before glGenTextures.
TEST_F(TextureTest, PixelsThatDoNotFillTheImageAreFatalBeforeAnyUpload) {
    struct Case {
        std::string name;
        texture_data::Pixels data;
        std::string message;
    };
    const Case cases[] = {
        {"no columns", {0, 3, {}}, "empty"},
        {"no rows", {3, 0, {}}, "empty"},
        {"nothing", {0, 0, {}}, "empty"},
        {"too few pixels", {2, 2, {1, 2, 3}}, "needs 4 pixels, got 3"},
        {"too many pixels", {1, 1, {1, 2}}, "needs 1 pixels, got 2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CallLog log;
        EXPECT_FATAL(Texture(test.data, std::nullopt), test.message);
        EXPECT_TRUE(log.calls().empty());
    }
}

// With GL_BGRA and unsigned bytes, a word 0xAARRGGBB stored on a little-endian host is read as the
// bytes B, G, R, A, so 0x8000FF00 becomes green with alpha 128. The first word lands in the bottom
// row because glTexImage2D fills from the lowest row up.
TEST_F(TextureTest, PackedPixelsSampleAsTheirColoursWithTheFirstRowAtTheBottom) {
    struct Case {
        std::string name;
        texture_data::Pixels data;
        std::vector<Rgba8> expected; // bottom row first, left to right
    };
    const Case cases[] = {
        {"opaque blue", {1, 1, {0xFF0000FFU}}, {{0, 0, 255, 255}}},
        {"four channels and rows",
         {2, 2, {0xFFFF0000U, 0x8000FF00U, 0xFF0000FFU, 0x40FFFFFFU}},
         {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 255, 255, 64}}},
    };
    const Sampling sampling;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Texture texture(test.data, std::nullopt);
        const int width = static_cast<int>(test.data.width);
        const int height = static_cast<int>(test.data.height);
        const auto image =
            sampling.draw(texture, 0, TextureWrapMode::ClampToEdge, width, height, std::nullopt);
        EXPECT_EQ(image.pixels, test.expected);
    }
}

// A binding makes a sampler with linear filtering and the given wrap on both axes and leaves its
// unit active; any wrap value but Repeat, here the out-of-range 7, clamps. Ending it unbinds
// texture and sampler and deletes the sampler, but neither restores the active unit nor deletes
// the texture.
TEST_F(TextureTest, BindingMakesALinearSamplerWithTheWrapModeOnItsUnit) {
    struct Case {
        std::string name;
        TextureWrapMode wrap;
        GLint expected_wrap;
    };
    const Case cases[] = {
        {"repeat", TextureWrapMode::Repeat, GL_REPEAT},
        {"clamp", TextureWrapMode::ClampToEdge, GL_CLAMP_TO_EDGE},
        {"any other byte clamps", static_cast<TextureWrapMode>(7), GL_CLAMP_TO_EDGE},
    };
    const Texture texture(texture_data::Color{2, 2}, std::nullopt);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Copied out of the binding so glIsSampler can check, after the scope ends, that the
        // sampler was deleted.
        GLuint sampler = 0;
        {
            const TextureBinding binding = texture.bind(2, test.wrap);
            sampler = binding.sampler();
            EXPECT_EQ(binding.unit(), 2U);
            EXPECT_EQ(gl_test::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
            EXPECT_EQ(unit_binding(2, GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture.handle()));
            EXPECT_EQ(unit_binding(2, GL_SAMPLER_BINDING), static_cast<GLint>(sampler));
            EXPECT_EQ(sampler_parameter(sampler, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
            EXPECT_EQ(sampler_parameter(sampler, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
            EXPECT_EQ(sampler_parameter(sampler, GL_TEXTURE_WRAP_S), test.expected_wrap);
            EXPECT_EQ(sampler_parameter(sampler, GL_TEXTURE_WRAP_T), test.expected_wrap);
        }
        EXPECT_EQ(gl_test::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2) << "the unit stays active";
        EXPECT_EQ(unit_binding(2, GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(unit_binding(2, GL_SAMPLER_BINDING), 0);
        EXPECT_FALSE(glIsSampler(sampler));
        EXPECT_TRUE(glIsTexture(texture.handle())) << "a binding does not own its texture";
    }
}

// The sampler is fully set up before the unit is touched. Release activates unit 3 again before
// unbinding, because glBindTexture acts on whichever unit is active, while glBindSampler names its
// unit outright.
TEST_F(TextureTest, BindingAndReleaseMakeTheirCallsInOrder) {
    const Texture texture(texture_data::Color{2, 2}, std::nullopt);
    const std::string name = std::to_string(texture.handle());
    CallLog log;
    std::string sampler;
    {
        // Built straight from the handle; the texture was made before the log, so only the
        // binding's calls are recorded.
        const TextureBinding binding(texture.handle(), 3, TextureWrapMode::Repeat);
        sampler = std::to_string(binding.sampler());
    }
    EXPECT_EQ(log.calls(), (std::vector<std::string>{
                               "glGenSamplers(1, *" + sampler + ")",
                               "glSamplerParameteri(" + sampler + ", " +
                                   str(GL_TEXTURE_MIN_FILTER) + ", " + str(GL_LINEAR) + ")",
                               "glSamplerParameteri(" + sampler + ", " +
                                   str(GL_TEXTURE_MAG_FILTER) + ", " + str(GL_LINEAR) + ")",
                               "glSamplerParameteri(" + sampler + ", " + str(GL_TEXTURE_WRAP_S) +
                                   ", " + str(GL_REPEAT) + ")",
                               "glSamplerParameteri(" + sampler + ", " + str(GL_TEXTURE_WRAP_T) +
                                   ", " + str(GL_REPEAT) + ")",
                               "glActiveTexture(" + str(GL_TEXTURE3) + ")",
                               "glBindTexture(" + str(GL_TEXTURE_2D) + ", " + name + ")",
                               "glBindSampler(3, " + sampler + ")",
                               "glActiveTexture(" + str(GL_TEXTURE3) + ")",
                               "glBindTexture(" + str(GL_TEXTURE_2D) + ", 0)",
                               "glBindSampler(3, 0)",
                               "glDeleteSamplers(1, *" + sampler + ")",
                           }));
}

// The later binding replaces the earlier one's texture and sampler on unit 1. Releasing either, in
// both orders, sets the unit's bindings to 0 even when it no longer held them, and deletes only
// its own sampler.
TEST_F(TextureTest, TwoBindingsOnOneUnitEachOwnTheirSampler) {
    const Texture first_texture(texture_data::Color{2, 2}, std::nullopt);
    const Texture second_texture(texture_data::Color{2, 2}, std::nullopt);
    for (const bool release_later_first : {true, false}) {
        SCOPED_TRACE(release_later_first ? "later released first" : "earlier released first");
        std::optional<TextureBinding> earlier(first_texture.bind(1, TextureWrapMode::Repeat));
        std::optional<TextureBinding> later(second_texture.bind(1, TextureWrapMode::Repeat));
        const GLuint earlier_sampler = earlier->sampler();
        const GLuint later_sampler = later->sampler();
        EXPECT_NE(earlier_sampler, later_sampler);
        EXPECT_EQ(unit_binding(1, GL_TEXTURE_BINDING_2D),
                  static_cast<GLint>(second_texture.handle()));
        EXPECT_EQ(unit_binding(1, GL_SAMPLER_BINDING), static_cast<GLint>(later_sampler));

        // References into the optionals, so reset ends the bindings in the order this pass
        // chooses.
        auto& first_released = release_later_first ? later : earlier;
        auto& second_released = release_later_first ? earlier : later;
        const GLuint first_sampler = first_released->sampler();
        const GLuint second_sampler = second_released->sampler();
        first_released.reset();
        EXPECT_EQ(unit_binding(1, GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(unit_binding(1, GL_SAMPLER_BINDING), 0);
        EXPECT_FALSE(glIsSampler(first_sampler));
        EXPECT_TRUE(glIsSampler(second_sampler));
        second_released.reset();
        EXPECT_FALSE(glIsSampler(second_sampler));
    }
}

// With two texels, s = 1.25 under Repeat wraps to 0.25, the centre of the left texel; under
// ClampToEdge it is held at 1 − 1/(2·2) = 0.75, the centre of the right texel. t = 0.5 is the
// centre of the single row, so neither result blends two texels.
TEST_F(TextureTest, TheBindingsSamplerDecidesHowTheUnitWraps) {
    // Left texel red, right texel green; s = 1.25 wraps onto red or clamps onto green.
    const Texture texture(texture_data::Pixels{2, 1, {0xFFFF0000U, 0xFF00FF00U}}, std::nullopt);
    struct Case {
        std::string name;
        TextureWrapMode wrap;
        Rgba8 expected;
    };
    const Case cases[] = {
        {"repeat", TextureWrapMode::Repeat, {255, 0, 0, 255}},
        {"clamp", TextureWrapMode::ClampToEdge, {0, 255, 0, 255}},
    };
    const Sampling sampling;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A single pixel sampled at the fixed coordinate through a binding on unit 3.
        const auto image = sampling.draw(texture, 3, test.wrap, 1, 1, std::array{1.25F, 0.5F});
        EXPECT_EQ(image.at(0, 0), test.expected);
    }
}

// A moved-from Texture has handle 0, and destroying it leaves the moved-to texture alive.
// Destroying a moved-from binding likewise leaves unit 0's sampler bound and undeleted, while the
// moved-to binding keeps the unit and the sampler.
TEST_F(TextureTest, MovedFromTexturesAndBindingsReleaseNothing) {
    std::optional<Texture> source(std::in_place, texture_data::Color{1, 1}, std::nullopt);
    const Texture texture = std::move(*source);
    EXPECT_EQ(source->handle(), 0U);
    source.reset();
    EXPECT_TRUE(glIsTexture(texture.handle()));

    std::optional<TextureBinding> first(texture.bind(0, TextureWrapMode::Repeat));
    const TextureBinding moved = std::move(*first);
    first.reset();
    EXPECT_EQ(moved.unit(), 0U);
    EXPECT_TRUE(glIsSampler(moved.sampler()));
    EXPECT_EQ(unit_binding(0, GL_SAMPLER_BINDING), static_cast<GLint>(moved.sampler()));
}

} // namespace
