/*
 * Builds the two reply shapes, which share "id" and "ok" and differ in carrying "result" or
 * "error", and turns a finished reply into text.
 */
#include "protocol/Envelope.h"

namespace quillonix {

nlohmann::json successEnvelope(std::int64_t id, nlohmann::json result) {
    nlohmann::json envelope = nlohmann::json::object();
    envelope["id"] = id;
    envelope["ok"] = true;
    envelope["result"] = std::move(result);
    return envelope;
}

nlohmann::json failureEnvelope(std::int64_t id, const std::string& code, const std::string& message) {
    nlohmann::json error = nlohmann::json::object();
    error["code"] = code;
    error["message"] = message;
    nlohmann::json envelope = nlohmann::json::object();
    envelope["id"] = id;
    envelope["ok"] = false;
    envelope["error"] = std::move(error);
    return envelope;
}

std::optional<std::string> serializeReply(const nlohmann::json& reply) {
    if (!reply.is_object()) {
        return std::nullopt;
    }
    try {
        // An indent of -1 keeps the reply on one line. The strict handler makes dump throw on
        // invalid UTF-8 rather than replace bytes, and the catch turns that into nothing.
        return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quillonix
