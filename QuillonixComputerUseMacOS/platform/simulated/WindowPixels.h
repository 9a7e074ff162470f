#pragma once

#include "platform/PixelImage.h"
#include "platform/simulated/DesktopDescription.h"

#include <cstdint>

namespace quillonix::platform::simulated {

// Screenshot-like pixels for a window, the same for the same pattern, seed
// and size. "document" has a title bar, a sidebar panel, rows of text-like
// marks with soft edges and a photo-like block, so it compresses about as
// well as a real window; "flat" is plain panels; "noise" does not compress.
PixelImage renderWindowPixels(ContentPattern pattern, std::uint32_t seed, int width, int height);

} // namespace quillonix::platform::simulated
