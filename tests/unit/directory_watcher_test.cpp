/*
 * Checks platform::DirectoryWatcher, which watches directory trees and sends a DirectoryEvent for
 * each change through a channel from platform::make_channel; the watcher owns the Sender and the
 * test keeps the Receiver. Listener polls the Receiver with try_receive, either until an event for
 * a given path arrives, for a fixed quiet period, or for only what is queued. ScratchTest gives
 * each test its own directory tree, and DirectoryWatcherTest adds one Watching whose receiver
 * outlives its watcher. SharedWatchingTest uses the test_support counts of inotify instances and
 * threads. With them it checks that watchers share one instance and one notification thread and
 * release both when the last watcher ends.
 */
#include "platform/directory_watcher.hpp"

#include "inotify_instances.hpp"
#include "thread_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DirectoryEvent;
using platform::DirectoryEventKind;
using platform::DirectoryWatcher;
using platform::ReceiveStatus;
using platform::WatchError;
using test_support::inotify_instances;
using test_support::remaining_since;
using test_support::started_since;
using test_support::thread_ids;
using test_support::ThreadIds;

using Clock = std::chrono::steady_clock;
// Upper bound for wait_for. A passing test returns as soon as its event arrives, so this only
// delays failures.
constexpr auto event_deadline = 5s;
// Length of each collect_quietly call, and so the time each such call adds to a test.
constexpr auto quiet_period = 150ms;

