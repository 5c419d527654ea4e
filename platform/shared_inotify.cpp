#include "platform/shared_inotify.hpp"

#include "platform/fatal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

void close_quietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

std::shared_ptr<SharedInotify> SharedInotify::acquire() {
    // The instance is process-wide because the kernel's limit is, yet it belongs to the watchers:
    // they hold it, and it goes (descriptors closed, thread ended) with the last of them. Only
    // this weak reference outlives them, so a later watcher can find the live instance or make a
    // new one; handing an owner to every watcher's creator instead would reach into each of them.
    static std::mutex mutex;
    static std::weak_ptr<SharedInotify> current;
    std::lock_guard lock(mutex);
    if (auto shared = current.lock()) {
        return shared;
    }
    std::shared_ptr<SharedInotify> made(new SharedInotify());
    current = made;
    return made;
}

SharedInotify::SharedInotify() {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a directory watcher");
    }
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        const int error = errno;
        close_quietly(inotify_fd_);
        throw std::system_error(error, std::generic_category(),
                                "cannot create a directory watcher");
    }
    try {
        thread_ = std::thread([this] { thread_main(); });
    } catch (const std::system_error& error) {
        close_quietly(inotify_fd_);
        close_quietly(wake_fd_);
        throw std::system_error(error.code(), "cannot start the directory watcher's thread");
    }
}

SharedInotify::~SharedInotify() {
    const std::uint64_t one = 1;
    // A full counter would still wake the thread; nothing else can fail here.
    static_cast<void>(::write(wake_fd_, &one, sizeof one));
    thread_.join();
    close_quietly(inotify_fd_);
    close_quietly(wake_fd_);
}

void SharedInotify::Locked::subscribe(Subscriber& subscriber) {
    owner_.subscribers_.push_back(&subscriber);
}

void SharedInotify::Locked::unsubscribe(Subscriber& subscriber) {
    std::erase(owner_.subscribers_, &subscriber);
    // Every watch is looked at, not only those the subscriber remembers, so that no pointer to it
    // can be left behind.
    for (auto it = owner_.watches_.begin(); it != owner_.watches_.end();) {
        std::erase(it->second, &subscriber);
        if (it->second.empty()) {
            ::inotify_rm_watch(owner_.inotify_fd_, it->first);
            it = owner_.watches_.erase(it);
        } else {
            ++it;
        }
    }
}

int SharedInotify::Locked::add_watch(Subscriber& subscriber, const std::filesystem::path& path,
                                     std::uint32_t mask) {
    const int wd = ::inotify_add_watch(owner_.inotify_fd_, path.c_str(), mask);
    if (wd < 0) {
        return wd;
    }
    auto& joined = owner_.watches_[wd];
    if (std::find(joined.begin(), joined.end(), &subscriber) == joined.end()) {
        joined.push_back(&subscriber);
    }
    return wd;
}

void SharedInotify::Locked::remove_watch(Subscriber& subscriber, int wd) {
    const auto found = owner_.watches_.find(wd);
    if (found == owner_.watches_.end()) {
        return;
    }
    std::erase(found->second, &subscriber);
    if (found->second.empty()) {
        // Events of the watch still queued find no entry and are dropped.
        ::inotify_rm_watch(owner_.inotify_fd_, wd);
        owner_.watches_.erase(found);
    }
}

void SharedInotify::dispatch(const char* bytes, std::size_t size) {
    // Taken for the whole batch, and by whoever adds a watch, so that a new watch descriptor is
    // known before its first event is looked at.
    Locked locked(*this);
    bool overflowed = false;
    // The kernel pads each record so that the next one is aligned as the buffer is.
    for (std::size_t at = 0; at < size;) {
        const auto& event = *reinterpret_cast<const inotify_event*>(bytes + at);
        at += sizeof(inotify_event) + event.len;
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed = true;
            continue;
        }
        const auto found = watches_.find(event.wd);
        if (found == watches_.end()) {
            continue;
        }
        // Copied: a subscriber may add watches, or drop its own, while it handles the event.
        const auto receivers = found->second;
        if (event.mask & IN_IGNORED) {
            watches_.erase(found);
            for (Subscriber* subscriber : receivers) {
                subscriber->watch_ended(event.wd);
            }
            continue;
        }
        for (Subscriber* subscriber : receivers) {
            try {
                subscriber->handle(event, locked);
            } catch (const std::exception& error) {
                // That subscriber misses what it could not take in; the others still hear.
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
    }
    if (overflowed) {
        const auto receivers = subscribers_;
        for (Subscriber* subscriber : receivers) {
            try {
                subscriber->events_lost(locked);
            } catch (const std::exception& error) {
                std::cerr << "directory watcher: " << error.what() << '\n';
            }
        }
    }
}

void SharedInotify::run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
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
            const auto count = ::read(inotify_fd_, buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                fatal("directory watcher: reading events failed: " +
                      std::string(std::strerror(errno)));
            }
            dispatch(buffer, static_cast<std::size_t>(count));
        } else if (fds[0].revents != 0) {
            fatal("directory watcher: the notification descriptor failed");
        }
    }
}

void SharedInotify::thread_main() {
    try {
        run();
    } catch (const FatalError&) {
        // fatal() has written the diagnostic; only this thread ends.
    } catch (const std::exception& error) {
        std::cerr << "directory watcher: " << error.what() << '\n';
    }
}

} // namespace platform
