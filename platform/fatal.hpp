#pragma once
// The one way the system fails: the diagnostic goes to standard error at once, then the stack
// unwinds so that owners release what they own, newest first. main turns it into exit status 101;
// a worker thread's entry function catches it and ends only that thread.

#include <source_location>
#include <stdexcept>
#include <string>

namespace platform {

class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exit status of a process that ended through a fatal error.
inline constexpr int FATAL_EXIT_STATUS = 101;

// "file:line:column: message", the diagnostic that fatal writes.
std::string fatal_diagnostic(const std::string& message, const std::source_location& where);

[[noreturn]] void fatal(std::string message,
                        std::source_location where = std::source_location::current());

} // namespace platform
