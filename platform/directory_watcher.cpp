#include "platform/directory_watcher.hpp"

#include "platform/fatal.hpp"
#include "platform/shared_inotify.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

// File contents are reported at IN_CLOSE_WRITE, never at IN_MODIFY, and a file's IN_CREATE is
// ignored: both come while the writer may still be writing.
constexpr std::uint32_t watch_mask = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                     IN_CREATE | IN_ATTRIB | IN_DELETE_SELF | IN_EXCL_UNLINK |
                                     IN_ONLYDIR;

std::string describe(int error, const fs::path& path) {
    return std::string(std::strerror(error)) + ": \"" + path.string() + "\"";
}

// Whether `path` is `prefix` or lies below it, compared by whole components.
bool is_within(const fs::path& path, const fs::path& prefix) {
    auto [p, q] = std::mismatch(path.begin(), path.end(), prefix.begin(), prefix.end());
    return q == prefix.end();
}

// Whether a new entry that is no directory came into being whole: a symbolic link, a further
// hard link to a file or a special file. None of them has a writer whose close would report it.
// A regular file made by open() does, and it is reported then.
bool created_whole(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false; // gone again, and its removal is reported
    }
    return !S_ISREG(info.st_mode) || info.st_nlink > 1;
}

} // namespace

// Everything but `inotify` is touched only under the shared instance's lock: by watch() and
// stop() on the owner's thread, and by the notification thread through the Subscriber calls.
struct DirectoryWatcher::Impl final : SharedInotify::Subscriber {
    using Locked = SharedInotify::Locked;

    // One way a watched directory is reached: the path events are reported under, and an
    // absolute path for adding watches below it whatever the working directory is later.
    struct Location {
        fs::path shown;
        fs::path absolute;
        bool root = false; // given to watch() itself rather than found below it
    };

    std::shared_ptr<SharedInotify> inotify;
    Sender<DirectoryEvent> sender;
    std::unordered_map<int, std::vector<Location>> watches;
    std::vector<Location> roots;

    void send(fs::path path, DirectoryEventKind kind) const {
        // A receiver that is gone only means nobody listens any more.
        sender.send(DirectoryEvent{std::move(path), kind});
    }

    // What add_tree reports, for changes that happened before its watches existed: the
    // directory it was given, and the entries it finds below.
    struct Report {
        std::optional<DirectoryEventKind> self;
        std::optional<DirectoryEventKind> directories;
        std::optional<DirectoryEventKind> files;
    };

