/*
 * Turns one decoded request into one reply envelope. Token and peer checks come first, then the
 * terminate method, and what remains goes to the provider while the shared mutex is held, so
 * requests from different connections reach the provider one at a time. Exceptions thrown by the
 * provider become failure envelopes here and do not reach the connection thread. The session check
 * beside it uses the same token comparison but only answers whether a connection may register.
 */
#include "host/RequestHandler.h"

#include "protocol/Envelope.h"
#include "provider/Provider.h"
#include "protocol/ProviderError.h"
#include "platform/DesktopConnectionLoss.h"

#include <exception>

namespace quillonix {

namespace {

nlohmann::json desktopLostEnvelope(std::int64_t id) {
    return failureEnvelope(id, "accessibility_error", "the desktop's display server has gone away");
}

} // namespace

bool tokensMatch(std::string_view expected, std::string_view presented) {
    // Only the length may leak, never the position of the first differing byte.
    unsigned char difference = expected.size() == presented.size() ? 0 : 1;
    // The loop always runs over the expected length and reads 0 where the presented text is
    // shorter. That filler cannot produce a match, because unequal lengths have already set a bit:
    // for "abc" against "ab", difference starts at 1 and bits are only ever added.
    const std::size_t length = expected.size();
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char other = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        difference |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ other);
    }
    return difference == 0;
}

bool isAuthenticatedAgentSession(const std::optional<std::string>& expectedToken, const Request& request,
                                 bool authorizedPeer) {
    return isAuthenticatedAgentSession(expectedToken, request.token, authorizedPeer);
}

bool isAuthenticatedAgentSession(const std::optional<std::string>& expectedToken,
                                 const std::optional<std::string>& presentedToken, bool authorizedPeer) {
    // The peer comes first: without an expected token, it alone decides.
    if (!authorizedPeer) return false;
    if (!expectedToken) return true;
    if (!presentedToken) return false;
    return tokensMatch(*expectedToken, *presentedToken);
}

nlohmann::json handleRequest(Provider& provider, std::mutex& lock, const Request& request,
                             const std::optional<std::string>& expectedToken, bool authorizedPeer,
                             const std::function<void()>& requestTermination) {
    if (expectedToken) {
        // A wrong token gets the same answer whatever the peer is, because the peer is looked at
        // only afterwards.
        if (!request.token || !tokensMatch(*expectedToken, *request.token)) {
            return failureEnvelope(request.id, "permission_denied", "invalid computer-use agent token");
        }
        if (!authorizedPeer) {
            return failureEnvelope(request.id, "permission_denied", "computer-use agent peer is not authorized");
        }
    }

    // Answered before the lock is taken, so termination can be requested while another request is
    // still inside the provider.
    if (request.method == "terminate") {
        requestTermination();
        return successEnvelope(request.id, nlohmann::json{{"ok", true}});
    }

    static const JSONObject noParams;
    std::unique_lock guard(lock);
    try {
        // A desktop that went away during the call answered with absent
        // values; that is no answer about the desktop at all.
        if (platform::DesktopConnectionLoss::happened()) return desktopLostEnvelope(request.id);
        nlohmann::json result = provider.handle(request.method, request.params ? *request.params : noParams);
        if (platform::DesktopConnectionLoss::happened()) return desktopLostEnvelope(request.id);
        nlohmann::json envelope = successEnvelope(request.id, std::move(result));
        guard.unlock();
        return envelope;
    } catch (const ProviderError& error) {
        // The guard lives outside the try block and is normally still held here. The ownership
        // test is needed because unlocking a unique_lock that owns nothing throws.
        if (guard.owns_lock()) guard.unlock();
        // A lost desktop outranks the provider's own error, which may be just a consequence of the
        // loss.
        if (platform::DesktopConnectionLoss::happened()) return desktopLostEnvelope(request.id);
        return failureEnvelope(request.id, error.code(), error.message());
    } catch (const std::exception& error) {
        if (guard.owns_lock()) guard.unlock();
        return failureEnvelope(request.id, "accessibility_error", error.what());
    } catch (...) {
        if (guard.owns_lock()) guard.unlock();
        return failureEnvelope(request.id, "accessibility_error", "unknown error");
    }
}

} // namespace quillonix
