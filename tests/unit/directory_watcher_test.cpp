#include "platform/directory_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DirectoryEvent;
using platform::DirectoryEventKind;
using platform::DirectoryWatcher;
using platform::ReceiveStatus;
using platform::WatchError;

using Clock = std::chrono::steady_clock;
constexpr auto event_deadline = 5s;
constexpr auto quiet_period = 150ms;

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DirectoryWatcherTest : public testing::Test {
  protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        base_ = fs::temp_directory_path() /
                ("directory_watcher_" + std::to_string(::getpid()) + "_" + test->name());
        fs::remove_all(base_);
        dir_ = base_ / "watched";
        fs::create_directories(dir_);
        auto [sender, receiver] = platform::make_channel<DirectoryEvent>();
        receiver_ = std::move(receiver);
        watcher_ = std::make_unique<DirectoryWatcher>(std::move(sender));
    }
    void TearDown() override {
        watcher_.reset();
        fs::remove_all(base_);
    }

    // Every event until one for `path` has come (it is the last one), or a failure when none
    // comes before the deadline.
    std::vector<DirectoryEvent> wait_for(const fs::path& path) {
        std::vector<DirectoryEvent> seen;
        const auto deadline = Clock::now() + event_deadline;
        while (Clock::now() < deadline) {
            auto result = receiver_->try_receive();
            if (result.status == ReceiveStatus::Message) {
                seen.push_back(std::move(*result.message));
                if (seen.back().path && seen.back().path->string() == path.string()) {
                    return seen;
                }
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        ADD_FAILURE() << "no event for " << path << " within the deadline; " << seen.size()
                      << " other events";
        return seen;
    }

    // The events that come within a short quiet period.
    std::vector<DirectoryEvent> collect_quietly() {
        std::vector<DirectoryEvent> seen;
        const auto end = Clock::now() + quiet_period;
        while (Clock::now() < end) {
            auto result = receiver_->try_receive();
            if (result.status == ReceiveStatus::Message) {
                seen.push_back(std::move(*result.message));
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return seen;
    }

    static bool mentions(const std::vector<DirectoryEvent>& events, const fs::path& path) {
        return std::any_of(events.begin(), events.end(), [&](const DirectoryEvent& event) {
            return event.path && event.path->string() == path.string();
        });
    }

    fs::path base_; // holds the watched directory and a place outside it
    fs::path dir_;
    std::optional<platform::Receiver<DirectoryEvent>> receiver_;
    std::unique_ptr<DirectoryWatcher> watcher_;
};

// Every common way of saving a file must report the file's own path once the save is complete.
TEST_F(DirectoryWatcherTest, EverySaveStrategyReportsTheFile) {
    struct Strategy {
        const char* name;
        std::function<void(const fs::path&)> save;
    };
    const Strategy strategies[] = {
        {"write in place", [](const fs::path& path) { write_file(path, "in place"); }},
        {"append in place",
         [](const fs::path& path) { std::ofstream(path, std::ios::app) << " appended"; }},
        {"write a temporary file, then rename it over the old one",
         [](const fs::path& path) {
             auto temporary = path;
             temporary += ".tmp";
             write_file(temporary, "renamed");
             fs::rename(temporary, path);
         }},
        {"delete, then create", [](const fs::path& path) {
             fs::remove(path);
             write_file(path, "recreated");
         }}};
    const auto target = dir_ / "texture.png";
    write_file(target, "original");
    watcher_->watch(dir_);
    for (const auto& strategy : strategies) {
        SCOPED_TRACE(strategy.name);
        collect_quietly();
        strategy.save(target);
        wait_for(target);
    }
}

TEST_F(DirectoryWatcherTest, KindsTellChangesApart) {
    const auto file = dir_ / "file.txt";
    write_file(file, "x");
    const auto target = dir_ / "target.txt";
    write_file(target, "t");
    watcher_->watch(dir_);

    struct Change {
        const char* name;
        std::function<void()> make;
        fs::path path;
        DirectoryEventKind kind;
    };
    const Change changes[] = {
        {"close after writing", [&] { write_file(file, "y"); }, file, DirectoryEventKind::Modified},
        {"permissions", [&] { ::chmod(file.c_str(), 0600); }, file, DirectoryEventKind::Attributes},
        {"rename, old name", [&] { fs::rename(file, dir_ / "moved.txt"); }, file,
         DirectoryEventKind::RenamedFrom},
        {"rename, new name", [] {}, dir_ / "moved.txt", DirectoryEventKind::RenamedTo},
        {"delete", [&] { fs::remove(dir_ / "moved.txt"); }, dir_ / "moved.txt",
         DirectoryEventKind::Removed},
        {"new directory", [&] { fs::create_directory(dir_ / "sub"); }, dir_ / "sub",
         DirectoryEventKind::Created},
        // Nobody writes these, so no close reports them.
        {"hard link", [&] { fs::create_hard_link(target, dir_ / "hard.txt"); }, dir_ / "hard.txt",
         DirectoryEventKind::Created},
        {"symbolic link", [&] { fs::create_symlink("target.txt", dir_ / "soft.txt"); },
         dir_ / "soft.txt", DirectoryEventKind::Created},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        const auto events = wait_for(change.path);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, change.kind);
    }
}

TEST_F(DirectoryWatcherTest, ReadingReportsNothing) {
    const auto file = dir_ / "image.png";
    write_file(file, "pixels");
    watcher_->watch(dir_);
    collect_quietly();
    EXPECT_EQ(read_file(file), "pixels");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_TRUE(collect_quietly().empty());
}

// A file is reported only when its writer is done, so nobody reads it half-written.
TEST_F(DirectoryWatcherTest, AFileStillBeingWrittenIsReportedOnlyOnceClosed) {
    watcher_->watch(dir_);
    const auto file = dir_ / "large.jpg";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string chunk(256 * 1024, 'j');
        for (int i = 0; i < 4; ++i) {
            out << chunk << std::flush;
            EXPECT_FALSE(mentions(collect_quietly(), file)) << "reported after chunk " << i;
        }
    }
    const auto events = wait_for(file);
    EXPECT_EQ(events.back().kind, DirectoryEventKind::Modified);
}

TEST_F(DirectoryWatcherTest, SubdirectoriesAtAnyDepthAreWatchedIncludingNewOnes) {
    fs::create_directories(dir_ / "old" / "deeper");
    watcher_->watch(dir_);

    write_file(dir_ / "old" / "deeper" / "a.vert", "a");
    wait_for(dir_ / "old" / "deeper" / "a.vert");

    // Made after the watch began, two levels at once: each level is reported once it is
    // watched, so a file written after that is seen.
    fs::create_directories(dir_ / "new" / "inner");
    wait_for(dir_ / "new" / "inner");
    write_file(dir_ / "new" / "inner" / "b.frag", "b");
    wait_for(dir_ / "new" / "inner" / "b.frag");
}

TEST_F(DirectoryWatcherTest, ADirectoryMovedInReportsItsFilesAndIsWatched) {
    watcher_->watch(dir_);
    const auto outside = base_ / "staging";
    fs::create_directories(outside / "inner");
    write_file(outside / "inner" / "ready.png", "done before the move");

    fs::rename(outside, dir_ / "arrived");
    wait_for(dir_ / "arrived" / "inner" / "ready.png");
    write_file(dir_ / "arrived" / "inner" / "later.png", "after the move");
    wait_for(dir_ / "arrived" / "inner" / "later.png");
}

// Moved directories are reported under their new path, never the old one.
TEST_F(DirectoryWatcherTest, MovedDirectoriesReportUnderTheirNewPath) {
    fs::create_directories(dir_ / "before" / "inner");
    watcher_->watch(dir_);

    fs::rename(dir_ / "before", dir_ / "after");
    wait_for(dir_ / "after");
    write_file(dir_ / "after" / "inner" / "x.png", "x");
    const auto within = wait_for(dir_ / "after" / "inner" / "x.png");
    EXPECT_FALSE(mentions(within, dir_ / "before" / "inner" / "x.png"));

    fs::rename(dir_ / "after", base_ / "gone");
    wait_for(dir_ / "after");
    write_file(base_ / "gone" / "inner" / "y.png", "y");
    for (const auto& event : collect_quietly()) {
        EXPECT_EQ(event.path->string().find("y.png"), std::string::npos) << *event.path;
    }
}

// The event path is the watched path exactly as given, joined with the path below it.
TEST_F(DirectoryWatcherTest, EventPathsStartWithTheWatchedPathAsGiven) {
    const auto relative = fs::relative(dir_, fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    struct Case {
        const char* name;
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"absolute", dir_.string(), dir_.string() + "/one/sub/t.png"},
        {"relative", relative.string(), relative.string() + "/one/sub/t.png"},
        {"dot first", "./" + relative.string(), "./" + relative.string() + "/one/sub/t.png"},
        {"trailing separator", dir_.string() + "/", dir_.string() + "/one/sub/t.png"},
    };
    fs::create_directories(dir_ / "one" / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = platform::make_channel<DirectoryEvent>();
        receiver_ = std::move(receiver);
        watcher_ = std::make_unique<DirectoryWatcher>(std::move(sender));
        watcher_->watch(c.given);
        write_file(dir_ / "one" / "sub" / "t.png", c.name);
        const auto events = wait_for(c.expected);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().path->string(), c.expected);
    }
}

