#include "mcp/JsonRpcMessages.h"

#include "protocol/Envelope.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

// Builds the value with an explicit stack and stops as soon as the nesting
// passes the limit. The library's parser with a callback would stop there
// too, but after every finished container it looks through the parent for
// one to discard: a message of many small objects then costs the square of
// its size (an array of empty objects of 1 MiB took half a minute).
class BoundedBuilder final : public nlohmann::json_sax<json> {
public:
    json root;
    bool tooDeep = false;

    bool null() override { return place(nullptr) != nullptr; }
    bool boolean(bool value) override { return place(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return place(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return place(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return place(value) != nullptr; }
    bool string(string_t& value) override { return place(std::move(value)) != nullptr; }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& value) override {
        pendingKey_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The containers still open, outermost first. A pointer stays valid while
    // its container is open: nothing is added to the parent until it closes.
    std::vector<json*> open_;
    std::string pendingKey_;

    json* place(json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated member: the last one wins, as with the library's parser.
        json& member = parent[std::move(pendingKey_)];
        pendingKey_.clear();
        member = std::move(value);
        return &member;
    }

    bool open(json container) {
        if (open_.size() >= maximumMessageNestingDepth) {
            tooDeep = true;
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

struct NestingTooDeep {};

// Throws NestingTooDeep; nothing for a line that is not one JSON value.
std::optional<json> parseBounded(std::string_view line) {
    // The parser stops at a zero byte and would accept '{...}\0garbage'.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    BoundedBuilder builder;
    if (json::sax_parse(line.begin(), line.end(), &builder, nlohmann::detail::input_format_t::json, true, false)) {
        return std::move(builder.root);
    }
    if (builder.tooDeep) throw NestingTooDeep{};
    return std::nullopt;
}

// Requests carry a string or an integer id; null, fractions and anything else
// are not ids.
bool isUsableId(const json& id) {
    // The test goes by how the number was written: 1 passes, while 1.0 is parsed as a float and
    // fails.
    return id.is_string() || id.is_number_integer();
}

MalformedMessage invalidRequest(json id, const std::string& detail) {
    return MalformedMessage{std::move(id), jsonrpc::invalidRequest, "Invalid Request: " + detail};
}

} // namespace

IncomingMessage classifyMessage(std::string_view line) {
    std::optional<json> parsed;
    try {
        parsed = parseBounded(line);
    } catch (const NestingTooDeep&) {
        return invalidRequest(nullptr, "nested deeper than " + std::to_string(maximumMessageNestingDepth) + " levels");
    }
    if (!parsed) return MalformedMessage{nullptr, jsonrpc::parseError, "Parse error: the line is not valid JSON"};
    if (parsed->is_array()) return invalidRequest(nullptr, "batches are not supported");
    if (!parsed->is_object()) return invalidRequest(nullptr, "a message must be a JSON object");

    const json& message = *parsed;
    const auto idMember = message.find("id");
    const bool hasId = idMember != message.end();
    if (hasId && !isUsableId(*idMember)) {
        return invalidRequest(nullptr, "\"id\" must be a string or an integer");
    }
    const json id = hasId ? *idMember : json(nullptr);

    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") return invalidRequest(id, "\"jsonrpc\" must be \"2.0\"");

    const auto method = message.find("method");
    if (method == message.end()) {
        const bool hasResult = message.contains("result");
        const bool hasError = message.contains("error");
        // A response has exactly one of the two members; with both, with neither or without an id,
        // the message is invalid.
        if (hasId && hasResult != hasError) return IncomingResponse{};
        return invalidRequest(id, "\"method\" is missing");
    }
    if (!method->is_string()) return invalidRequest(id, "\"method\" must be a string");

    json params = nullptr;
    if (const auto found = message.find("params"); found != message.end()) {
        if (!found->is_object() && !found->is_array()) {
            return invalidRequest(id, "\"params\" must be an object or an array");
        }
        params = *found;
    }
    // Checked last, so a message without an id that fails an earlier check is still answered with
    // an error.
    if (!hasId) return IncomingNotification{method->get<std::string>()};
    return IncomingRequest{id, method->get<std::string>(), std::move(params)};
}

json resultResponse(const json& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json errorResponse(const json& id, int code, const std::string& message) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::string serializeMessage(const json& message) {
    std::string bytes;
    appendMessage(message, bytes);
    return bytes;
}

void appendMessage(const json& message, std::string& out) {
    const std::size_t start = out.size();
    if (appendCompactJSON(message, out)) return;
    // A text that is not UTF-8: the library's writer mends it, in a pass over
    // the whole message that only such a message pays for.
    out.resize(start);
    out += message.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace quillonix::mcp
