// Latency from the close of a written file to its DirectoryEvent on the channel, over 100 writes.
// "spin" polls the channel without pause; "sleep_1ms" polls the way an asset's watcher thread
// does, sleeping 1 ms whenever the channel is empty.

#include "platform/directory_watcher.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes per iteration; with Iterations(1) each run collects exactly 100 latencies.
constexpr int writes = 100;

// Loops on partial writes; a failed open gives fd -1, whose write fails and aborts.
void write_all(int fd, const std::string& content) {
    auto left = content.size();
    while (left > 0) {
        // Resumes after what was already written: with 4096 bytes and 1000 left the write starts
        // at offset 3096.
        const auto count = ::write(fd, content.data() + (content.size() - left), left);
        if (count <= 0) {
            std::abort();
        }
        left -= static_cast<std::size_t>(count);
    }
}

void BM_WatcherLatency(benchmark::State& state) {
    // Arg 0 yields between polls ("spin"); Arg 1 sleeps 1 ms.
    const bool sleep_between_polls = state.range(0) != 0;
    const auto dir =
        fs::temp_directory_path() / ("watcher_latency_bench_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same pid left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto file = dir / "texture.png";
    const std::string content(4096, 'p');

    std::vector<double> latencies;
    for (auto _ : state) {
        // A fresh channel and watcher per iteration; the watcher is destroyed at the end of it.
        auto [sender, receiver] = platform::make_channel<platform::DirectoryEvent>();
        platform::DirectoryWatcher watcher(std::move(sender));
        watcher.watch(dir);
        for (int i = 0; i < writes; ++i) {
            // O_TRUNC rewrites the same file each time.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            write_all(fd, content);
            // Taken before close, so the close itself counts towards the latency.
            const auto closed = Clock::now(); // the event is raised by the close
            ::close(fd);
            for (;;) {
                auto result = receiver.try_receive();
                // A message for another path is dropped and the channel polled again at once; only
                // an empty channel makes the loop wait.
                if (result.message && result.message->path == file) {
                    break;
                }
                if (!result.message) {
                    if (sleep_between_polls) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    } else {
                        std::this_thread::yield();
                    }
                }
            }
            latencies.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - closed).count());
        }
    }
    // Sorted for the percentiles: with 100 latencies the median is index 50, p90 index 90 and the
    // worst index 99.
    std::sort(latencies.begin(), latencies.end());
    state.counters["writes"] = static_cast<double>(latencies.size());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p90_us"] = latencies[latencies.size() * 9 / 10];
    state.counters["worst_us"] = latencies.back();
    fs::remove_all(dir);
}

// Reported as sleep_1ms:0 and sleep_1ms:1.
BENCHMARK(BM_WatcherLatency)
    ->ArgName("sleep_1ms")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
