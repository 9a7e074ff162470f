/*
 * Decodes one line of JSON by two routes that must accept the same lines. Each gives the nlohmann
 * SAX parser a handler: one builds the full value tree, the other records only a few top-level
 * members. They share the id conversion and the nesting limit. A callback that returns false stops
 * the parse, and every failure, exceptions included, comes out as nothing. A change to what one
 * route accepts has to be made in the other too.
 */
#include "protocol/Request.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace quillonix {

namespace {

using json = nlohmann::json;

// The number behind the top-level "id" exactly as the parser read it, so an
// integer id keeps all 64 bits instead of passing through a double.
using RawNumber = std::variant<std::int64_t, std::uint64_t, double>;

std::optional<std::int64_t> requestId(const RawNumber& raw) {
    if (const auto* value = std::get_if<std::int64_t>(&raw)) {
        return *value;
    }
    if (const auto* value = std::get_if<std::uint64_t>(&raw)) {
        // The parser reports non-negative integers as unsigned, so ordinary ids come through here.
        // 9223372036854775808, one above the signed maximum, is refused.
        if (*value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*value);
    }
    const double value = std::get<double>(raw);
    const double limit = std::ldexp(1.0, 63);
    // The bounds differ because -2^63 fits the result type and 2^63 does not. The limit is 2^63
    // itself, as 2^63 - 1 has no exact double. Casting a value outside this range would be
    // undefined behaviour.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// Builds the JSONValue tree while the parser runs, with an explicit stack, and
// gives up as soon as the nesting passes the limit: a line of a few megabytes
// of '[' must cost neither deep recursion nor millions of nodes.
class RequestSaxBuilder final : public nlohmann::json_sax<json> {
public:
    // Stays empty until the outermost value is complete.
    std::optional<JSONValue> root;
    // Follows the last top-level "id", and is empty when that value was not a number.
    std::optional<RawNumber> rawId;

    bool null() override { return place(JSONValue{JSONNull{}}, std::nullopt); }
    bool boolean(bool value) override { return place(JSONValue{value}, std::nullopt); }
    // The tree gets a double while the exact integer travels beside it: 9007199254740993 would
    // turn into 9007199254740992 as a double.
    bool number_integer(number_integer_t value) override {
        return place(JSONValue{static_cast<double>(value)}, RawNumber{static_cast<std::int64_t>(value)});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return place(JSONValue{static_cast<double>(value)}, RawNumber{static_cast<std::uint64_t>(value)});
    }
    bool number_float(number_float_t value, const string_t&) override {
        return place(JSONValue{static_cast<double>(value)}, RawNumber{static_cast<double>(value)});
    }
    bool string(string_t& value) override { return place(JSONValue{std::move(value)}, std::nullopt); }
    // JSON text has no binary values; the interface requires the callback all the same.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& value) override {
        // A key arrives only inside an open object, so the top frame exists and is that object.
        // The name waits there until its value is placed, even if that value is a container with
        // frames of its own.
        stack_.back().pendingKey = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One container still being filled. isObject decides whether object or array is used, and
    // pendingKey matters only for objects.
    struct Frame {
        bool isObject = false;
        JSONObject object;
        JSONArray array;
        std::string pendingKey;
    };
    std::vector<Frame> stack_;

    bool open(bool isObject) {
        // Checked before the push, so 512 containers may be open at once and the 513th stops the
        // parse.
        if (stack_.size() >= maximumRequestNestingDepth) {
            return false;
        }
        stack_.emplace_back().isObject = isObject;
        return true;
    }

    bool close() {
        Frame& top = stack_.back();
        // The contents must be moved out before pop_back, which destroys the frame that top refers
        // to. Only after the pop is the parent on top, ready for place to add the finished
        // container to it.
        JSONValue finished = top.isObject ? JSONValue{std::move(top.object)} : JSONValue{std::move(top.array)};
        stack_.pop_back();
        return place(std::move(finished), std::nullopt);
    }

    // Puts a finished value where it belongs: as the root when no container is open, else under
    // the pending key or at the end of the array.
    bool place(JSONValue value, std::optional<RawNumber> raw) {
        if (stack_.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& top = stack_.back();
        if (top.isObject) {
            // Duplicate members: the last one wins, as with any map-building reader.
            if (stack_.size() == 1 && top.pendingKey == "id") {
                // A stack of one frame means the request object itself, so an "id" inside "params"
                // is ignored. An empty raw is stored too: {"id":1,"id":"x"} ends with no raw id,
                // matching the string left in the map.
                rawId = raw;
            }
            top.object.insert_or_assign(std::move(top.pendingKey), std::move(value));
            // insert_or_assign may or may not have moved from the key, so it is cleared to a known
            // state.
            top.pendingKey.clear();
        } else {
            top.array.push_back(std::move(value));
        }
        return true;
    }
};

// Walks a line with the same grammar and nesting limit as the builder above
// but keeps nothing except the top-level "id", "method", "token" and the kind
// of "params": the cost of a line is its bytes, however many values it holds.
class RequestHeaderSax final : public nlohmann::json_sax<json> {
public:
    // Strings, numbers, booleans and arrays all count as other; a text or raw number kept beside
    // the kind tells them apart where that matters.
    enum class Kind { absent, null, object, other };
    // The last value of each member, as with the builder's last-one-wins map.
    std::optional<RawNumber> rawId;
    Kind idKind = Kind::absent;
    std::optional<std::string> method;
    Kind methodKind = Kind::absent;
    std::optional<std::string> token;
    Kind tokenKind = Kind::absent;
    Kind paramsKind = Kind::absent;
    bool rootIsObject = false;

    bool null() override { return scalar(Kind::null, std::nullopt, nullptr); }
    bool boolean(bool) override { return scalar(Kind::other, std::nullopt, nullptr); }
    bool number_integer(number_integer_t value) override {
        return scalar(Kind::other, RawNumber{static_cast<std::int64_t>(value)}, nullptr);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(Kind::other, RawNumber{static_cast<std::uint64_t>(value)}, nullptr);
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(Kind::other, RawNumber{static_cast<double>(value)}, nullptr);
    }
    bool string(string_t& value) override { return scalar(Kind::other, std::nullopt, &value); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        // Only the outermost container is seen at depth 0, so a root array leaves the flag false
        // and the line is refused.
        if (depth_ == 0) rootIsObject = true;
        return open(Kind::object);
    }
    bool key(string_t& value) override {
        // Depth 1 is directly inside the root. Keys further down are skipped, so
        // {"params":{"id":5}} does not set the id.
        if (depth_ == 1) member_ = memberOf(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Kind::other); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Member { other, id, method, params, token };
    // Number of containers now open; it takes the place of the builder's stack.
    std::size_t depth_ = 0;
    // The top-level member whose value comes next.
    Member member_ = Member::other;

    static Member memberOf(const std::string& name) {
        if (name == "id") return Member::id;
        if (name == "method") return Member::method;
        if (name == "params") return Member::params;
        if (name == "token") return Member::token;
        return Member::other;
    }

    bool open(Kind kind) {
        if (depth_ >= maximumRequestNestingDepth) return false;
        // Must run before the depth grows, because the container is itself the member's value. For
        // {"params":{}} the inner start arrives at depth 1 and records an object.
        if (depth_ == 1) record(kind, std::nullopt, nullptr);
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    bool scalar(Kind kind, std::optional<RawNumber> raw, string_t* text) {
        if (depth_ == 1) record(kind, raw, text);
        return true;
    }

    // Overwrites the kind and the value together, so a later duplicate of the wrong type erases an
    // earlier good one: {"method":"a","method":1} ends without a method.
    void record(Kind kind, const std::optional<RawNumber>& raw, string_t* text) {
        switch (member_) {
            case Member::id:
                idKind = kind;
                rawId = raw;
                break;
            case Member::method:
                methodKind = kind;
                // The parser hands over its string as modifiable, so the text can be moved instead
                // of copied.
                method = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
                break;
            case Member::token:
                tokenKind = kind;
                token = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
                break;
            case Member::params:
                paramsKind = kind;
                break;
            case Member::other:
                break;
        }
        member_ = Member::other;
    }
};

} // namespace

std::optional<RequestHeader> decodeRequestHeader(std::string_view line) {
    // The same refusal as in decodeRequest, without which the two verdicts could differ.
    if (line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    try {
        RequestHeaderSax header;
        // The last two arguments refuse anything but whitespace after the first value, and refuse
        // comments.
        if (!json::sax_parse(line.begin(), line.end(), &header, nlohmann::detail::input_format_t::json, true, false)) {
            return std::nullopt;
        }
        using Kind = RequestHeaderSax::Kind;
        // An empty rawId covers both an absent id and one that is not a number; method works
        // likewise for text.
        if (!header.rootIsObject || !header.rawId || !header.method) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> id = requestId(*header.rawId);
        if (!id) {
            return std::nullopt;
        }
        // Absent, null and object "params" pass. A "token" may be absent or null, but any other
        // value must be a string.
        if (header.paramsKind == Kind::other || (header.tokenKind != Kind::absent && header.tokenKind != Kind::null &&
                                                 !header.token)) {
            return std::nullopt;
        }
        return RequestHeader{*id, std::move(*header.method), std::move(header.token)};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Request> decodeRequest(std::string_view line) {
    // The parser reads a zero byte as the end of its input, which would accept
    // '{...}\0garbage'; a zero byte is never valid JSON anywhere in a line.
    if (line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    try {
        RequestSaxBuilder builder;
        if (!json::sax_parse(line.begin(), line.end(), &builder, nlohmann::detail::input_format_t::json, true, false)) {
            return std::nullopt;
        }
        if (!builder.root) {
            return std::nullopt;
        }
        // Points into the builder's tree. The steps below move the method, params and token out of
        // it, so a member must not be read again after its move.
        JSONObject* members = std::get_if<JSONObject>(&builder.root->value);
        if (members == nullptr) {
            return std::nullopt;
        }

        Request request;
        const auto id = members->find("id");
        if (id == members->end() || !id->second.isNumber() || !builder.rawId) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> idValue = requestId(*builder.rawId);
        if (!idValue) {
            return std::nullopt;
        }
        request.id = *idValue;

        const auto method = members->find("method");
        if (method == members->end() || !method->second.isString()) {
            return std::nullopt;
        }
        request.method = std::move(*std::get_if<std::string>(&method->second.value));

        // Null counts as absent and leaves request.params empty, whereas {} gives a present but
        // empty object.
        if (const auto params = members->find("params"); params != members->end() && !params->second.isNull()) {
            JSONObject* object = std::get_if<JSONObject>(&params->second.value);
            if (object == nullptr) {
                return std::nullopt;
            }
            request.params = std::move(*object);
        }

        // Null is treated as for "params"; an empty string still counts as a present token.
        if (const auto token = members->find("token"); token != members->end() && !token->second.isNull()) {
            std::string* text = std::get_if<std::string>(&token->second.value);
            if (text == nullptr) {
                return std::nullopt;
            }
            request.token = std::move(*text);
        }
        return request;
    } catch (...) {
        // Out of memory on a huge line is still just a line that did not decode.
        return std::nullopt;
    }
}

} // namespace quillonix
