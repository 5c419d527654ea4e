#include "platform/fatal.hpp"

#include <cstdio>

namespace platform {

std::string fatal_diagnostic(const std::string& message, const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column()) + ": " + message;
}

void fatal(std::string message, std::source_location where) {
    // One write, so a diagnostic from a watcher thread is not interleaved with another's.
    const std::string line = fatal_diagnostic(message, where) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    throw FatalError(std::move(message));
}

} // namespace platform
