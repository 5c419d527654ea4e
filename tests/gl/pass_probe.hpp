#pragma once
// Helpers for tests of nodes that chain full-screen passes: probe shaders that declare and use
// exactly the inputs a pass is fed, and a reading of a call log as one line per pass.
//
// A pass line reads "<framebuffer> <x>,<y>,<w>x<h> <input> ... draw release=<units>", with the
// framebuffer named by the caller's labels, and each input as the shader sees it:
// "resolution=1920,803", "focusDepth=10", "colorTex@0=geometry.0" (sampler, unit and the
// labelled texture bound there). A sampler whose wrap is not clamp-to-edge adds "repeat".

#include "scratch_assets.hpp"

#include <GL/glcorearb.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pass_probe {

inline const char* const QUAD_VERTEX = R"(#version 410 core
layout(location = 0) in vec2 position;
out vec2 uv;
void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

struct Uniform {
    std::string type; // "float", "vec2" or "sampler2D"
    std::string name;
};

// A fragment shader that declares `uniforms` and uses every one of them, so none is optimised
// away. Its picture is `body`, a GLSL expression that may use them and `uv`.
inline std::string probe_fragment(const std::vector<Uniform>& uniforms,
                                  const std::string& body = "vec4(0.0)") {
    std::string source = "#version 410 core\nin vec2 uv;\nout vec4 frag_color;\n";
    std::string sum = "0.0";
    for (const Uniform& uniform : uniforms) {
        source += "uniform " + uniform.type + " " + uniform.name + ";\n";
        if (uniform.type == "sampler2D") {
            sum += " + texture(" + uniform.name + ", uv).r";
        } else if (uniform.type == "vec2") {
            sum += " + " + uniform.name + ".x + " + uniform.name + ".y";
        } else {
            sum += " + " + uniform.name;
        }
    }
    // The sum decides nothing visible but cannot be folded away.
    source += "void main() {\n    float used = " + sum + ";\n    frag_color = " + body +
              ";\n    if (used == -12345.0) { frag_color.a += 1.0; }\n}\n";
    return source;
}

inline std::string format_float(const std::string& text) {
    char out[32];
    std::snprintf(out, sizeof out, "%g", std::stod(text));
    return out;
}

inline std::vector<std::string> arguments(const std::string& call) {
    const std::size_t open = call.find('(');
    const std::string inside = call.substr(open + 1, call.rfind(')') - open - 1);
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start <= inside.size()) {
        const std::size_t comma = inside.find(", ", start);
        args.push_back(inside.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 2;
    }
    return args;
}

inline std::string function_of(const std::string& call) {
    return call.substr(0, call.find('('));
}

// One line per pass (a program put in use and taken out of use again) of the logged calls.
// `framebuffers` and `textures` name GL objects; an unnamed one prints as its number.
inline std::vector<std::string> pass_lines(const std::vector<std::string>& calls,
                                           const std::map<std::string, std::string>& framebuffers,
                                           const std::map<std::string, std::string>& textures) {
    const auto label = [](const std::map<std::string, std::string>& names, const std::string& id) {
        const auto found = names.find(id);
        return found == names.end() ? id : found->second;
    };
    std::vector<std::string> lines;
    std::string framebuffer = "?";
    std::string viewport = "?";
    std::string line;
    std::string uniform;
    std::string bound_texture;
    std::string released;
    bool in_pass = false;
    for (const std::string& call : calls) {
        const std::string function = function_of(call);
        const std::vector<std::string> args = arguments(call);
        if (function == "glBindFramebuffer") {
            framebuffer = label(framebuffers, args[1]);
        } else if (function == "glViewport") {
            viewport = args[0] + "," + args[1] + "," + args[2] + "x" + args[3];
        } else if (function == "glUseProgram" && args[0] != "0") {
            in_pass = true;
            line = framebuffer + " " + viewport;
            released.clear();
        } else if (!in_pass) {
            continue;
        } else if (function == "glUseProgram") {
            lines.push_back(line + " release=" + released);
            in_pass = false;
        } else if (function == "glGetUniformLocation") {
            const std::size_t quote = call.find('"');
            uniform = call.substr(quote + 1, call.find('"', quote + 1) - quote - 1);
        } else if (function == "glUniform1f") {
            line += " " + uniform + "=" + format_float(args[1]);
        } else if (function == "glUniform2f") {
            line += " " + uniform + "=" + format_float(args[1]) + "," + format_float(args[2]);
        } else if (function == "glUniform1i") {
            line += " " + uniform + "@" + args[1] + "=" + label(textures, bound_texture);
        } else if (function == "glSamplerParameteri" &&
                   (args[1] == "10242" || args[1] == "10243") && args[2] != "33071") {
            line += " repeat";
        } else if (function == "glBindTexture") {
            bound_texture = args[1];
        } else if (function == "glBindSampler" && args[1] == "0") {
            released += (released.empty() ? "" : ",") + args[0];
        } else if (function == "glDrawArrays") {
            line += " draw";
        }
    }
    return lines;
}

} // namespace pass_probe
