// The asset map over a directory watcher that the test drives, so that events (including ones no
// real watcher sends) reach the watcher threads exactly when the test says.

#include "asset_map.hpp"

#include "expect_fatal.hpp"
#include "thread_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// What the fakes did, in order. Main thread only: the fakes are made, used and released there.
Events* journal = nullptr;

void note(std::string line) {
    journal->push_back(std::move(line));
}

class FakeAsset {
  public:
    explicit FakeAsset(int id) : id_(id) { note("make " + std::to_string(id)); }
    FakeAsset(FakeAsset&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    FakeAsset& operator=(FakeAsset&&) = delete;
    ~FakeAsset() {
        if (id_ != 0) {
            note("release " + std::to_string(id_));
        }
    }
    int id() const { return id_; }

  private:
    int id_;
};

class FakeWatcher;
std::vector<FakeWatcher*>* live_watchers = nullptr;
// Events that every new watcher sends as soon as it is asked to watch, before any thread of the
// map runs.
std::vector<std::string>* events_on_watch = nullptr;

class FakeWatcher {
  public:
    explicit FakeWatcher(platform::Sender<platform::DirectoryEvent> sender)
        : sender_(std::move(sender)) {
        note("watcher");
        live_watchers->push_back(this);
    }
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;
    ~FakeWatcher() {
        note("watcher released");
        std::erase(*live_watchers, this);
    }

    void watch(const std::filesystem::path& directory) {
        if (directory == "unwatchable") {
            throw platform::WatchError("no such directory: unwatchable");
        }
        note("watch " + directory.string());
        for (const std::string& path : *events_on_watch) {
            emit(path);
        }
    }

    void emit(std::optional<std::filesystem::path> path) const {
        sender_.send({std::move(path), platform::DirectoryEventKind::Modified});
    }

  private:
    platform::Sender<platform::DirectoryEvent> sender_;
};

using Map = engine::AssetMap<std::string, FakeAsset, std::hash<std::string>, FakeWatcher>;

using test_support::remaining_since;
using test_support::started_since;
using test_support::thread_ids;
using test_support::ThreadIds;

class AssetMapTest : public testing::Test {
  protected:
    void SetUp() override {
        journal = &journal_;
        live_watchers = &watchers_;
        events_on_watch = &events_on_watch_;
    }
    void TearDown() override {
        journal = nullptr;
        live_watchers = nullptr;
        events_on_watch = nullptr;
    }

    // A map whose key "a;b" stands for the files a and b; each load makes a new asset.
    Map make_map() {
        return Map(
            [this](const std::string& key) {
                if (key.starts_with("missing")) {
                    platform::fatal("Couldn't read \"" + key + "\"");
                }
                ++loads_;
                return FakeAsset(loads_);
            },
            [](const std::string& key) {
                std::vector<std::string> paths;
                for (std::size_t start = 0; start <= key.size();) {
                    const std::size_t end = std::min(key.find(';', start), key.size());
                    paths.push_back(key.substr(start, end - start));
                    start = end + 1;
                }
                return paths;
            });
    }

    // Polls the map's key channel until `key` arrives; the keys taken meanwhile are kept.
    bool wait_for_key(Map& map, const std::string& key) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& taken : map.take_changed_keys()) {
                taken_.push_back(taken);
            }
            if (std::ranges::find(taken_, key) != taken_.end()) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    Events journal_;
    std::vector<FakeWatcher*> watchers_;
    std::vector<std::string> events_on_watch_;
    std::vector<std::string> taken_;
    int loads_ = 0;
};

TEST_F(AssetMapTest, LoadsThenWatchesTheParentOfEachPathAndStartsOneThreadPerKey) {
    Map map = make_map();
    const ThreadIds threads_before = thread_ids();

    const FakeAsset& asset = map.get("dir/x.vert;dir/x.frag").asset();
    EXPECT_EQ(asset.id(), 1);
    // Both files lie in one directory, which is watched twice on the one watcher.
    EXPECT_EQ(journal_, (Events{"make 1", "watcher", "watch dir", "watch dir"}));
    EXPECT_EQ(started_since(threads_before), 1u);

    // A hit makes nothing and returns the same entry.
    EXPECT_EQ(&map.get("dir/x.vert;dir/x.frag").asset(), &asset);
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(started_since(threads_before), 1u);

    // Keys are exact texts: another spelling of the same files is another entry.
    map.get("dir//x.vert;dir/x.frag");
    EXPECT_EQ(loads_, 2);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(watchers_.size(), 2u);
    EXPECT_EQ(started_since(threads_before), 2u);

    EXPECT_TRUE(map.release().empty());
    EXPECT_EQ(remaining_since(threads_before), 0u);
    EXPECT_TRUE(watchers_.empty());
}

TEST_F(AssetMapTest, ReleaseStopsTheThreadBeforeTheAssetThenReleasesTheWatcher) {
    Map map = make_map();
    map.get("dir/a.png");
    journal_.clear();
    EXPECT_TRUE(map.release().empty());
    EXPECT_EQ(journal_, (Events{"release 1", "watcher released"}));
    EXPECT_EQ(map.size(), 0u);
}

