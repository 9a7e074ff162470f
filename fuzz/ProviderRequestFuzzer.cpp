// One input is one request line as an authenticated client would send it.
// Whatever decodes goes through the method table on a fresh simulated demo
// desktop (virtual time, no real processes): every method and parameter
// reader must answer with a result or a coded error, and every answer must
// serialise as a reply.

#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "protocol/Envelope.h"
#include "protocol/ProviderError.h"
#include "protocol/Request.h"
#include "provider/Provider.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using namespace quillonix;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<Request> request = decodeRequest(line);
    if (!request) {
        return 0;
    }
    platform::simulated::SimulatedPlatform platform(
        platform::simulated::SimulatedDesktop::make(platform::simulated::demoDesktop()),
        std::make_unique<platform::simulated::SimulatedClock>());
    Provider provider(platform);
    static const JSONObject noParams;
    nlohmann::json reply;
    try {
        reply = successEnvelope(request->id, provider.handle(request->method, request->params ? *request->params : noParams));
    } catch (const ProviderError& error) {
        reply = failureEnvelope(request->id, error.code(), error.message());
    }
    // Anything else escaping the table is a fault: the fuzzer reports it.
    require(serializeReply(reply).has_value());
    return 0;
}
