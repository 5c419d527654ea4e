/*
 * Runs the demo binary as a child in a given directory, with SDL audio forced to the dummy driver.
 * Its stdin is fed from a string, its stdout and stderr are captured through pipes, and an inotify
 * watch records the files it opens in assets/. pump is the one waiting primitive: it polls the
 * pipes and the watch, appends output, closes a pipe at end of file and drains open events.
 * wait_until, stays_running_for and finish loop on it against deadlines, taking both pipes closed
 * as the demo's exit.
 */
#include "demo_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// O_CLOEXEC closes every pipe end at exec except those dup2 puts on 0, 1 and 2, since dup2 clears
// the flag on its copy.
std::array<int, 2> make_pipe() {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return fds;
}

// Copies the test's environment without any SDL_AUDIODRIVER entry (16 is that prefix's length),
// then adds the dummy driver.
std::vector<std::string> demo_environment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.emplace_back("SDL_AUDIODRIVER=dummy");
    return environment;
}

} // namespace

DemoProcess::DemoProcess(const std::filesystem::path& directory, const std::string& input) {
    // A demo that ends before reading its input must not take the test down with it.
    signal(SIGPIPE, SIG_IGN);

    watch_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_fd_ < 0 ||
        inotify_add_watch(watch_fd_, (directory / "assets").c_str(), IN_OPEN) < 0) {
        throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    }
    auto in = make_pipe();
    auto out = make_pipe();
    auto err = make_pipe();

    // Everything the child needs is made before the fork.
    const std::string working_directory = directory.string();
    const std::vector<std::string> environment = demo_environment();
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char binary[] = QUILLARINE_BINARY;
    char* argv[] = {binary, nullptr};

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // An ignored or blocked signal would stay so across exec, and the tests end the demo with
        // SIGINT and SIGTERM: a test runner started in the background without job control
        // ignores SIGINT.
        for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
            signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(working_directory.c_str()) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 ||
            dup2(err[1], 2) < 0) {
            // 126 marks a failed setup and 127 a failed execve; _exit skips the exit handlers and
            // buffers the child copied from the parent.
            _exit(126);
        }
        execve(binary, argv, envp.data());
        _exit(127);
    }
    // Closing the parent's copies of the child's ends lets the output pipes report end of file
    // once the demo closes them or exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    std::size_t written = 0;
    // Blocking writes: input beyond the pipe's capacity waits for the demo to read it, and a
    // failed write, such as EPIPE, just stops.
    while (written < input.size()) {
        const ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    close(in[1]);
}

DemoProcess::~DemoProcess() {
    // A child that finish did not reap is killed and reaped here, so none outlives the test.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
    close_fd(watch_fd_);
}

bool DemoProcess::pump(std::chrono::milliseconds timeout) {
    if (out_fd_ < 0 && err_fd_ < 0) {
        read_opens();
        return false;
    }
    std::array<pollfd, 3> fds{{{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {watch_fd_, POLLIN, 0}}};
    // A negative timeout is clamped to 0, since poll waits forever on -1; entries whose fd is
    // already -1 are ignored by poll.
    const int ready =
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, timeout.count())));
    if (ready > 0) {
        const std::pair<int*, std::string*> streams[] = {{&out_fd_, &out_}, {&err_fd_, &err_}};
        for (std::size_t i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                // One read per ready stream per call; a read of 0 or an error closes that stream.
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    streams[i].second->append(buffer, static_cast<std::size_t>(n));
                } else {
                    close_fd(*streams[i].first);
                }
            }
        }
    }
    read_opens();
    return out_fd_ >= 0 || err_fd_ >= 0;
}

void DemoProcess::read_opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(watch_fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events on directories, or without a name, are skipped. opened_ drops only
            // back-to-back repeats, so opens of a, a, b, a give [a, b, a], while open_counts_
            // counts all four.
            if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) == 0 && event->len > 0) {
                const std::string name(event->name);
                if (opened_.empty() || opened_.back() != name) {
                    opened_.push_back(name);
                }
                ++open_counts_[name];
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// done is checked first, and again after a deadline or closed pipes, so a condition met during the
// last pump still counts.
bool DemoProcess::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !pump(left)) {
            return done();
        }
    }
    return true;
}

bool DemoProcess::wait_for_open(const std::string& name, std::size_t count,
                                std::chrono::milliseconds timeout) {
    return wait_until([&] { return open_count(name) >= count; }, timeout);
}

std::size_t DemoProcess::open_count(const std::string& name) const {
    const auto found = open_counts_.find(name);
    return found == open_counts_.end() ? 0 : found->second;
}

// True when the deadline passes with a pipe still open; false as soon as both close.
bool DemoProcess::stays_running_for(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        if (!pump(left)) {
            return false;
        }
    }
}

void DemoProcess::send_signal(int signal_number) const {
    if (pid_ > 0) {
        kill(pid_, signal_number);
    }
}

// Returns -1 without a child. Otherwise it pumps until both pipes close, kills once after the
// deadline, then reaps and returns the exit status, or -1 for a death by signal.
int DemoProcess::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + timeout;
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 && !killed) {
            kill(pid_, SIGKILL); // a hung demo; its pipes close now
            killed = true;
        }
        // Each wait lasts at least 100 ms, so past the deadline the loop waits for the killed
        // child's pipes instead of spinning.
        if (!pump(std::max(left, std::chrono::milliseconds(100)))) {
            break;
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    read_opens();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace e2e
