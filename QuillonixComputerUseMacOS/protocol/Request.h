#pragma once

#include "protocol/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix {

// Containers (objects and arrays, the request object included) nested deeper
// than this make a line undecodable rather than costing unbounded recursion or
// memory while the parameters are built.
inline constexpr std::size_t maximumRequestNestingDepth = 512;

// One request line, decoded.
struct Request {
    std::int64_t id = 0;
    std::string method;
    std::optional<JSONObject> params;
    std::optional<std::string> token;
    bool operator==(const Request&) const = default;
};

// What a request says about itself apart from its parameters.
struct RequestHeader {
    std::int64_t id = 0;
    std::string method;
    std::optional<std::string> token;
    bool operator==(const RequestHeader&) const = default;
};

// Strict decoding of one line of UTF-8 text; nothing when the line is not a request.
std::optional<Request> decodeRequest(std::string_view line);

// The same verdict as decodeRequest on every line, and the same id, method
// and token, without building the parameters: a line from a connection that
// has not authenticated costs no more memory than its own bytes, however
// many values it packs (a line of "[],[],..." would otherwise cost dozens of
// bytes of value tree per byte).
std::optional<RequestHeader> decodeRequestHeader(std::string_view line);

} // namespace quillonix
