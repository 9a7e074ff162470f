/*
 * Keeps a reference to the platform, which must outlive the provider, and answers every method
 * name with an error quoting it.
 */
#include "protocol/Provider.h"

#include "protocol/ProviderError.h"

namespace quillonix {

Provider::Provider(platform::Platform& platform) : platform_(platform) {}

nlohmann::json Provider::handle(const std::string& method, const JSONObject& params) {
    throw ProviderError::coded("invalid_argument", "unknown method '" + method + "'");
}

} // namespace quillonix