TEST_F(AssetMapTest, SendsTheKeyOnlyForEventsThatEndWithAWatchedPath) {
    Map map = make_map();
    map.get("/work/assets/Quad.vert;/work/assets/A.frag");
    map.get("/work/assets/Quad.vert;/work/assets/B.frag");
    ASSERT_EQ(watchers_.size(), 2u);

    // Each watcher sees every change in the directory; only the matching ones send.
    for (FakeWatcher* watcher : watchers_) {
        watcher->emit("/work/assets/B.frag");
    }
    ASSERT_TRUE(wait_for_key(map, "/work/assets/Quad.vert;/work/assets/B.frag"));
    for (FakeWatcher* watcher : watchers_) {
        watcher->emit("/work/assets/Quad.vert");
    }
    ASSERT_TRUE(wait_for_key(map, "/work/assets/Quad.vert;/work/assets/A.frag"));
    EXPECT_TRUE(map.release().empty());

    // The release joined both threads after their last event, so every key sent is here now.
    for (const std::string& taken : map.take_changed_keys()) {
        taken_.push_back(taken);
    }
    std::ranges::sort(taken_);
    EXPECT_EQ(taken_, (std::vector<std::string>{"/work/assets/Quad.vert;/work/assets/A.frag",
                                                "/work/assets/Quad.vert;/work/assets/B.frag",
                                                "/work/assets/Quad.vert;/work/assets/B.frag"}));
}

TEST_F(AssetMapTest, ReleaseHandlesQueuedEventsAndRepeatedKeysCollapse) {
    // Queued before the thread starts: many events of unrelated files, then three of the asset's
    // own file, which must all be handled before the thread takes its stop message.
    events_on_watch_.assign(2000, "dir/other.png");
    for (int i = 0; i < 3; ++i) {
        events_on_watch_.push_back("dir/a.png");
    }
    Map map = make_map();
    map.get("dir/a.png");
    EXPECT_TRUE(map.release().empty());

    const auto keys = map.take_changed_keys();
    EXPECT_EQ(keys, (std::unordered_set<std::string>{"dir/a.png"}));
    EXPECT_TRUE(map.take_changed_keys().empty());
}

TEST_F(AssetMapTest, ReloadMakesTheNewAssetBeforeReleasingTheOld) {
    Map map = make_map();
    map.get("dir/a.png");
    map.get("dir/b.png");
    ASSERT_EQ(watchers_.size(), 2u);
    watchers_[0]->emit("dir/a.png");
    watchers_[0]->emit("dir/a.png");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loads_ < 3 && std::chrono::steady_clock::now() < deadline) {
        map.reload_changed();
        std::this_thread::yield();
    }
    ASSERT_EQ(map.get("dir/a.png").asset().id(), 3);
    EXPECT_EQ(map.get("dir/b.png").asset().id(), 2);
    const Events reload(journal_.end() - 2, journal_.end());
    EXPECT_EQ(reload, (Events{"make 3", "release 1"}));
    EXPECT_TRUE(map.release().empty());
}

TEST_F(AssetMapTest, FailuresOfGetAreFatalAndLeaveNothingBehind) {
    Map map = make_map();
    const ThreadIds threads_before = thread_ids();
    struct Case {
        const char* key;
        const char* message;
        Events journal;
    };
    const Case cases[] = {
        // The load comes first: nothing else is made when it fails.
        {"missing/a.png", "Couldn't read \"missing/a.png\"", {}},
        // A bare file name has no directory to watch; found only after the load.
        {"a.png",
         "Couldn't watch \"a.png\": it has no parent directory",
         {"make 1", "watcher", "watcher released", "release 1"}},
        {"unwatchable/a.png",
         "no such directory: unwatchable",
         {"make 2", "watcher", "watcher released", "release 2"}},
        // The second path fails after the first one was watched.
        {"dir/a.vert;b.frag",
         "Couldn't watch \"b.frag\"",
         {"make 3", "watcher", "watch dir", "watcher released", "release 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        journal_.clear();
        EXPECT_FATAL(map.get(c.key), c.message);
        EXPECT_EQ(journal_, c.journal);
        EXPECT_EQ(map.size(), 0u);
        EXPECT_EQ(started_since(threads_before), 0u);
    }
}

TEST_F(AssetMapTest, AFailedWatcherThreadEndsAloneAndFailsOnlyItsOwnRelease) {
    Map map = make_map();
    map.get("dir/a.png");
    map.get("dir/b.png");
    ASSERT_EQ(watchers_.size(), 2u);

    testing::internal::CaptureStderr();
    watchers_[0]->emit(std::nullopt); // no real watcher sends this
    // The other entry's thread goes on working.
    watchers_[1]->emit("dir/b.png");
    ASSERT_TRUE(wait_for_key(map, "dir/b.png"));

    journal_.clear();
    const std::vector<std::string> failed = map.release();
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, std::vector<std::string>{"dir/a.png"});
    EXPECT_NE(diagnostic.find("Directory event without a path"), std::string::npos) << diagnostic;
    // Every entry was released all the same.
    std::ranges::sort(journal_);
    EXPECT_EQ(journal_, (Events{"release 1", "release 2", "watcher released", "watcher released"}));
}

TEST(WatcherThread, AnExceptionEndsOnlyItsThreadAndShowsInTheJoin) {
    struct Case {
        const char* name;
        std::function<void()> body;
        bool ends_normally;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"returns", [] {}, true, ""},
        {"fatal error", [] { platform::fatal("watching failed"); }, false, "watching failed"},
        {"other exception", [] { throw std::runtime_error("out of luck"); }, false,
         "Watcher thread failed: out of luck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        engine::WatcherThread thread(c.body);
        const bool ended_normally = thread.join();
        const std::string diagnostic = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ended_normally, c.ends_normally);
        EXPECT_NE(diagnostic.find(c.diagnostic), std::string::npos) << diagnostic;
    }
}

} // namespace
