#pragma once
// Change notifications for directory trees, sent as DirectoryEvents on a channel from the
// notification thread that every watcher of the process shares. A file's creation or new content
// is reported once its writer has closed it or moved it into place, so whoever reacts to an event
// does not read a half-written file; the exception is a file found in a directory that has just
// been made, which may still be open and is then reported again at its close. Reading a file
// reports nothing.

#include "platform/channel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

enum class DirectoryEventKind {
    Created,     // a directory, a link or a special file appeared, or a file was found in a
                 // new directory (a file that is written is reported as Modified once its
                 // writer closes it)
    Removed,     // a file or directory was deleted
    Modified,    // a file that was open for writing was closed
    RenamedFrom, // the old name of a renamed file or directory
    RenamedTo,   // the new name of a renamed file or directory, and every file inside a
                 // directory moved in
    Attributes,  // permissions, ownership, timestamps or link count changed
    Rescanned,   // the kernel dropped events: every file under the watched directories is
                 // reported with this kind, since any of them may have changed
};

struct DirectoryEvent {
    // The watched directory exactly as given to watch(), joined with the changed entry's path
    // below it. Always present for events from DirectoryWatcher.
    std::optional<std::filesystem::path> path;
    DirectoryEventKind kind;
};

// Failure to set up or extend a watch; what() names the cause and the path.
class WatchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Owns its watches, the sending end of its event channel and a share of the process's one
// notification instance and thread. Sees only the events of the directories it watches, in the
// order they happened, however many other watchers there are. Move-only; a moved-from watcher
// owns nothing.
class DirectoryWatcher {
  public:
    // Nothing watched yet. Starts the notification thread when no other watcher has.
    explicit DirectoryWatcher(Sender<DirectoryEvent> sender);
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;
    DirectoryWatcher(DirectoryWatcher&& other) noexcept;
    DirectoryWatcher& operator=(DirectoryWatcher&& other) noexcept;
    // Ends the watches promptly, and the thread with the last watcher; events already sent stay
    // in the channel.
    ~DirectoryWatcher();

    // Watches the directory and every subdirectory below it, to any depth, including ones created
    // later. Fails for a path that names nothing, is not a directory or cannot be watched.
    // Watching a directory again is allowed. Watching with a moved-from watcher is fatal.
    void watch(const std::filesystem::path& directory);

  private:
    void stop() noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
