/*
 * Reads std::chrono::steady_clock and returns its time since epoch as fractional seconds in a
 * double.
 */
#include "platform/monotonic_clock.hpp"

#include <chrono>

namespace platform {

double MonotonicClock::now() const {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace platform
