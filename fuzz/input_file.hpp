#pragma once
// The readers under test take a path, so each fuzz input is written to a file of a private
// directory first; the directory is removed when the process ends normally.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

class InputDirectory {
  public:
    InputDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/quillarine-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        directory_ = pattern;
    }
    InputDirectory(const InputDirectory&) = delete;
    InputDirectory& operator=(const InputDirectory&) = delete;
    ~InputDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Writes the input to `name` in the directory, whole, and returns its path.
    std::filesystem::path write(const std::string& name, const std::uint8_t* data,
                                std::size_t size) const {
        const std::filesystem::path path = directory_ / name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) ||
            std::fclose(file) != 0) {
            std::perror(path.c_str());
            std::abort();
        }
        return path;
    }

  private:
    std::filesystem::path directory_;
};

} // namespace fuzz_support
