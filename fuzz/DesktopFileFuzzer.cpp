// One input is the text of a desktop file. The loader must answer with a
// description or a one-line problem, never crash or hang; a description it
// accepts must also build a desktop or be refused with a problem text.

#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillonix::platform::simulated;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parseDesktopDescription(text);
    if (const std::string* problem = std::get_if<std::string>(&parsed)) {
        require(!problem->empty());
        require(problem->find('\n') == std::string::npos);
        return 0;
    }
    auto created = SimulatedDesktop::create(std::move(std::get<DesktopDescription>(parsed)));
    if (const std::string* problem = std::get_if<std::string>(&created)) {
        require(!problem->empty());
    }
    return 0;
}