void write_file(const fs::path& path, const std::string& content) {
    // trunc empties an existing file, so each call is one open, write and close of the whole
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; used to show that reading changes nothing and reports nothing.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool mentions(const std::vector<DirectoryEvent>& events, const fs::path& path) {
    // Compares paths as strings, so the same place written differently, for example with ./ or a
    // trailing separator, does not match.
    return std::any_of(events.begin(), events.end(), [&](const DirectoryEvent& event) {
        return event.path && event.path->string() == path.string();
    });
}

// The receiving end of one watcher's channel, with the waits the tests need.
class Listener {
  public:
    explicit Listener(platform::Receiver<DirectoryEvent> receiver)
        : receiver_(std::move(receiver)) {}

    // Every event until one for `path` has come (it is the last one), or a failure when none
    // comes before the deadline.
    std::vector<DirectoryEvent> wait_for(const fs::path& path) {
        std::vector<DirectoryEvent> seen;
        const auto deadline = Clock::now() + event_deadline;
        // Polls with try_receive and sleeps 1 ms whenever nothing is received, including after
        // disconnection, so it never waits past the deadline.
        while (Clock::now() < deadline) {
            auto result = receiver_.try_receive();
            if (result.status == ReceiveStatus::Message) {
                seen.push_back(std::move(*result.message));
                // Events for other paths are kept and returned in arrival order, so callers can
                // look at what came before; the event for path is always last.
                if (seen.back().path && seen.back().path->string() == path.string()) {
                    return seen;
                }
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        // A missing event fails the test without stopping it, and the caller gets whatever did
        // arrive.
        ADD_FAILURE() << "no event for " << path << " within the deadline; " << seen.size()
                      << " other events";
        return seen;
    }

    // The events that come within a short quiet period.
    std::vector<DirectoryEvent> collect_quietly() {
        std::vector<DirectoryEvent> seen;
        // Keeps receiving until the period ends, even after events arrive. Tests use it both to
        // discard earlier events and to show that none come.
        const auto end = Clock::now() + quiet_period;
        while (Clock::now() < end) {
            auto result = receiver_.try_receive();
            if (result.status == ReceiveStatus::Message) {
                seen.push_back(std::move(*result.message));
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return seen;
    }

    // The events queued now, without waiting.
    std::vector<DirectoryEvent> drain() {
        std::vector<DirectoryEvent> seen;
        // Stops at the first status other than Message, so it returns at once on an empty or
        // disconnected channel.
        for (auto result = receiver_.try_receive(); result.status == ReceiveStatus::Message;
             result = receiver_.try_receive()) {
            seen.push_back(std::move(*result.message));
        }
        return seen;
    }

    platform::Receiver<DirectoryEvent>& receiver() { return receiver_; }

  private:
    platform::Receiver<DirectoryEvent> receiver_;
};

// A watcher with the receiving end of its channel, which outlives it.
struct Watching {
    // Delegates so that the channel pair is made once and then split between the two members.
    Watching() : Watching(platform::make_channel<DirectoryEvent>()) {}

    // Declared before watcher, so it is built first and destroyed last. The receiver thus outlives
    // the watcher and can see the disconnection when the watcher goes.
    Listener events;
    // Optional, so a test can end the watcher with reset while keeping the receiver.
    std::optional<DirectoryWatcher> watcher;

  private:
    // The receiver goes to the Listener, and the sender is moved into a DirectoryWatcher built in
    // place.
    explicit Watching(
        std::pair<platform::Sender<DirectoryEvent>, platform::Receiver<DirectoryEvent>> channel)
        : events(std::move(channel.second)), watcher(std::in_place, std::move(channel.first)) {}
};

// A fresh directory per test, named after it, that holds the watched directory and places
// outside it.
class ScratchTest : public testing::Test {
  protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Combines the process id with the suite and test names, so no two tests and no two
        // concurrent runs share a tree.
        base_ = fs::temp_directory_path() / ("directory_watcher_" + std::to_string(::getpid()) +
                                             "_" + test->test_suite_name() + "_" + test->name());
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(base_);
        // The watched directory sits one level below base_, which leaves room in base_ for places
        // outside the watch, such as staging areas and move targets.
        dir_ = base_ / "watched";
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    fs::path dir_;
};

class DirectoryWatcherTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // A fresh watcher and channel for each test, with nothing watched yet.
        watching_ = std::make_unique<Watching>();
    }
    void TearDown() override {
        // The watcher ends before the tree is removed, so the removal happens unwatched.
        watching_.reset();
        ScratchTest::TearDown();
    }

    std::vector<DirectoryEvent> wait_for(const fs::path& path) {
        return watching_->events.wait_for(path);
    }
    std::vector<DirectoryEvent> collect_quietly() { return watching_->events.collect_quietly(); }
    DirectoryWatcher& watcher() { return *watching_->watcher; }

    std::unique_ptr<Watching> watching_;
};

// Every common way of saving a file must report the file's own path once the save is complete.
TEST_F(DirectoryWatcherTest, EverySaveStrategyReportsTheFile) {
    struct Strategy {
        const char* name;
        std::function<void(const fs::path&)> save;
    };
    // Four common ways of saving: overwrite, append, rename a temporary file over the original,
    // and delete then recreate. Each must end in an event with the original path.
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
    watcher().watch(dir_);
    for (const auto& strategy : strategies) {
        SCOPED_TRACE(strategy.name);
        // Discards what the previous save reported; otherwise a late event for target from that
        // save could satisfy wait_for before this save is reported.
        collect_quietly();
        strategy.save(target);
        // Only the arrival of some event for target is required; its kind is not checked here.
        wait_for(target);
    }
}

TEST_F(DirectoryWatcherTest, KindsTellChangesApart) {
    const auto file = dir_ / "file.txt";
    write_file(file, "x");
    const auto target = dir_ / "target.txt";
    write_file(target, "t");
    watcher().watch(dir_);

    struct Change {
        const char* name;
        std::function<void()> make;
        fs::path path;
        DirectoryEventKind kind;
    };
    // Each change is made in turn, and its event for the path must have the given kind.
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
    // The "rename, new name" row does nothing, because the rename before it already queued the
    // event under the new name, and wait_for finds it on the same channel.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        const auto events = wait_for(change.path);
        ASSERT_FALSE(events.empty());
        // events.back() is the event for the path; any events for other paths before it are not
        // checked.
        EXPECT_EQ(events.back().kind, change.kind);
    }
}

TEST_F(DirectoryWatcherTest, ReadingReportsNothing) {
    const auto file = dir_ / "image.png";
    write_file(file, "pixels");
    watcher().watch(dir_);
    // Clears any stray events first, so that the later empty result shows only what reading
    // caused.
    collect_quietly();
    EXPECT_EQ(read_file(file), "pixels");
    // Also lists the directory, so opening, reading and listing must all pass without an event.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_TRUE(collect_quietly().empty());
}

// A file is reported only when its writer is done, so nobody reads it half-written.
TEST_F(DirectoryWatcherTest, AFileStillBeingWrittenIsReportedOnlyOnceClosed) {
    watcher().watch(dir_);
    const auto file = dir_ / "large.jpg";
    {
        std::ofstream out(file, std::ios::binary);
        // Four chunks of 256 KiB, each flushed to the file and followed by a quiet period. No
        // event may mention the file while the stream is open, not even its creation.
        const std::string chunk(256 * 1024, 'j');
        for (int i = 0; i < 4; ++i) {
            out << chunk << std::flush;
            EXPECT_FALSE(mentions(collect_quietly(), file)) << "reported after chunk " << i;
        }
    }
    // The stream closed at the end of the block, and only now does a Modified event report the
    // finished file.
    const auto events = wait_for(file);
    EXPECT_EQ(events.back().kind, DirectoryEventKind::Modified);
}

TEST_F(DirectoryWatcherTest, SubdirectoriesAtAnyDepthAreWatchedIncludingNewOnes) {
    // Subdirectories that already exist two levels deep are watched as soon as the watch starts.
    fs::create_directories(dir_ / "old" / "deeper");
    watcher().watch(dir_);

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
    watcher().watch(dir_);
    const auto outside = base_ / "staging";
    fs::create_directories(outside / "inner");
    write_file(outside / "inner" / "ready.png", "done before the move");

    // The rename brings in a whole tree in one step, and nothing was reported about the files
    // inside. They can only be found by listing the directory that moved in.
    fs::rename(outside, dir_ / "arrived");
    wait_for(dir_ / "arrived" / "inner" / "ready.png");
    write_file(dir_ / "arrived" / "inner" / "later.png", "after the move");
    wait_for(dir_ / "arrived" / "inner" / "later.png");
}

// Moved directories are reported under their new path, never the old one.
TEST_F(DirectoryWatcherTest, MovedDirectoriesReportUnderTheirNewPath) {
    fs::create_directories(dir_ / "before" / "inner");
    watcher().watch(dir_);

    fs::rename(dir_ / "before", dir_ / "after");
    wait_for(dir_ / "after");
    write_file(dir_ / "after" / "inner" / "x.png", "x");
    const auto within = wait_for(dir_ / "after" / "inner" / "x.png");
    // No event may name the moved directory's old path.
    EXPECT_FALSE(mentions(within, dir_ / "before" / "inner" / "x.png"));

    fs::rename(dir_ / "after", base_ / "gone");
    // Moving the directory out of the tree is reported under the path it had inside the tree.
    wait_for(dir_ / "after");
    write_file(base_ / "gone" / "inner" / "y.png", "y");
    // After the move, writes in the directory must no longer be reported under any path.
    for (const auto& event : collect_quietly()) {
        EXPECT_EQ(event.path->string().find("y.png"), std::string::npos) << *event.path;
    }
}

// The event path is the watched path exactly as given, joined with the path below it.
TEST_F(DirectoryWatcherTest, EventPathsStartWithTheWatchedPathAsGiven) {
    // A path relative to the working directory, used to check that relative watch paths stay
    // relative in events.
    const auto relative = fs::relative(dir_, fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    struct Case {
        const char* name;
        std::string given;
        std::string expected;
    };
    // Absolute and relative paths are kept as given, a leading ./ is kept, and a trailing
    // separator is not doubled when joined with the path below it.
    const Case cases[] = {
        {"absolute", dir_.string(), dir_.string() + "/one/sub/t.png"},
        {"relative", relative.string(), relative.string() + "/one/sub/t.png"},
        {"dot first", "./" + relative.string(), "./" + relative.string() + "/one/sub/t.png"},
        {"trailing separator", dir_.string() + "/", dir_.string() + "/one/sub/t.png"},
    };
    fs::create_directories(dir_ / "one" / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing watching_ destroys the previous watcher and its channel, so each case is
        // reported only through the watch it started.
        watching_ = std::make_unique<Watching>();
        watcher().watch(c.given);
        write_file(dir_ / "one" / "sub" / "t.png", c.name);
        const auto events = wait_for(c.expected);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().path->string(), c.expected);
    }
}

TEST_F(DirectoryWatcherTest, WatchingOneDirectoryTwiceStillReports) {
    watcher().watch(dir_);
    // Watching an already watched directory again neither throws nor stops the reports.
    EXPECT_NO_THROW(watcher().watch(dir_));
    write_file(dir_ / "twice.vert", "v");
    wait_for(dir_ / "twice.vert");
}

TEST_F(DirectoryWatcherTest, PathsThatCannotBeWatchedFailWithADescription) {
    write_file(dir_ / "plain.txt", "not a directory");
    struct Case {
        fs::path path;
        const char* cause;
    };
    // Missing directories at one or two levels, the empty path and a regular file must each fail
    // with a WatchError.
    const Case cases[] = {
        {dir_ / "missing", "No such file or directory"},
        {dir_ / "missing" / "deeper", "No such file or directory"},
        {"", "No such file or directory"},
        {dir_ / "plain.txt", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            watcher().watch(c.path);
            // Reached only if watch returned without throwing, which counts as a failure.
            ADD_FAILURE() << "watched " << c.path;
        } catch (const WatchError& error) {
            const std::string message = error.what();
            // The message must contain the system's error description and the path in double
            // quotes.
            EXPECT_NE(message.find(c.cause), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + c.path.string() + "\""), std::string::npos) << message;
        }
    }
    // A failed watch leaves the watcher usable.
    watcher().watch(dir_);
    write_file(dir_ / "after.txt", "ok");
    wait_for(dir_ / "after.txt");
}

// Destruction ends the thread at once and drops the watcher's sender, so the channel tells its
// receiver that nothing more will come.
TEST_F(DirectoryWatcherTest, DestructionIsPromptAndDisconnectsTheChannel) {
    watcher().watch(dir_);
    write_file(dir_ / "seen.png", "s");
    wait_for(dir_ / "seen.png");

    // Destroys the watcher on another thread, so that a hanging destructor can be detected with a
    // timeout.
    auto destroyed = std::async(std::launch::async, [&] { watching_->watcher.reset(); });
    if (destroyed.wait_for(30s) != std::future_status::ready) {
        // The future would wait for the hung destructor forever; end the run with a message.
        ADD_FAILURE() << "the destructor hangs";
        std::fflush(nullptr);
        // A future from std::async blocks in its destructor until the task ends, so the test
        // cannot simply fail and return. fflush(nullptr) pushes out the failure text first, then
        // abort ends the process.
        std::abort();
    }
    // Events queued before destruction may still arrive and are passed over. The loop must end at
    // Disconnected, since Empty would mean a sender is still alive.
    for (;;) {
        auto result = watching_->events.receiver().try_receive();
        ASSERT_NE(result.status, ReceiveStatus::Empty) << "the watcher kept its sender";
        if (result.status == ReceiveStatus::Disconnected) {
            break;
        }
    }
}

// A moved watcher keeps its watches and thread; one moved over a live watcher ends the old one.
TEST_F(DirectoryWatcherTest, MovingKeepsWatchesAndEndsTheReplacedWatcher) {
    watcher().watch(dir_);
    // Move-constructs a new watcher from the one in watching_. Reports still arrive on the same
    // channel, so the new watcher kept both the sender and the watch of dir_.
    auto moved = std::move(watcher());
    write_file(dir_ / "still.png", "s");
    wait_for(dir_ / "still.png");

    auto [other_sender, other_receiver] = platform::make_channel<DirectoryEvent>();
    DirectoryWatcher replaced(std::move(other_sender));
    replaced.watch(dir_);
    // Move-assigning over a live watcher must end it and drop its sender, which the other receiver
    // sees as Disconnected. Nothing was written after replaced began watching, so no event is
    // queued ahead of that status.
    replaced = std::move(moved);
    EXPECT_EQ(other_receiver.try_receive().status, ReceiveStatus::Disconnected);
    write_file(dir_ / "again.png", "a");
    wait_for(dir_ / "again.png");
}

// The files are written before the new directory's watch may be in place, so only a listing of
// the directory after its watch is added can find them.
TEST_F(DirectoryWatcherTest, FilesWrittenAtOnceIntoANewDirectoryAreReported) {
    watcher().watch(dir_);
    // Fifty rounds make it more likely to hit the race between the files appearing and the watch
    // on the new directory being added.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const auto top = dir_ / ("new" + std::to_string(round));
        // Every other round the file lies two levels below the new directory.
        const auto inner = round % 2 == 0 ? top : top / "a" / "b";
        fs::create_directories(inner);
        write_file(inner / "shader.frag", "f");
        ASSERT_TRUE(mentions(wait_for(inner / "shader.frag"), inner / "shader.frag"));
    }
}

