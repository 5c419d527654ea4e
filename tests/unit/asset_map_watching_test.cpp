// The asset map over real directory watchers and real files: a project's worth of shaders in one
// directory, each key with its own watcher and watcher thread.

#include "asset_map.hpp"

#include "inotify_instances.hpp"
#include "thread_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::inotify_instances;
using test_support::remaining_since;
using test_support::started_since;
using test_support::thread_ids;
using test_support::ThreadIds;

using Map = engine::AssetMap<std::string, std::string>;

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AssetMapWatchingTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern names the directory
        // it created; a null return means nothing was made, and the test stops here.
        std::string pattern = (fs::temp_directory_path() / "quillarine-watching-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        assets_ = base_ / "assets";
        fs::create_directories(assets_);
    }
    // Removes the whole temporary tree, including every shader file the test wrote.
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    fs::path assets_;
};

TEST_F(AssetMapWatchingTest, TwoHundredShadersInOneDirectoryShareOneInstanceAndReloadAlone) {
    constexpr int count = 200;
    // Checked first, so a watcher left over from an earlier test is not counted against this one.
    ASSERT_EQ(inotify_instances(), 0u) << "a watcher outlived an earlier test";
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        // All keys live in the one assets directory, scene0.frag to scene199.frag, each starting
        // with the content "first".
        keys.push_back((assets_ / ("scene" + std::to_string(i) + ".frag")).string());
        write_file(keys.back(), "first");
    }
    // A snapshot of the live threads, so the later counts see only the threads the map started.
    const ThreadIds threads_before = thread_ids();
    std::map<std::string, int> loads;
    {
        // The loader counts its calls per key, and the second callback makes each key watch
        // exactly its own file and nothing else.
        Map map(
            [&](const std::string& key) {
                ++loads[key];
                return read_file(key);
            },
            [](const std::string& key) { return std::vector<std::string>{key}; });
        for (const std::string& key : keys) {
            ASSERT_EQ(map.get(key).asset(), "first");
        }
        EXPECT_EQ(inotify_instances(), 1u);
        // Each key's watcher thread, and the one notification thread of all the watchers.
        EXPECT_EQ(started_since(threads_before), static_cast<std::size_t>(count) + 1);

        // The first, middle and last keys, at indexes 0, 100 and 199.
        const std::vector<std::string> changed{keys[0], keys[count / 2], keys[count - 1]};
        for (const std::string& key : changed) {
            write_file(key, "second");
        }
        const auto all_reloaded = [&] {
            return std::ranges::all_of(
                changed, [&](const std::string& key) { return map.get(key).asset() == "second"; });
        };
        // Notifications arrive on other threads, so reload_changed is polled every millisecond
        // until all three keys read "second" or ten seconds pass.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!all_reloaded() && std::chrono::steady_clock::now() < deadline) {
            map.reload_changed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(all_reloaded());
        // An untouched key keeps its first content, and its count of 1 shows that it was never
        // reloaded along with the changed keys.
        EXPECT_EQ(map.get(keys[1]).asset(), "first");
        EXPECT_EQ(loads[keys[1]], 1);
        EXPECT_TRUE(map.release().empty());
    }
    // Leaving the scope destroyed the map, and with it every watcher, the shared instance and all
    // 201 threads.
    EXPECT_EQ(inotify_instances(), 0u) << "the last watcher did not release the instance";
    EXPECT_EQ(remaining_since(threads_before), 0u);
}

} // namespace
