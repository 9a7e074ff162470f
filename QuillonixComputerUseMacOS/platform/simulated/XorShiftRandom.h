#pragma once

#include <cstdint>

namespace quillonix::platform::simulated {

// A tiny generator for pictures made in code: the same seed gives the same
// pixels on every run and every machine, which the standard engines'
// distributions do not promise.
class XorShiftRandom {
public:
    explicit XorShiftRandom(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
        // xorshift never leaves an all-zero state.
        if (state_ == 0) state_ = 0x12345678u;
    }
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int below(int bound) { return bound <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }

private:
    std::uint32_t state_;
};

} // namespace quillonix::platform::simulated
