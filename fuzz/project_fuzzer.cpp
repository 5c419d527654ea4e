// Reads the input as a project file with every built-in node type. Without an OpenGL context the
// types that make GL objects when created end in the loader's fatal stub; the others are created
// and get their properties and children set, so the reader's whole path is reached.

#include "deserialization.hpp"
#include "platform/fatal.hpp"

#include "input_file.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::InputDirectory directory;
    const auto path = directory.write("project.demo", data, size);
    try {
        const auto nodes = deserialization::open_project(path.string());
    } catch (const platform::FatalError&) {
        // The expected end of a bad project.
    }
    return 0;
}