// Every watcher of the process shares one inotify instance and one notification thread.
class SharedWatchingTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // An ASSERT in SetUp stops the test, because a leftover instance would make the counts
        // below meaningless.
        ASSERT_EQ(inotify_instances(), 0u) << "a watcher outlived an earlier test";
    }
};

TEST_F(SharedWatchingTest, TwoHundredWatchersShareOneInstanceAndThreadAndHearOnlyTheirOwn) {
    constexpr std::size_t count = 200;
    // The threads present now; started_since and remaining_since compare against this set.
    const ThreadIds threads_before = thread_ids();
    std::vector<fs::path> dirs;
    std::vector<std::unique_ptr<Watching>> watchings;
    for (std::size_t i = 0; i < count; ++i) {
        dirs.push_back(dir_ / ("shaders" + std::to_string(i)));
        fs::create_directories(dirs.back());
        watchings.push_back(std::make_unique<Watching>());
        // Each of the two hundred watchers watches only its own directory.
        watchings.back()->watcher->watch(dirs.back());
    }
    // Exactly one inotify instance and exactly one new thread, however many watchers there are.
    EXPECT_EQ(inotify_instances(), 1u);
    EXPECT_EQ(started_since(threads_before), 1u);

    // All writes happen before any waiting, so events for all the directories arrive interleaved
    // through the shared thread.
    for (const auto& dir : dirs) {
        write_file(dir / "first.frag", "1");
        write_file(dir / "second.frag", "2");
    }
    std::vector<std::vector<DirectoryEvent>> seen;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(dirs[i]);
        seen.push_back(watchings[i]->events.wait_for(dirs[i] / "second.frag"));
        // first.frag was written before second.frag, so it must be among the events received up to
        // second.frag's; otherwise events were reordered.
        EXPECT_TRUE(mentions(seen.back(), dirs[i] / "first.frag")) << "out of order";
    }
    // Events are handed out one after the other in the kernel's order, so once every watcher has
    // had its last own event, whatever was misdirected to any of them is queued too.
    for (std::size_t i = 0; i < count; ++i) {
        auto rest = watchings[i]->events.drain();
        seen[i].insert(seen[i].end(), rest.begin(), rest.end());
        // The trailing separator keeps shaders1 from matching paths under shaders10 to shaders19
        // and shaders100 to shaders199.
        const auto own = dirs[i].string() + "/";
        for (const auto& event : seen[i]) {
            ASSERT_TRUE(event.path);
            EXPECT_TRUE(event.path->string().starts_with(own))
                << *event.path << " reached the watcher of " << dirs[i];
        }
    }

    // Destroying every watcher must release the instance and end the notification thread.
    watchings.clear();
    EXPECT_EQ(inotify_instances(), 0u) << "the last watcher did not release the instance";
    EXPECT_EQ(remaining_since(threads_before), 0u);
}

