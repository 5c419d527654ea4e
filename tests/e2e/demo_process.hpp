#pragma once
// Runs the demo as a child process in a working directory of the test's, feeds its standard input
// and collects its standard output and error. It also records, through inotify, which files of
// the directory's assets/ the process opens and in which order: the way a test sees how far
// start-up got without the program printing anything for it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// How long a wait for the demo may take. Generous, since a loaded machine (many OpenGL tests on a
// software renderer at once) can slow start-up down a lot; a passing wait returns as soon as its
// condition holds.
inline constexpr std::chrono::milliseconds DEADLINE = std::chrono::seconds(60);

class DemoProcess {
  public:
    // Starts the demo in `directory` with SDL's dummy audio driver, writes `input` to its standard
    // input and closes it.
    DemoProcess(const std::filesystem::path& directory, const std::string& input);
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;
    // Kills a process that is still running.
    ~DemoProcess();

    // Collects output until `done` holds, the process has closed its output, or `timeout` passes.
    // Returns whether `done` held.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Waits until the process has opened assets/`name` at least `count` times.
    bool wait_for_open(const std::string& name, std::size_t count = 1,
                       std::chrono::milliseconds timeout = DEADLINE);
    // Collects output for `duration`; false if the process closed its output before.
    bool stays_running_for(std::chrono::milliseconds duration);

    // Whether the process has closed its standard output and error, as it does when it ends.
    bool has_closed_output() const { return out_fd_ < 0 && err_fd_ < 0; }

    void send_signal(int signal_number) const;

    // Waits for the end of the process (killing it after `timeout`) and returns its exit status,
    // or -1 when it did not exit normally.
    int finish(std::chrono::milliseconds timeout = DEADLINE);

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // Files under assets/ in the order the process opened them; repeated opens of the same file
    // one after another count once.
    const std::vector<std::string>& opened() const { return opened_; }
    // How often the process has opened assets/`name` so far.
    std::size_t open_count(const std::string& name) const;

  private:
    // Reads what is ready, waiting at most `timeout`; false once both output pipes are closed.
    bool pump(std::chrono::milliseconds timeout);
    void read_opens();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int watch_fd_ = -1;
    std::string out_;
    std::string err_;
    std::vector<std::string> opened_;
    std::map<std::string, std::size_t> open_counts_;
};

} // namespace e2e
