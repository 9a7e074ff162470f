/*
 * Wraps a provider's calls in checks of the desktop-loss flag, before and after each, so that an
 * answer given while the display server vanished becomes one fixed error. The returned runner
 * holds a reference, so the provider must outlive it.
 */
#include "mcp/DesktopAwareRunner.h"

#include "platform/DesktopConnectionLoss.h"
#include "protocol/ProviderError.h"
#include "provider/Provider.h"

namespace quillonix::mcp {
namespace {

[[noreturn]] void failForLostDesktop() {
    throw ProviderError::coded("accessibility_error", "the desktop's display server has gone away");
}

} // namespace

ProviderMethodRunner desktopAwareRunner(Provider& provider) {
    return [&provider](const std::string& method, const JSONObject& params) {
        if (platform::DesktopConnectionLoss::happened()) failForLostDesktop();
        try {
            nlohmann::json result = provider.handle(method, params);
            // Lost during the call: what it read was no answer about the desktop.
            if (platform::DesktopConnectionLoss::happened()) failForLostDesktop();
            return result;
        } catch (const ProviderError&) {
            // The loss outranks whatever error it caused; otherwise the original is rethrown
            // unchanged.
            if (platform::DesktopConnectionLoss::happened()) failForLostDesktop();
            throw;
        }
    };
}

} // namespace quillonix::mcp
