/*
 * Checks engine::RenderTarget and engine::ResizableRenderTarget against the live GL state of the
 * test context. Small query helpers bind a framebuffer, texture or renderbuffer, read one
 * parameter and bind 0 again. expect_layout combines them to compare a target's reported size,
 * colour textures and depth object with what GL says is attached. The tests cover construction,
 * the sixteen-attachment limit, sampling bindings, routing of fragment outputs, deletion order and
 * how a resizable target rebuilds. CallLog records the GL calls made while it is alive, so tests
 * can assert on the order of calls or that there were none.
 */
#include "call_log.hpp"
#include "expect_fatal.hpp"
#include "gl_environment.hpp"
#include "primitives.hpp"
#include "render_target.hpp"
#include "resizable_render_target.hpp"
#include "shaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

using engine::RenderTarget;
using engine::RenderTargetDepth;
using engine::ResizableRenderTarget;
using engine::TextureWrapMode;
using gl_test::CallLog;

// Reads one property of an attachment of the given framebuffer. The framebuffer is bound only for
// the query, and afterwards binding 0 is set rather than whatever was bound before, so callers
// must not rely on an earlier binding surviving.
GLint attachment_parameter(GLuint framebuffer, GLenum attachment, GLenum name) {
    GLint value = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return value;
}

// Draw buffer state belongs to the bound framebuffer, so the framebuffer is bound before reading
// GL_DRAW_BUFFER0 + index; index 2 reads the third entry of that framebuffer's draw buffer list.
GLint draw_buffer(GLuint framebuffer, GLuint index) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLint value = gl_test::get_integer(GL_DRAW_BUFFER0 + index);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return value;
}

