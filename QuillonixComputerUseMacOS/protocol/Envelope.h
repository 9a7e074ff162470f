#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix {

nlohmann::json successEnvelope(std::int64_t id, nlohmann::json result);
nlohmann::json failureEnvelope(std::int64_t id, const std::string& code, const std::string& message);

// Appends exactly what value.dump(-1) writes (compact UTF-8, '/' left
// unescaped), with long texts that need no escaping, a screenshot's Base64
// above all, copied in as they are instead of going through the JSON writer's
// escaping a byte at a time. False when a text is not valid UTF-8 (or memory
// ran out), with part of the value already appended: the caller cuts `out`
// back or drops it.
bool appendCompactJSON(const nlohmann::json& value, std::string& out);

// The bytes of one reply line, without the line feed: compact UTF-8 with '/'
// left unescaped. Nothing when the reply is not an object or cannot be written
// (a text that is not valid UTF-8, for example), so the caller sends nothing.
std::optional<std::string> serializeReply(const nlohmann::json& reply);

// The same bytes written into `line`, whose memory is reused (a reply line
// that carries a screenshot is over a megabyte; fresh memory costs a page
// fault per page), through appendCompactJSON. False, with `line`
// unspecified, when serializeReply would answer nothing.
bool serializeReplyInto(const nlohmann::json& reply, std::string& line);

} // namespace quillonix