// The kernel gives both watchers one watch of the directory; each reports under the path it was
// given, and either can let go without silencing the other.
TEST_F(SharedWatchingTest, ADirectoryUnderTwoWatchersReportsToEachUntilItLetsGo) {
    const auto sub = dir_ / "sub";
    fs::create_directories(sub);
    const auto relative_sub = fs::relative(sub, fs::current_path());
    struct Case {
        const char* name;
        std::array<fs::path, 2> given;
        std::array<fs::path, 2> shown; // where each reports files of `sub`
    };
    // In the second case watcher 0 watches dir_ and reports files of sub under dir_/sub, while
    // watcher 1 was given sub's relative path and reports under that.
    const Case cases[] = {
        {"the same directory", {sub, sub}, {sub, sub}},
        {"one inside the other, given relative", {dir_, relative_sub}, {sub, relative_sub}},
    };
    for (const auto& c : cases) {
        // Each side takes a turn to end: watcher 0 in one round, watcher 1 in the other.
        for (std::size_t going : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + ", watcher " + std::to_string(going) + " goes");
            // Fresh watchers for each round; the array destroys them and their channels at the end
            // of the iteration.
            std::array<Watching, 2> watchings;
            for (std::size_t i = 0; i < 2; ++i) {
                watchings[i].watcher->watch(c.given[i]);
            }
            write_file(sub / "both.png", "b");
            for (std::size_t i = 0; i < 2; ++i) {
                watchings[i].events.wait_for(c.shown[i] / "both.png");
            }
            // Only one watcher ends, and the other must keep receiving through the watch it
            // shared.
            watchings[going].watcher.reset();
            const std::size_t staying = 1 - going;
            write_file(sub / "one.png", "o");
            watchings[staying].events.wait_for(c.shown[staying] / "one.png");
        }
    }
}

