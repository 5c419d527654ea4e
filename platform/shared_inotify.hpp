#pragma once
// The process's one inotify instance and the notification thread that reads it, shared by every
// DirectoryWatcher. The kernel allows a user few instances (128 by default, counted across all of
// the user's programs), so an instance per watcher runs out long before a project's assets do.
//
// The kernel gives one watch descriptor per directory and instance, so a directory that several
// watchers watch is one watch with several subscribers. Each event of a watch goes to each of its
// subscribers, one event after the other in the kernel's order. A watch is removed once its last
// subscriber lets go of it.
//
// One mutex guards the registry and, by agreement, every subscriber's own state: subscribers are
// called with it held, and reach the registry only through the Locked guard that holds it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct inotify_event;

namespace platform {

class SharedInotify {
  public:
    class Locked;

    // Called on the notification thread with the registry locked, so never at the same time as
    // anything else done under the lock.
    class Subscriber {
      public:
        // An event of a watch that this subscriber added (never IN_IGNORED or IN_Q_OVERFLOW).
        virtual void handle(const inotify_event& event, Locked& locked) = 0;
        // The kernel ended the watch `wd` (its directory is gone); the number means nothing now.
        virtual void watch_ended(int wd) = 0;
        // The kernel dropped events, of any watch, after the ones handled so far.
        virtual void events_lost(Locked& locked) = 0;

      protected:
        ~Subscriber() = default;
    };

    // Holds the registry's lock for as long as it lives.
    class Locked {
      public:
        // From now on, events_lost reaches the subscriber.
        void subscribe(Subscriber& subscriber);
        // Lets go of every watch of the subscriber; once this returns it is never called again.
        void unsubscribe(Subscriber& subscriber);
        // Like inotify_add_watch: the watch descriptor, or -1 with errno set. Adding a directory
        // that is watched already gives its descriptor, and the subscriber joins the watch.
        int add_watch(Subscriber& subscriber, const std::filesystem::path& path,
                      std::uint32_t mask);
        // The subscriber lets go of the watch; the last one to do so removes it.
        void remove_watch(Subscriber& subscriber, int wd);

      private:
        friend class SharedInotify;
        explicit Locked(SharedInotify& owner) : owner_(owner), lock_(owner.mutex_) {}

        SharedInotify& owner_;
        std::unique_lock<std::mutex> lock_;
    };

    // The process's instance: the one that some watcher still holds, or a new one with its
    // notification thread started. Throws std::system_error when neither can be had.
    static std::shared_ptr<SharedInotify> acquire();

    SharedInotify(const SharedInotify&) = delete;
    SharedInotify& operator=(const SharedInotify&) = delete;
    // Wakes the thread and waits for it; by then every subscriber has gone.
    ~SharedInotify();

    [[nodiscard]] Locked lock() { return Locked(*this); }

  private:
    SharedInotify();

    void dispatch(const char* bytes, std::size_t size);
    void run();
    void thread_main();

    int inotify_fd_ = -1;
    int wake_fd_ = -1;

    std::mutex mutex_;
    // Guarded by mutex_: the subscribers of each watch, in the order they joined it.
    std::unordered_map<int, std::vector<Subscriber*>> watches_;
    std::vector<Subscriber*> subscribers_;

    std::thread thread_;
};

} // namespace platform
