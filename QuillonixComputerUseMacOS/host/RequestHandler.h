#pragma once

#include "protocol/Request.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix {

class Provider;

// Token equality whose running time does not depend on where the texts differ.
bool tokensMatch(std::string_view expected, std::string_view presented);

// Whether a request may register its connection with the session.
bool isAuthenticatedAgentSession(const std::optional<std::string>& expectedToken, const Request& request,
                                 bool authorizedPeer);
bool isAuthenticatedAgentSession(const std::optional<std::string>& expectedToken,
                                 const std::optional<std::string>& presentedToken, bool authorizedPeer);

// The reply envelope for one decoded request: token and peer checks, the
// "terminate" method (which asks for termination through `requestTermination`
// and answers at once), and every other method through the provider under `lock`.
nlohmann::json handleRequest(Provider& provider, std::mutex& lock, const Request& request,
                             const std::optional<std::string>& expectedToken, bool authorizedPeer,
                             const std::function<void()>& requestTermination);

} // namespace quillonix
