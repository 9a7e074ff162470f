#include "protocol/Envelope.h"

#include <cstdint>
#include <cstring>

namespace quillonix {
namespace {

// Shorter texts go through the JSON writer: checking first pays only for
// long ones.
constexpr std::size_t longText = 256;

using Writer = nlohmann::detail::serializer<nlohmann::json>;

bool isWrittenAsItIs(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\';
}

// Whether the writer would copy every byte of the text unchanged: printable
// ASCII without quote or backslash (which also makes it valid UTF-8). Looked
// at eight bytes at a time, since a screenshot's Base64 is over a megabyte:
// each test below is exact for the word as a whole, which is all it is asked.
bool needsNoEscaping(const std::string& text) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    const auto hasByteBelow = [](std::uint64_t word, std::uint8_t bound) {  // bound at most 0x80
        return (word - ones * bound) & ~word & highBits;
    };
    const auto hasByte = [&](std::uint64_t word, std::uint8_t value) { return hasByteBelow(word ^ (ones * value), 1); };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & highBits) | hasByteBelow(word, 0x20) | hasByte(word, 0x7F) | hasByte(word, '"') |
            hasByte(word, '\\')) {
            return false;
        }
    }
    for (; at < text.size(); ++at) {
        if (!isWrittenAsItIs(static_cast<unsigned char>(text[at]))) return false;
    }
    return true;
}

// What dump(-1) writes, member by member, in the same order. The writer
// appends to `out` itself, so no value is written to a string of its own
// first and copied again.
void write(const nlohmann::json& value, Writer& writer, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            writer.dump(nlohmann::json(key), false, false, 0);
            out += ':';
            write(member, writer, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const nlohmann::json& element : value) {
            if (!first) out += ',';
            first = false;
            write(element, writer, out);
        }
        out += ']';
    } else if (const std::string* text = value.get_ptr<const std::string*>();
               text && text->size() >= longText && needsNoEscaping(*text)) {
        out += '"';
        out += *text;
        out += '"';
    } else {
        writer.dump(value, false, false, 0);
    }
}

} // namespace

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
    std::string line;
    if (!serializeReplyInto(reply, line)) {
        return std::nullopt;
    }
    return line;
}

bool appendCompactJSON(const nlohmann::json& value, std::string& out) {
    try {
        Writer writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                      nlohmann::json::error_handler_t::strict);
        write(value, writer, out);
        return true;
    } catch (...) {
        return false;
    }
}

bool serializeReplyInto(const nlohmann::json& reply, std::string& line) {
    line.clear();
    return reply.is_object() && appendCompactJSON(reply, line);
}

} // namespace quillonix
