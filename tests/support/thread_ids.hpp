#pragma once
// Which threads of this process started since a moment, read from /proc, for tests that check
// that watching starts and ends exactly the threads it should.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace test_support {

using ThreadIds = std::set<std::string>;

// The ids of this process's threads. A sanitizer's runtime starts a thread of its own when the
// program starts its first one, so one is started and joined before the first look: counting
// from then on sees only the threads that the code under test starts.
inline ThreadIds thread_ids() {
    static const bool runtime_threads_started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtime_threads_started;
    ThreadIds ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

// How many threads run now that did not run at `before`. A new thread is listed as soon as it
// has been started; a thread that was already there and ends meanwhile does not count.
inline std::size_t started_since(const ThreadIds& before) {
    return static_cast<std::size_t>(std::ranges::count_if(
        thread_ids(), [&](const std::string& id) { return !before.contains(id); }));
}

// Waits until every thread started since `before` is gone. A joined thread stays listed for a
// moment after the join returns, so looking at once would fail now and then.
inline std::size_t remaining_since(const ThreadIds& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t remaining = started_since(before);
    while (remaining != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        remaining = started_since(before);
    }
    return remaining;
}

} // namespace test_support
