#include "platform/directory_watcher.hpp"

#include "platform/fatal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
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

void close_quietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

struct DirectoryWatcher::Impl {
    // One way a watched directory is reached: the path events are reported under, and an
    // absolute path for adding watches below it whatever the working directory is later.
    struct Location {
        fs::path shown;
        fs::path absolute;
        bool root = false; // given to watch() itself rather than found below it
    };

    Sender<DirectoryEvent> sender;
    int inotify_fd = -1;
    int wake_fd = -1;

    // Taken by watch() and by the notification thread while it handles a batch of events, so a
    // new watch descriptor is known before its first event is looked at.
    std::mutex mutex;
    std::unordered_map<int, std::vector<Location>> watches;
    std::vector<Location> roots;

    std::thread thread;

    void send(fs::path path, DirectoryEventKind kind) const {
        // A receiver that is gone only means nobody listens any more.
        sender.send(DirectoryEvent{std::move(path), kind});
    }

    // What add_tree reports of the entries it finds below a new watch, for changes that happened
    // before the watch existed.
    struct Report {
        std::optional<DirectoryEventKind> directories;
        std::optional<DirectoryEventKind> files;
    };

    // Watches `location` and every directory below it, reporting what `report` asks for of the
    // entries found; a directory is reported only once its own watch is in place.
    void add_tree(const Location& location, Report report) {
        const auto flags = watch_mask | (location.root ? 0 : IN_DONT_FOLLOW);
        const auto& target = location.root ? location.shown : location.absolute;
        const int wd = ::inotify_add_watch(inotify_fd, target.c_str(), flags);
        if (wd < 0) {
            const int error = errno;
            // Below the root, a directory may vanish or be replaced before its watch is added.
            if (!location.root && (error == ENOENT || error == ENOTDIR)) {
                return;
            }
            throw WatchError("cannot watch directory: " + describe(error, location.shown));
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
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const auto name = entries->path().filename();
            const auto type = entries->symlink_status(error).type();
            if (error) {
                error.clear();
                continue;
            }
            if (type == fs::file_type::directory) {
                add_tree({location.shown / name, location.absolute / name, false}, report);
                if (report.directories) {
                    send(location.shown / name, *report.directories);
                }
            } else if (report.files) {
                send(location.shown / name, *report.files);
            }
        }
    }

    // Forgets the locations at or below `old_path` (a directory moved away), and the watches
    // left with none.
    void forget_below(const fs::path& old_path) {
        for (auto it = watches.begin(); it != watches.end();) {
            auto& known = it->second;
            std::erase_if(known, [&](const Location& location) {
                return !location.root && is_within(location.shown, old_path);
            });
            if (known.empty()) {
                ::inotify_rm_watch(inotify_fd, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // After lost events: watch whatever directories appeared and report every file, so whoever
    // depends on a file under a watched root looks at it again.
    void rescan() {
        const auto all_roots = roots;
        for (const auto& root : all_roots) {
            try {
                add_tree(root, {DirectoryEventKind::Rescanned, DirectoryEventKind::Rescanned});
            } catch (const WatchError& error) {
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_IGNORED) {
            watches.erase(event.wd);
            return;
        }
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
            if (event.mask & IN_CREATE) {
                // A new file is reported when its writer closes it. The files already inside a
                // new directory are not: they may be half-written, and their close will come.
                if (is_directory) {
                    add_tree({shown, location.absolute / name, false},
                             {DirectoryEventKind::Created, std::nullopt});
                    send(shown, DirectoryEventKind::Created);
                } else if (created_whole(location.absolute / name)) {
                    send(shown, DirectoryEventKind::Created);
                }
            } else if (event.mask & IN_CLOSE_WRITE) {
                send(shown, DirectoryEventKind::Modified);
            } else if (event.mask & IN_MOVED_TO) {
                if (is_directory) {
                    // A directory moved in whole: what it holds is new here and complete.
                    add_tree({shown, location.absolute / name, false},
                             {DirectoryEventKind::RenamedTo, DirectoryEventKind::RenamedTo});
                }
                send(shown, DirectoryEventKind::RenamedTo);
            } else if (event.mask & IN_MOVED_FROM) {
                send(shown, DirectoryEventKind::RenamedFrom);
                if (is_directory) {
                    forget_below(shown);
                }
            } else if (event.mask & IN_DELETE) {
                send(shown, DirectoryEventKind::Removed);
            } else if (event.mask & IN_ATTRIB) {
                send(shown, DirectoryEventKind::Attributes);
            }
        }
    }

    void handle_batch(const char* bytes, std::size_t size) {
        std::lock_guard lock(mutex);
        bool overflowed = false;
        // The kernel pads each record so that the next one is aligned as the buffer is.
        for (std::size_t at = 0; at < size;) {
            const auto& event = *reinterpret_cast<const inotify_event*>(bytes + at);
            at += sizeof(inotify_event) + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            try {
                handle(event);
            } catch (const WatchError& error) {
                // Only the new subtree is left unwatched; everything else still reports.
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
        if (overflowed) {
            rescan();
        }
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fatal("directory watcher: poll failed: " + std::string(std::strerror(errno)));
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                const auto count = ::read(inotify_fd, buffer, sizeof buffer);
                if (count < 0) {
                    if (errno == EINTR || errno == EAGAIN) {
                        continue;
                    }
                    fatal("directory watcher: reading events failed: " +
                          std::string(std::strerror(errno)));
                }
                handle_batch(buffer, static_cast<std::size_t>(count));
            } else if (fds[0].revents != 0) {
                fatal("directory watcher: the notification descriptor failed");
            }
        }
    }

    void thread_main() {
        try {
            run();
        } catch (const FatalError&) {
            // fatal() has written the diagnostic; only this thread ends.
        } catch (const std::exception& error) {
            std::cerr << "directory watcher: " << error.what() << '\n';
        }
    }
};

DirectoryWatcher::DirectoryWatcher(Sender<DirectoryEvent> sender)
    : impl_(std::make_unique<Impl>()) {
    impl_->sender = std::move(sender);
    impl_->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->inotify_fd < 0) {
        throw WatchError("cannot create a directory watcher: " + std::string(std::strerror(errno)));
    }
    impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wake_fd < 0) {
        const int error = errno;
        close_quietly(impl_->inotify_fd);
        throw WatchError("cannot create a directory watcher: " + std::string(std::strerror(error)));
    }
    try {
        impl_->thread = std::thread([impl = impl_.get()] { impl->thread_main(); });
    } catch (const std::system_error& error) {
        close_quietly(impl_->inotify_fd);
        close_quietly(impl_->wake_fd);
        throw WatchError("cannot start the directory watcher's thread: " +
                         std::string(error.what()));
    }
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
    const std::uint64_t one = 1;
    // A full counter would still wake the thread; nothing else can fail here.
    static_cast<void>(::write(impl_->wake_fd, &one, sizeof one));
    impl_->thread.join();
    close_quietly(impl_->inotify_fd);
    close_quietly(impl_->wake_fd);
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
    std::lock_guard lock(impl_->mutex);
    impl_->add_tree(root, {});
    impl_->roots.push_back(std::move(root));
}

} // namespace platform