TEST_F(DirectoryWatcherTest, WatchingOneDirectoryTwiceStillReports) {
    watcher_->watch(dir_);
    EXPECT_NO_THROW(watcher_->watch(dir_));
    write_file(dir_ / "twice.vert", "v");
    wait_for(dir_ / "twice.vert");
}

TEST_F(DirectoryWatcherTest, PathsThatCannotBeWatchedFailWithADescription) {
    write_file(dir_ / "plain.txt", "not a directory");
    struct Case {
        fs::path path;
        const char* cause;
    };
    const Case cases[] = {
        {dir_ / "missing", "No such file or directory"},
        {dir_ / "missing" / "deeper", "No such file or directory"},
        {"", "No such file or directory"},
        {dir_ / "plain.txt", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            watcher_->watch(c.path);
            ADD_FAILURE() << "watched " << c.path;
        } catch (const WatchError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.cause), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + c.path.string() + "\""), std::string::npos) << message;
        }
    }
    // A failed watch leaves the watcher usable.
    watcher_->watch(dir_);
    write_file(dir_ / "after.txt", "ok");
    wait_for(dir_ / "after.txt");
}

// Destruction ends the thread at once and drops the watcher's sender, so the channel tells its
// receiver that nothing more will come.
TEST_F(DirectoryWatcherTest, DestructionIsPromptAndDisconnectsTheChannel) {
    watcher_->watch(dir_);
    write_file(dir_ / "seen.png", "s");
    wait_for(dir_ / "seen.png");

    auto destroyed = std::async(std::launch::async, [&] { watcher_.reset(); });
    if (destroyed.wait_for(30s) != std::future_status::ready) {
        // The future would wait for the hung destructor forever; end the run with a message.
        ADD_FAILURE() << "the destructor hangs";
        std::fflush(nullptr);
        std::abort();
    }
    for (;;) {
        auto result = receiver_->try_receive();
        ASSERT_NE(result.status, ReceiveStatus::Empty) << "the watcher kept its sender";
        if (result.status == ReceiveStatus::Disconnected) {
            break;
        }
    }
}

// A moved watcher keeps its watches and thread; one moved over a live watcher ends the old one.
TEST_F(DirectoryWatcherTest, MovingKeepsWatchesAndEndsTheReplacedWatcher) {
    watcher_->watch(dir_);
    auto moved = std::move(*watcher_);
    write_file(dir_ / "still.png", "s");
    wait_for(dir_ / "still.png");

    auto [other_sender, other_receiver] = platform::make_channel<DirectoryEvent>();
    DirectoryWatcher replaced(std::move(other_sender));
    replaced.watch(dir_);
    replaced = std::move(moved);
    EXPECT_EQ(other_receiver.try_receive().status, ReceiveStatus::Disconnected);
    write_file(dir_ / "again.png", "a");
    wait_for(dir_ / "again.png");
}

} // namespace
