#pragma once
// A temporary working directory for one run of the demo, with an assets/ tree of the test's own:
// a project that draws one full-screen shader, the six preloaded images (tiny PNG and JPEG
// files) and a short silent MP3. Removed when the test ends.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace e2e {

// The images the demo loads before the music, in that order.
inline constexpr std::array<std::string_view, 6> PRELOADED_IMAGES = {
    "conveyor.png", "dirt.jpg", "end.png", "brastovel.png", "brastovel_english.png", "title.png",
};

// The fragment shader the default project draws with. The demo opens it in its first frame and
// again in the first frame after the file changes, so frames can be seen from outside.
inline constexpr std::string_view PROBE_SHADER = "probe.frag";

inline constexpr std::string_view PROBE_PROJECT =
    "<?xml version=\"1.0\"?>\n"
    "<project>\n"
    "  <node type=\"ParentNode\"><property name=\"name\" value=\"root\"/>"
    "<child index=\"1\"/></node>\n"
    "  <node type=\"ShaderToyNode\"><property name=\"name\" value=\"probe\"/>"
    "<property name=\"file_path\" value=\"assets/probe.frag\"/></node>\n"
    "</project>\n";

class DemoDirectory {
  public:
    DemoDirectory();
    DemoDirectory(const DemoDirectory&) = delete;
    DemoDirectory& operator=(const DemoDirectory&) = delete;
    ~DemoDirectory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path asset(std::string_view name) const { return path_ / "assets" / name; }

    void write_project(std::string_view xml) const;
    void remove_asset(std::string_view name) const;
    // Sets the asset's access and write times to now: a change the demo's watcher reports, made
    // without opening the file.
    void touch_asset(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

} // namespace e2e
