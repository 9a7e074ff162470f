#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace quillonix::platform {

// A captured image: 8-bit RGBA, not premultiplied, rows top to bottom with
// no padding (row length width * 4 bytes).
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const PixelImage&) const = default;

    bool isValid() const {
        return width > 0 && height > 0 &&
               rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

// The pixel memory of the last screenshot, kept for the next one: memory of
// that size is mapped fresh for every allocation (the agent hands large
// blocks back when they are freed), so every frame would otherwise pay a
// page fault for each page it fills. One buffer is kept, of screen sizes
// only.
class PixelBufferPool {
public:
    // A buffer of `bytes` bytes whose contents are unspecified: the caller
    // writes every byte.
    static std::vector<std::uint8_t> take(std::size_t bytes) {
        std::vector<std::uint8_t> buffer;
        {
            const std::lock_guard lock(state().mutex);
            buffer = std::exchange(state().kept, {});
        }
        buffer.resize(bytes);
        return buffer;
    }

    static void giveBack(std::vector<std::uint8_t>&& buffer) {
        if (buffer.capacity() < smallestKept || buffer.capacity() > largestKept) return;
        std::vector<std::uint8_t> replaced;
        const std::lock_guard lock(state().mutex);
        replaced = std::exchange(state().kept, std::move(buffer));
    }

private:
    static constexpr std::size_t smallestKept = std::size_t{1} << 20;
    static constexpr std::size_t largestKept = std::size_t{64} << 20;

    struct State {
        std::mutex mutex;
        std::vector<std::uint8_t> kept;
    };
    static State& state() {
        static State shared;
        return shared;
    }
};

} // namespace quillonix::platform
