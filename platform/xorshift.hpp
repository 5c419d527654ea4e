#pragma once
// Marsaglia's xorshift with 128 bits of state. Its step and conversions are fixed exactly, because
// they decide where randomly replicated copies are placed in every frame of every run.

#include <cstdint>

namespace platform {

class XorshiftGenerator {
  public:
    // A state of four zero words would never change: refused with a fatal error.
    XorshiftGenerator(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w);

    std::uint32_t next_u32();
    // (low 23 bits of one word) / 2^23, in [0, 1).
    float next_f32();
    // ((low 20 bits of a) * 2^32 + b) / 2^52 from two words a then b, in [0, 1).
    double next_f64();

  private:
    std::uint32_t x_, y_, z_, w_;
};

} // namespace platform
