#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix {

nlohmann::json successEnvelope(std::int64_t id, nlohmann::json result);
nlohmann::json failureEnvelope(std::int64_t id, const std::string& code, const std::string& message);

// The bytes of one reply line, without the line feed: compact UTF-8 with '/'
// left unescaped. Nothing when the reply is not an object or cannot be written
// (a text that is not valid UTF-8, for example), so the caller sends nothing.
std::optional<std::string> serializeReply(const nlohmann::json& reply);

} // namespace quillonix
