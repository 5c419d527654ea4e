#pragma once
// AssetMap: a cache of assets by key that loads an asset on first request and then watches the
// directories of its files. Each entry has a directory watcher and a watcher thread of its own;
// the thread turns the watcher's events that concern the entry's files into the entry's key on
// the map's key channel, which reload_changed drains. Entries are only ever added.
//
// Release of an entry: send its thread the stop message, join the thread (it handles every event
// queued before the stop first), then release the asset (GL calls: the context must be current),
// the watcher and the stop channel. A watcher thread that ended through a fatal error makes its
// entry's release fail; release() reports that after releasing every entry, and the destructor
// does the same releases without reporting.

#include "platform/channel.hpp"
#include "platform/directory_watcher.hpp"
#include "platform/fatal.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {

namespace asset_manager {

// Whether `path` ends with `suffix`, comparing whole components from the end, case-sensitively.
// '/' and '\' both separate; empty components and "." components other than a leading one do not
// count. So "assets/old/assets/title.png" ends with "assets/title.png", "assets/old/title.png"
// does not, and "assets/Quad.vert" does not end with "uad.vert".
bool path_ends_with(std::string_view path, std::string_view suffix);

// The path without its last component ("assets" for "assets/Quad.vert", "/" for "/x.png"), or
// nothing for a path that has no directory part, such as a bare file name.
std::optional<std::string> parent_directory(std::string_view path);

} // namespace asset_manager

struct WatcherStop {};

// What a watcher thread owns: it receives its entry's directory events and stop message and
// sends its key to the map.
template <typename Key> struct WatchState {
    platform::Receiver<platform::DirectoryEvent> watcher_receiver;
    std::vector<std::string> paths;
    platform::Sender<Key> watcher_thread_sender;
    Key watcher_thread_key;
    platform::Receiver<WatcherStop> watcher_thread_stop_receiver;
};

// Runs until the stop message comes. Pending events are handled back to back; only when none is
// pending does it look for the stop message, and otherwise it sleeps 1 ms. An event without a
// path, or a key that cannot be sent, is fatal on this thread.
template <typename Key> void watch_loop(WatchState<Key> state) {
    for (;;) {
        auto event = state.watcher_receiver.try_receive();
        if (event.status == platform::ReceiveStatus::Message) {
            const auto& path = event.message->path;
            if (!path) {
                platform::fatal("Directory event without a path");
            }
            for (const std::string& watched : state.paths) {
                if (asset_manager::path_ends_with(path->native(), watched)) {
                    if (!state.watcher_thread_sender.send(state.watcher_thread_key)) {
                        platform::fatal("Couldn't report a change of \"" + watched +
                                        "\": the asset map is gone");
                    }
                    break;
                }
            }
            continue;
        }
        if (state.watcher_thread_stop_receiver.try_receive().status ==
            platform::ReceiveStatus::Message) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000));
    }
}

// A started thread whose join tells whether its body ended through a fatal error or another
// exception; the diagnostic has been written by then.
class WatcherThread {
  public:
    // Throws std::system_error when the thread cannot be started.
    template <typename Body> explicit WatcherThread(Body body) {
        std::promise<bool> ended_normally;
        ended_normally_ = ended_normally.get_future();
        thread_ = std::thread(
            [body = std::move(body), ended_normally = std::move(ended_normally)]() mutable {
                bool normally = true;
                try {
                    body();
                } catch (const platform::FatalError&) {
                    normally = false;
                } catch (const std::exception& error) {
                    // Ends only this thread as well, rather than the process, with a diagnostic.
                    try {
                        platform::fatal(std::string("Watcher thread failed: ") + error.what());
                    } catch (const platform::FatalError&) {
                    }
                    normally = false;
                }
                ended_normally.set_value(normally);
            });
    }
    WatcherThread(WatcherThread&&) noexcept = default;
    WatcherThread& operator=(WatcherThread&&) = delete;
    // Only ever destroyed joined: the owning entry joins it first.
    ~WatcherThread() = default;

    // Waits for the thread; false when it ended through a fatal error or another exception.
    [[nodiscard]] bool join() noexcept;

  private:
    std::thread thread_;
    std::future<bool> ended_normally_;
};

// One loaded asset with what watches its files. Movable only while its map inserts it.
template <typename Asset, typename Watcher> class AssetMapEntry {
  public:
    AssetMapEntry(Asset asset, std::unique_ptr<Watcher> watcher,
                  platform::Sender<WatcherStop> stop_sender)
        : asset_(std::move(asset)), watcher_(std::move(watcher)),
          watcher_thread_stop_sender_(std::move(stop_sender)) {}
    AssetMapEntry(const AssetMapEntry&) = delete;
    AssetMapEntry& operator=(const AssetMapEntry&) = delete;
    AssetMapEntry(AssetMapEntry&& other) noexcept
        : asset_(std::exchange(other.asset_, std::nullopt)), watcher_(std::move(other.watcher_)),
          watcher_thread_(std::exchange(other.watcher_thread_, std::nullopt)),
          watcher_thread_stop_sender_(std::move(other.watcher_thread_stop_sender_)) {}
    AssetMapEntry& operator=(AssetMapEntry&&) = delete;
    ~AssetMapEntry() { (void)release(); }

    const Asset& asset() const { return *asset_; }

    // The fresh asset exists before the old one is released, so their GL names differ.
    void replace_asset(Asset fresh) { asset_.emplace(std::move(fresh)); }

    template <typename Key> void start_watcher_thread(WatchState<Key> state) {
        watcher_thread_.emplace(
            [state = std::move(state)]() mutable { watch_loop(std::move(state)); });
    }

    // Stops and joins the watcher thread, then releases the asset, the watcher, the thread's
    // handle and the stop channel, in that order. False when the thread had ended through a
    // fatal error (the stop message could not be delivered, or the join reports it).
    [[nodiscard]] bool release() noexcept {
        bool ended_normally = true;
        if (watcher_thread_) {
            ended_normally = watcher_thread_stop_sender_.send(WatcherStop{});
            // Joined either way: a thread that failed has ended, or is about to.
            ended_normally = watcher_thread_->join() && ended_normally;
        }
        asset_.reset();
        watcher_.reset();
        watcher_thread_.reset();
        watcher_thread_stop_sender_ = {};
        return ended_normally;
    }

  private:
    std::optional<Asset> asset_;
    std::unique_ptr<Watcher> watcher_;
    std::optional<WatcherThread> watcher_thread_;
    platform::Sender<WatcherStop> watcher_thread_stop_sender_;
};