    // Watches `location` and every directory below it. Each directory is reported once its own
    // watch is in place, so whatever is made inside it afterwards is seen, and then what was
    // made inside it before is reported from a listing.
    void add_tree(Locked& locked, const Location& location, const Report& report) {
        const auto flags = watch_mask | (location.root ? 0 : IN_DONT_FOLLOW);
        const auto& target = location.root ? location.shown : location.absolute;
        const int wd = locked.add_watch(*this, target, flags);
        const int error_number = errno;
        if (report.self) {
            send(location.shown, *report.self);
        }
        if (wd < 0) {
            // Below the root, a directory may vanish or be replaced before its watch is added.
            if (!location.root && (error_number == ENOENT || error_number == ENOTDIR)) {
                return;
            }
            throw WatchError("cannot watch directory: " + describe(error_number, location.shown));
        }
        auto& known = watches[wd];
        const auto same = std::find_if(known.begin(), known.end(), [&](const Location& other) {
            return other.shown == location.shown;
        });
        if (same == known.end()) {
            known.push_back(location);
        } else {
            same->root = same->root || location.root;
        }

        std::error_code error;
        fs::directory_iterator entries(location.absolute, error);
        if (error) {
            if (location.root) {
                throw WatchError("cannot list directory: " +
                                 describe(error.value(), location.shown));
            }
            return;
        }
        const Report below{report.directories, report.directories, report.files};
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const auto name = entries->path().filename();
            const auto type = entries->symlink_status(error).type();
            if (error) {
                error.clear();
                continue;
            }
            if (type == fs::file_type::directory) {
                add_tree(locked, {location.shown / name, location.absolute / name, false}, below);
            } else if (report.files) {
                send(location.shown / name, *report.files);
            }
        }
    }

    // Forgets the locations at or below `old_path` (a directory moved away), and lets go of the
    // watches left with none.
    void forget_below(Locked& locked, const fs::path& old_path) {
        for (auto it = watches.begin(); it != watches.end();) {
            auto& known = it->second;
            std::erase_if(known, [&](const Location& location) {
                return !location.root && is_within(location.shown, old_path);
            });
            if (known.empty()) {
                locked.remove_watch(*this, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    void watch_ended(int wd) override { watches.erase(wd); }

    // Watches whatever directories appeared and reports every file, so whoever depends on a file
    // under a watched root looks at it again.
    void events_lost(Locked& locked) override {
        const auto all_roots = roots;
        for (const auto& root : all_roots) {
            try {
                add_tree(
                    locked, root,
                    {std::nullopt, DirectoryEventKind::Rescanned, DirectoryEventKind::Rescanned});
            } catch (const WatchError& error) {
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
    }

    void handle(const inotify_event& event, Locked& locked) override {
        const auto found = watches.find(event.wd);
        if (found == watches.end()) {
            return;
        }
        // Copied: adding or forgetting watches below may change the map.
        const auto locations = found->second;
        const bool is_directory = (event.mask & IN_ISDIR) != 0;

        if (event.len == 0) {
            // An event of the watched directory itself; below a root, its parent's watch
            // reports it already.
            const auto kind = (event.mask & IN_DELETE_SELF) ? DirectoryEventKind::Removed
                                                            : DirectoryEventKind::Attributes;
            if (event.mask & (IN_DELETE_SELF | IN_ATTRIB)) {
                for (const auto& location : locations) {
                    if (location.root) {
                        send(location.shown, kind);
                    }
                }
            }
            return;
        }

        const fs::path name(event.name);
        for (const auto& location : locations) {
            const auto shown = location.shown / name;
            try {
                if (event.mask & IN_CREATE) {
                    if (is_directory) {
                        // Whatever was made inside before the new watches were in place would
                        // otherwise go unseen. A file found there may still be open; its close
                        // reports it again.
                        add_tree(locked, {shown, location.absolute / name, false},
                                 {DirectoryEventKind::Created, DirectoryEventKind::Created,
                                  DirectoryEventKind::Created});
                    } else if (created_whole(location.absolute / name)) {
                        send(shown, DirectoryEventKind::Created);
                    }
                } else if (event.mask & IN_CLOSE_WRITE) {
                    send(shown, DirectoryEventKind::Modified);
                } else if (event.mask & IN_MOVED_TO) {
                    if (is_directory) {
                        // A directory moved in whole: what it holds is new here and complete.
                        add_tree(locked, {shown, location.absolute / name, false},
                                 {DirectoryEventKind::RenamedTo, DirectoryEventKind::RenamedTo,
                                  DirectoryEventKind::RenamedTo});
                    } else {
                        send(shown, DirectoryEventKind::RenamedTo);
                    }
                } else if (event.mask & IN_MOVED_FROM) {
                    send(shown, DirectoryEventKind::RenamedFrom);
                    if (is_directory) {
                        forget_below(locked, shown);
                    }
                } else if (event.mask & IN_DELETE) {
                    send(shown, DirectoryEventKind::Removed);
                } else if (event.mask & IN_ATTRIB) {
                    send(shown, DirectoryEventKind::Attributes);
                }
            } catch (const WatchError& error) {
                // Only the new subtree is left unwatched; everything else still reports.
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
    }
};

DirectoryWatcher::DirectoryWatcher(Sender<DirectoryEvent> sender)
    : impl_(std::make_unique<Impl>()) {
    try {
        impl_->inotify = SharedInotify::acquire();
    } catch (const std::system_error& error) {
        throw WatchError(error.what());
    }
    impl_->sender = std::move(sender);
    impl_->inotify->lock().subscribe(*impl_);
}

DirectoryWatcher::DirectoryWatcher(DirectoryWatcher&& other) noexcept = default;

DirectoryWatcher& DirectoryWatcher::operator=(DirectoryWatcher&& other) noexcept {
    if (this != &other) {
        stop();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

DirectoryWatcher::~DirectoryWatcher() {
    stop();
}

void DirectoryWatcher::stop() noexcept {
    if (!impl_) {
        return;
    }
    impl_->inotify->lock().unsubscribe(*impl_);
    // Drops the sender, then this watcher's hold on the shared instance; the last hold ends the
    // notification thread.
    impl_.reset();
}

void DirectoryWatcher::watch(const fs::path& directory) {
    if (!impl_) {
        fatal("watch on a moved-from directory watcher");
    }
    std::error_code error;
    auto absolute = fs::absolute(directory, error);
    if (error || directory.empty()) {
        throw WatchError("cannot watch directory: " +
                         describe(directory.empty() ? ENOENT : error.value(), directory));
    }
    Impl::Location root{directory, std::move(absolute), true};
    auto locked = impl_->inotify->lock();
    impl_->add_tree(locked, root, {});
    impl_->roots.push_back(std::move(root));
}

} // namespace platform
