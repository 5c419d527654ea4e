#pragma once
// A clock that never goes backwards, read in seconds.

namespace platform {

class MonotonicClock {
  public:
    // Seconds since an arbitrary fixed point; only differences of readings mean anything.
    double now() const;
};

} // namespace platform