// Main thread only, but for the watcher threads it starts. `Watcher` is the directory watcher
// type: constructed from a Sender<DirectoryEvent>, with watch(path) throwing platform::WatchError.
template <typename Key, typename Asset, typename Hash = std::hash<Key>,
          typename Watcher = platform::DirectoryWatcher>
class AssetMap {
  public:
    using Entry = AssetMapEntry<Asset, Watcher>;
    using Loader = std::function<Asset(const Key&)>;
    using WatchedPaths = std::function<std::vector<std::string>(const Key&)>;

    // Loads nothing, watches nothing and starts no thread.
    AssetMap(Loader loader, WatchedPaths watched_paths)
        : AssetMap(std::move(loader), std::move(watched_paths), platform::make_channel<Key>()) {}
    AssetMap(const AssetMap&) = delete;
    AssetMap& operator=(const AssetMap&) = delete;
    // Releases the entries first, so that no watcher thread's send finds the key channel closed.
    ~AssetMap() { (void)release(); }

    // The key's entry, made on first request: load, then watch the parent directory of each
    // watched path, then start the watcher thread. Every failure is fatal; one after the load
    // releases the fresh asset again.
    Entry& get(Key key) {
        if (const auto found = map_.find(key); found != map_.end()) {
            return found->second;
        }
        Asset asset = loader_(key);
        std::vector<std::string> paths = watched_paths_(key);
        auto [event_sender, event_receiver] = platform::make_channel<platform::DirectoryEvent>();
        std::unique_ptr<Watcher> watcher;
        try {
            watcher = std::make_unique<Watcher>(std::move(event_sender));
        } catch (const platform::WatchError& error) {
            platform::fatal(std::string("Couldn't create a directory watcher: ") + error.what());
        } catch (const std::system_error& error) {
            platform::fatal(std::string("Couldn't create a directory watcher: ") + error.what());
        }
        for (const std::string& path : paths) {
            const std::optional<std::string> parent = asset_manager::parent_directory(path);
            if (!parent) {
                platform::fatal("Couldn't watch \"" + path + "\": it has no parent directory");
            }
            try {
                watcher->watch(*parent);
            } catch (const platform::WatchError& error) {
                platform::fatal("Couldn't watch the directory of \"" + path +
                                "\": " + error.what());
            }
        }
        auto [stop_sender, stop_receiver] = platform::make_channel<WatcherStop>();
        Entry entry(std::move(asset), std::move(watcher), std::move(stop_sender));
        try {
            entry.start_watcher_thread(WatchState<Key>{std::move(event_receiver), std::move(paths),
                                                       sender_, key, std::move(stop_receiver)});
        } catch (const std::system_error& error) {
            platform::fatal(std::string("Couldn't start a watcher thread: ") + error.what());
        }
        return map_.try_emplace(std::move(key), std::move(entry)).first->second;
    }

    // Reloads, once each, the assets whose keys arrived since the last call; the fresh asset
    // replaces the old one. Keys that arrive meanwhile wait for the next call.
    void reload_changed() {
        for (const Key& key : take_changed_keys()) {
            Asset fresh = loader_(key);
            const auto found = map_.find(key);
            if (found == map_.end()) {
                platform::fatal("A changed asset has no entry");
            }
            found->second.replace_asset(std::move(fresh));
        }
    }

    // Every key pending on the key channel, repeated keys collapsed. Does not wait.
    std::unordered_set<Key, Hash> take_changed_keys() {
        std::unordered_set<Key, Hash> keys;
        keys.reserve(32);
        for (auto received = receiver_.try_receive();
             received.status == platform::ReceiveStatus::Message;
             received = receiver_.try_receive()) {
            keys.insert(std::move(*received.message));
        }
        return keys;
    }

    std::size_t size() const { return map_.size(); }

    bool contains(const Key& key) const { return map_.contains(key); }

    // Releases every entry, one after the other, and returns the keys of those whose watcher
    // thread had ended through a fatal error. The map is empty afterwards.
    std::vector<Key> release() noexcept {
        std::vector<Key> failed;
        for (auto& [key, entry] : map_) {
            if (!entry.release()) {
                failed.push_back(key);
            }
        }
        map_.clear();
        return failed;
    }

  private:
    AssetMap(Loader loader, WatchedPaths watched_paths,
             std::pair<platform::Sender<Key>, platform::Receiver<Key>> channel)
        : loader_(std::move(loader)), watched_paths_(std::move(watched_paths)),
          sender_(std::move(channel.first)), receiver_(std::move(channel.second)) {}

    std::unordered_map<Key, Entry, Hash> map_;
    Loader loader_;
    WatchedPaths watched_paths_;
    platform::Sender<Key> sender_;
    platform::Receiver<Key> receiver_;
};

} // namespace engine