// Queries mip level 0, the only level the layout checks look at, and leaves texture 0 bound on the
// active unit.
GLint texture_parameter(GLuint texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Uses the same bind, query and unbind pattern for a renderbuffer; it is used for the depth
// renderbuffer's format and size.
GLint renderbuffer_parameter(GLuint renderbuffer, GLenum name) {
    GLint value = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return value;
}

// Switches the active texture unit and leaves it switched, which is why tests that call this end
// by making unit 0 active again.
GLint unit_texture(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    return gl_test::get_integer(GL_TEXTURE_BINDING_2D);
}

// A framebuffer can both attach and draw to only as many colour outputs as the smaller of the two
// limits, so that is the count a target can use fully; with 8 attachments and 8 draw buffers it is
// 8.
std::uint32_t driver_attachment_limit() {
    return static_cast<std::uint32_t>(std::min(gl_test::get_integer(GL_MAX_COLOR_ATTACHMENTS),
                                               gl_test::get_integer(GL_MAX_DRAW_BUFFERS)));
}

// Everything a target is made of, checked against the GL objects behind it.
void expect_layout(const RenderTarget& target, std::uint32_t width, std::uint32_t height,
                   RenderTargetDepth depth, std::uint32_t count, GLenum internal_format) {
    const GLuint fbo = target.fbo_handle();
    EXPECT_TRUE(glIsFramebuffer(fbo));
    EXPECT_EQ(target.width(), width);
    EXPECT_EQ(target.height(), height);
    // An ASSERT, because the loop below indexes color_textures() up to count and would read past
    // the end if the sizes differed.
    ASSERT_EQ(target.color_textures().size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("colour attachment " + std::to_string(i));
        const GLuint texture = target.color_textures()[i].handle();
        EXPECT_EQ(attachment_parameter(fbo, GL_COLOR_ATTACHMENT0 + i,
                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
                  GL_TEXTURE);
        EXPECT_EQ(attachment_parameter(fbo, GL_COLOR_ATTACHMENT0 + i,
                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                  static_cast<GLint>(texture));
        // Draw buffer i must name attachment i, so fragment output location i lands in colour
        // texture i.
        EXPECT_EQ(draw_buffer(fbo, i), static_cast<GLint>(GL_COLOR_ATTACHMENT0 + i));
        EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_INTERNAL_FORMAT),
                  static_cast<GLint>(internal_format));
        EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_WIDTH), static_cast<GLint>(width));
        EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_HEIGHT), static_cast<GLint>(height));
    }
    // This is only checked below the limit, since at the limit there is no slot count to query.
    // With count 2 and a limit of 8, slot 2 must have nothing attached and draw buffer 2 must be
    // GL_NONE, which shows there is no stray attachment.
    if (count < driver_attachment_limit()) {
        EXPECT_EQ(attachment_parameter(fbo, GL_COLOR_ATTACHMENT0 + count,
                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
                  GL_NONE);
        EXPECT_EQ(draw_buffer(fbo, count), GL_NONE);
    }
    // Both values are read up front, but the None case compares only the type.
    const GLint depth_type =
        attachment_parameter(fbo, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    const GLint depth_name =
        attachment_parameter(fbo, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    switch (depth) {
    case RenderTargetDepth::None:
        EXPECT_EQ(depth_type, GL_NONE);
        EXPECT_FALSE(target.depth_renderbuffer());
        EXPECT_FALSE(target.depth_texture());
        break;
    case RenderTargetDepth::Renderbuffer:
        // An ASSERT, because the lines below dereference the renderbuffer handle.
        ASSERT_TRUE(target.depth_renderbuffer());
        EXPECT_FALSE(target.depth_texture());
        EXPECT_EQ(depth_type, GL_RENDERBUFFER);
        EXPECT_EQ(depth_name, static_cast<GLint>(*target.depth_renderbuffer()));
        // A depth renderbuffer is always 24-bit depth, and its size must follow the target's width
        // and height.
        EXPECT_EQ(
            renderbuffer_parameter(*target.depth_renderbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT),
            GL_DEPTH_COMPONENT24);
        EXPECT_EQ(renderbuffer_parameter(*target.depth_renderbuffer(), GL_RENDERBUFFER_WIDTH),
                  static_cast<GLint>(width));
        EXPECT_EQ(renderbuffer_parameter(*target.depth_renderbuffer(), GL_RENDERBUFFER_HEIGHT),
                  static_cast<GLint>(height));
        break;
    case RenderTargetDepth::Texture:
        // The ASSERT stops before an absent depth texture's handle is used; for a depth texture
        // only the format is compared, not the size.
        ASSERT_TRUE(target.depth_texture());
        EXPECT_FALSE(target.depth_renderbuffer());
        EXPECT_EQ(depth_type, GL_TEXTURE);
        EXPECT_EQ(depth_name, static_cast<GLint>(target.depth_texture()->handle()));
        EXPECT_EQ(texture_parameter(target.depth_texture()->handle(), GL_TEXTURE_INTERNAL_FORMAT),
                  GL_DEPTH_COMPONENT24);
        break;
    }
}

class RenderTargetTest : public gl_test::GlTest {};

TEST_F(RenderTargetTest, TargetsAttachWhatTheyAreAskedForAndLeaveFramebufferZeroBound) {
    // Each row gives the constructor arguments and, separately, what should come out, because a
    // missing count or format is filled in by the target.
    struct Case {
        std::string name;
        std::uint32_t width;
        std::uint32_t height;
        RenderTargetDepth depth;
        std::optional<std::uint32_t> count;
        std::optional<GLenum> format;
        std::uint32_t expected_count;
        GLenum expected_format;
    };
    // A row with no count and no format expects one GL_RGBA attachment. In the depth-texture row
    // with count 0, expected_format is never checked, because expect_layout's loop runs zero
    // times. The zero-size row shows that a 0 x 0 target is accepted and still gets its
    // attachments.
    const Case cases[] = {
        {"defaults with a depth renderbuffer", 256, 256, RenderTargetDepth::Renderbuffer,
         std::nullopt, std::nullopt, 1, GL_RGBA},
        {"three float attachments", 64, 32, RenderTargetDepth::None, 3, GL_RGB32F, 3, GL_RGB32F},
        {"no colour, a depth texture", 16, 8, RenderTargetDepth::Texture, 0, std::nullopt, 0,
         GL_RGBA},
        {"as many as the driver draws", 4, 4, RenderTargetDepth::None, driver_attachment_limit(),
         GL_RGBA8, driver_attachment_limit(), GL_RGBA8},
        {"zero size", 0, 0, RenderTargetDepth::Renderbuffer, 1, std::nullopt, 1, GL_RGBA},
    };
    // This second framebuffer exists only to be bound before each construction. The later check
    // that binding 0 is current then shows that the constructor unbinds, not merely that it never
    // bound anything.
    const RenderTarget bound_before(1, 1, RenderTargetDepth::None, std::nullopt, std::nullopt);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        glBindFramebuffer(GL_FRAMEBUFFER, bound_before.fbo_handle());
        const RenderTarget target(test.width, test.height, test.depth, test.count, test.format);
        // The constructor binds its framebuffer and renderbuffer to attach objects, and both
        // bindings must be back at 0 when it returns.
        EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(gl_test::get_integer(GL_RENDERBUFFER_BINDING), 0);
        expect_layout(target, test.width, test.height, test.depth, test.expected_count,
                      test.expected_format);
        // Neither construction nor the layout queries may raise a GL error.
        EXPECT_TRUE(gl_test::take_errors().empty());
    }
}

TEST_F(RenderTargetTest, SixteenColourAttachmentsAreTheLimit) {
    {
        // Beyond what a driver supports the attachments fail in GL, unchecked, like any other.
        const RenderTarget sixteen(2, 2, RenderTargetDepth::None, 16, std::nullopt);
        // Sixteen is accepted even where the driver allows fewer, and the target keeps all sixteen
        // textures.
        EXPECT_EQ(sixteen.color_textures().size(), 16U);
        // Collects the errors those attachments raised and ignores them, so they are not reported
        // by later checks.
        gl_test::take_errors();
    }
    // 17 is the first count past the limit and 1000 a far one; both are refused, with the count in
    // the message.
    for (const std::uint32_t count : {17U, 1000U}) {
        CallLog log;
        EXPECT_FATAL(RenderTarget(2, 2, RenderTargetDepth::None, count, std::nullopt),
                     "at most 16 colour attachments, " + std::to_string(count) + " asked for");
        // An empty log shows the count is checked before any GL object is generated, so a refused
        // target leaves nothing behind.
        EXPECT_TRUE(log.calls().empty()) << "made GL objects before refusing";
    }
}

TEST_F(RenderTargetTest, BindingATextureTheTargetLacksIsFatal) {
    struct Case {
        std::string name;
        RenderTargetDepth depth;
        std::optional<std::uint32_t> count;
        std::function<void(const RenderTarget&)> bind;
        std::string message;
    };
    // Indices are zero-based, so texture 2 of a two-texture target is out of range. A depth
    // renderbuffer exists but cannot be sampled, so it is refused just like having no depth at
    // all.
    const Case cases[] = {
        {"colour 0 of none", RenderTargetDepth::None, 0,
         [](const RenderTarget& t) { (void)t.bind_texture(0, 0, TextureWrapMode::Repeat); },
         "Colour texture 0 does not exist"},
        {"colour 2 of two", RenderTargetDepth::Texture, 2,
         [](const RenderTarget& t) { (void)t.bind_texture(2, 0, TextureWrapMode::Repeat); },
         "Colour texture 2 does not exist"},
        {"depth of a renderbuffer target", RenderTargetDepth::Renderbuffer, std::nullopt,
         [](const RenderTarget& t) { (void)t.bind_depth_texture(0, TextureWrapMode::Repeat); },
         "no depth texture"},
        {"depth of a target without depth", RenderTargetDepth::None, std::nullopt,
         [](const RenderTarget& t) { (void)t.bind_depth_texture(0, TextureWrapMode::Repeat); },
         "no depth texture"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const RenderTarget target(4, 4, test.depth, test.count, std::nullopt);
        CallLog log;
        EXPECT_FATAL(test.bind(target), test.message);
        // The refusal must come before the sampler that a binding needs is created.
        EXPECT_TRUE(log.calls().empty()) << "made a sampler before refusing";
    }
}

TEST_F(RenderTargetTest, BindingSelectsTheChosenTexture) {
    const RenderTarget target(4, 4, RenderTargetDepth::Texture, 3, std::nullopt);
    for (std::uint32_t index = 0; index < 3; ++index) {
        // The binding lives only for this iteration, and each new one on unit 4 must replace the
        // texture the previous one put there.
        const engine::TextureBinding binding =
            target.bind_texture(index, 4, TextureWrapMode::ClampToEdge);
        EXPECT_EQ(binding.unit(), 4U);
        EXPECT_EQ(unit_texture(4), static_cast<GLint>(target.color_textures()[index].handle()));
    }
    {
        const engine::TextureBinding binding =
            target.bind_depth_texture(5, TextureWrapMode::ClampToEdge);
        EXPECT_EQ(unit_texture(5), static_cast<GLint>(target.depth_texture()->handle()));
    }
    // unit_texture left unit 5 active; making unit 0 active again keeps later tests on their
    // default unit.
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(RenderTargetTest, FragmentOutputIGoesToAttachmentI) {
    const RenderTarget target(4, 4, RenderTargetDepth::Renderbuffer, 3, GL_RGBA8);
    // Locations 0, 1 and 2 write pure red, green and blue, so each attachment's colour shows which
    // output reached it.
    const engine::Program program(R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)",
                                  R"(#version 330 core
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
layout(location = 2) out vec4 third;
void main() {
    first = vec4(1.0, 0.0, 0.0, 1.0);
    second = vec4(0.0, 1.0, 0.0, 1.0);
    third = vec4(0.0, 0.0, 1.0, 1.0);
}
)");
    const engine::Geometry quad = engine::primitives::quad();
    // The viewport is saved and restored because the test shrinks it to the 4 x 4 target, and
    // later tests draw with their own viewport.
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo_handle());
    glViewport(0, 0, 4, 4);
    {
        // The program stays bound only for the draw.
        const engine::ProgramBinding bound = program.bind();
        quad.render();
    }
    const std::array<std::array<std::uint8_t, 4>, 3> expected{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
    // Reading pixel (2, 1) from attachment i must give output i; for example, attachment 1 reads
    // 0, 255, 0, 255.
    for (GLenum i = 0; i < 3; ++i) {
        glReadBuffer(GL_COLOR_ATTACHMENT0 + i);
        EXPECT_EQ(gl_test::read_pixel(2, 1), expected[i]) << "attachment " << i;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

TEST_F(RenderTargetTest, ReleaseDeletesTheFramebufferFirstThenDepthAndTexturesInOrder) {
    for (const RenderTargetDepth depth :
         {RenderTargetDepth::Renderbuffer, RenderTargetDepth::Texture}) {
        // The target is held in an optional so that reset() destroys it while the call log is
        // recording.
        std::optional<RenderTarget> target(std::in_place, 4, 4, depth, 2, std::nullopt);
        // Formats a handle the way the log prints a pointer argument, so handle 7 becomes *7).
        const auto name = [](GLuint value) { return "*" + std::to_string(value) + ")"; };
        // The expected order is the framebuffer first, then a depth renderbuffer, then the colour
        // textures in index order, and a depth texture last of all.
        std::vector<std::string> expected{"glDeleteFramebuffers(1, " + name(target->fbo_handle())};
        if (depth == RenderTargetDepth::Renderbuffer) {
            expected.push_back("glDeleteRenderbuffers(1, " + name(*target->depth_renderbuffer()));
        }
        for (const engine::Texture& texture : target->color_textures()) {
            expected.push_back("glDeleteTextures(1, " + name(texture.handle()));
        }
        if (depth == RenderTargetDepth::Texture) {
            expected.push_back("glDeleteTextures(1, " + name(target->depth_texture()->handle()));
        }
        CallLog log;
        target.reset();
        EXPECT_EQ(log.calls(), expected);
    }
}

class ResizableRenderTargetTest : public gl_test::GlTest {};

TEST_F(ResizableRenderTargetTest, TheSameSizeMakesNoCallAndKeepsTheTarget) {
    ResizableRenderTarget resizable(256, 256, RenderTargetDepth::Renderbuffer, 2, GL_RGBA16F);
    // Asking at the construction size returns the existing target, so the layout can be checked
    // before logging starts.
    expect_layout(resizable.render_target(256, 256), 256, 256, RenderTargetDepth::Renderbuffer, 2,
                  GL_RGBA16F);
    const GLuint fbo = resizable.fbo_handle();
    CallLog log;
    const RenderTarget& first = resizable.render_target(256, 256);
    const RenderTarget& second = resizable.render_target(256, 256);
    // No GL call and the very same object show that a repeat request at an unchanged size is only
    // a lookup.
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.fbo_handle(), fbo);
}

TEST_F(ResizableRenderTargetTest, ANewSizeBuildsTheNewTargetBeforeReleasingTheOld) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    // Wider, taller and much smaller sizes each trigger a rebuild.
    for (const Case& test : {Case{512, 256}, Case{256, 512}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        ResizableRenderTarget resizable(256, 256, RenderTargetDepth::Renderbuffer, 2, GL_RGBA16F);
        const GLuint old_fbo = resizable.fbo_handle();
        // This is the construction size, so it fetches without rebuilding.
        const GLuint old_texture = resizable.render_target(256, 256).color_textures()[0].handle();
        std::vector<std::string> calls;
        {
            CallLog log;
            const RenderTarget& target = resizable.render_target(test.width, test.height);
            // The calls are copied while the log is alive so they can be examined after it ends.
            calls = log.calls();
            EXPECT_NE(target.fbo_handle(), old_fbo);
            EXPECT_EQ(resizable.fbo_handle(), target.fbo_handle());
        }
        // Every object of the new target exists before the first one of the old is deleted.
        const auto first_delete = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.starts_with("glDelete");
        });
        // At least one deletion must happen, because the old target is released during the resize.
        ASSERT_NE(first_delete, calls.end());
        // The old framebuffer is the first object deleted, which matches RenderTarget's own
        // release order.
        EXPECT_EQ(*first_delete, "glDeleteFramebuffers(1, *" + std::to_string(old_fbo) + ")");
        EXPECT_TRUE(std::none_of(first_delete, calls.end(),
                                 [](const auto& call) { return call.starts_with("glGen"); }));
        // The old framebuffer and the old first colour texture must no longer exist as GL objects.
        EXPECT_FALSE(glIsFramebuffer(old_fbo));
        EXPECT_FALSE(glIsTexture(old_texture));
        EXPECT_EQ(resizable.width(), test.width);
        EXPECT_EQ(resizable.height(), test.height);
        expect_layout(resizable.render_target(test.width, test.height), test.width, test.height,
                      RenderTargetDepth::Renderbuffer, 2, GL_RGBA16F);
    }
}

TEST_F(ResizableRenderTargetTest, BindingsForwardToTheCurrentTarget) {
    ResizableRenderTarget resizable(8, 8, RenderTargetDepth::Texture, 2, std::nullopt);
    // 16 x 4 differs from 8 x 8, so this rebuilds, and the bindings below must use the rebuilt
    // target's textures.
    const RenderTarget& target = resizable.render_target(16, 4);
    {
        const engine::TextureBinding colour = resizable.bind_texture(1, 2, TextureWrapMode::Repeat);
        EXPECT_EQ(unit_texture(2), static_cast<GLint>(target.color_textures()[1].handle()));
        const engine::TextureBinding depth =
            resizable.bind_depth_texture(3, TextureWrapMode::Repeat);
        EXPECT_EQ(unit_texture(3), static_cast<GLint>(target.depth_texture()->handle()));
    }
    // Index 2 of two textures is out of range on a resizable target as well.
    EXPECT_FATAL((void)resizable.bind_texture(2, 0, TextureWrapMode::Repeat), "does not exist");
    ResizableRenderTarget without_depth(8, 8, RenderTargetDepth::None, std::nullopt, std::nullopt);
    EXPECT_FATAL((void)without_depth.bind_depth_texture(0, TextureWrapMode::Repeat),
                 "no depth texture");
    // unit_texture left unit 3 active, so unit 0 is made active again for later tests.
    glActiveTexture(GL_TEXTURE0);
}

} // namespace
