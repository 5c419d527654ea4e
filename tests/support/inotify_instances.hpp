#pragma once
// How many inotify instances this process holds open, read from /proc, for tests that check that
// directory watchers share one instead of using up the user's few.

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace test_support {

inline std::size_t inotify_instances() {
    namespace fs = std::filesystem;
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator fd("/proc/self/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        std::error_code gone; // a descriptor that another thread closed meanwhile
        if (fs::read_symlink(fd->path(), gone) == "anon_inode:inotify") {
            ++count;
        }
    }
    return count;
}

} // namespace test_support
