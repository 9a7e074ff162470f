#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace quillonix::platform