TEST_F(SharedWatchingTest, ADirectoryMovedOutOfOneWatchersTreeStaysWatchedForAnother) {
    const auto staging = base_ / "staging";
    fs::create_directories(staging);
    // staged watches the staging directory from outside dir_, while tree watches dir_.
    Watching staged;
    staged.watcher->watch(staging);
    Watching tree;
    tree.watcher->watch(dir_);

    // Moved in, the tree's watcher watches it as well; moved out again, it lets go.
    fs::rename(staging, dir_ / "arrived");
    tree.events.wait_for(dir_ / "arrived");
    fs::rename(dir_ / "arrived", staging);
    // Moving the directory out again is reported to tree as RenamedFrom, under the path it had
    // inside the tree.
    const auto gone = tree.events.wait_for(dir_ / "arrived");
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.back().kind, DirectoryEventKind::RenamedFrom);

    write_file(staging / "still.png", "s");
    // staged still hears writes in staging, so tree letting go left staged's watch in place.
    staged.events.wait_for(staging / "still.png");
}

TEST_F(SharedWatchingTest, WatchersEndInAnyOrderWhileEventsFlow) {
    const auto sub = dir_ / "sub";
    fs::create_directories(sub);
    // Keeps the notification thread busy with both directories while watchers come and go.
    std::atomic<bool> stop{false};
    // Until stop is set, rewrites a file in dir_ and creates and removes a subdirectory of sub
    // about every 100 µs, ignoring errors from those calls.
    std::thread churn([&] {
        for (int i = 0; !stop; ++i) {
            write_file(dir_ / "churn.txt", std::to_string(i));
            std::error_code ignored;
            fs::create_directory(sub / "passing", ignored);
            fs::remove(sub / "passing", ignored);
            std::this_thread::sleep_for(100us);
        }
    });

    // Starts sorted, so next_permutation steps through all six orders of ending the three watchers
    // before it returns false.
    std::array<std::size_t, 3> order{0, 1, 2};
    int marker = 0;
    do {
        SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        std::array<Watching, 3> watchings;
        // Watchers 0 and 1 both watch dir_ and watcher 2 only sub, so every watcher covers sub.
        watchings[0].watcher->watch(dir_);
        watchings[1].watcher->watch(dir_);
        watchings[2].watcher->watch(sub);
        for (std::size_t step = 0; step < order.size(); ++step) {
            auto& going = watchings[order[step]];
            going.watcher.reset();
            // Drains the ended watcher's channel: queued events are passed over, Empty would mean
            // its sender survived, and Disconnected ends the loop.
            for (;;) {
                const auto result = going.events.receiver().try_receive();
                ASSERT_NE(result.status, ReceiveStatus::Empty) << "the watcher kept its sender";
                if (result.status == ReceiveStatus::Disconnected) {
                    break;
                }
            }
            // A new marker name at every step, counted across all orders, so no earlier event can
            // satisfy the wait.
            const auto path = sub / ("marker" + std::to_string(++marker));
            write_file(path, "m");
            // Every watcher not yet ended must still hear the marker.
            for (std::size_t later = step + 1; later < order.size(); ++later) {
                watchings[order[later]].events.wait_for(path);
            }
        }
        // All three watchers have been reset while their receivers still exist, so the shared
        // instance must already be gone.
        EXPECT_EQ(inotify_instances(), 0u);
    } while (std::next_permutation(order.begin(), order.end()));

    // churn is stopped only after every order has run, so events kept flowing throughout.
    stop = true;
    churn.join();
}

} // namespace
