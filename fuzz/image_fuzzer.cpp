// Loads the input as an image file: as a PNG when it starts like one, as a JPEG otherwise.

#include "platform/fatal.hpp"
#include "platform/image_file_loader.hpp"

#include "input_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::InputDirectory directory;
    const bool png = size > 0 && data[0] == 0x89;
    const auto path = directory.write(png ? "input.png" : "input.jpg", data, size);
    try {
        const platform::Image image = platform::load_image(path);
        if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
            std::abort();
        }
    } catch (const platform::ImageError&) {
        // The expected end of data that does not decode.
    } catch (const platform::FatalError&) {
    }
    return 0;
}
