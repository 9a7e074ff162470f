#include "protocol/Envelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using nlohmann::json;
using quillonix::failureEnvelope;
using quillonix::serializeReply;
using quillonix::successEnvelope;

TEST(Envelope, SuccessAndFailureHaveExactlyTheirMembers) {
    EXPECT_EQ(successEnvelope(4, json{{"apps", json::array()}}),
              json::parse(R"({"id":4,"ok":true,"result":{"apps":[]}})"));
    EXPECT_EQ(successEnvelope(5, nullptr), json::parse(R"({"id":5,"ok":true,"result":null})"));
    EXPECT_EQ(failureEnvelope(-3, "invalid_argument", "unknown method 'x'"),
              json::parse(R"({"id":-3,"ok":false,"error":{"code":"invalid_argument","message":"unknown method 'x'"}})"));
}

TEST(Envelope, SerializesCompactlyWithoutEscapingSlashes) {
    // The smallest int64 id must keep all its digits. nlohmann::json sorts object members by key,
    // so "pages" comes out before "path" whatever the order here.
    const json reply = successEnvelope(std::numeric_limits<std::int64_t>::min(),
                                       json{{"path", "/tmp/a b"}, {"text", "caf\xC3\xA9\n\"q\""}, {"pages", 0.5}});
    const auto bytes = serializeReply(reply);
    ASSERT_TRUE(bytes.has_value());
    // The two bytes of the accented letter sit in an ordinary literal because a raw string does
    // not interpret \x escapes.
    EXPECT_EQ(*bytes, R"({"id":-9223372036854775808,"ok":true,"result":{"pages":0.5,"path":"/tmp/a b","text":"caf)"
                      "\xC3\xA9"
                      R"(\n\"q\""}})");
    EXPECT_EQ(json::parse(*bytes), reply);
}

TEST(Envelope, SerializesNothingForNonObjectsOrInvalidText) {
    EXPECT_EQ(serializeReply(json::array()), std::nullopt);
    EXPECT_EQ(serializeReply(json("text")), std::nullopt);
    EXPECT_EQ(serializeReply(json(nullptr)), std::nullopt);
    EXPECT_EQ(serializeReply(failureEnvelope(1, "accessibility_error", "bad \xFF byte")), std::nullopt);
}

// Long texts that need no escaping are copied into the line as they are;
// every other value goes through the JSON writer. Either way the line must
// be the writer's own, byte for byte.
TEST(Envelope, ReplyLineIsTheJsonWritersOwnWhateverTheTexts) {
    const std::string base64 = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "QUJD+/9z"[i % 8];
        return text + "==";
    }();
    const std::string plain255(255, 'a');
    const std::string plain256(256, 'b');
    struct Case {
        const char* name;
        json reply;
    };
    const Case cases[] = {
        {"a screenshot reply",
         successEnvelope(7, json{{"snapshot", {{"treeText", "App=x (pid 1)\n\tbutton \"OK\""}, {"elementCount", 2}}},
                                 {"screenshot",
                                  {{"data", base64}, {"format", "png"}, {"width", 1920}, {"height", 1080}, {"scale", 1.0}}},
                                 {"screenshotStatus", {{"state", "captured"}}}})},
        {"long texts just below and at the copying length", successEnvelope(1, json{{"a", plain255}, {"b", plain256}})},
        {"long texts that need escaping",
         successEnvelope(2, json::array({base64 + "\"", "\\" + base64, base64 + "\n\t\x01", base64 + "\x7F",
                                         base64 + "caf\xC3\xA9 \xF0\x9F\x98\x80", "/" + base64 + "/"}))},
        {"nested and empty containers",
         successEnvelope(3, json{{"list", json::array({json::object(), json::array(), json{{"x", base64}}, nullptr})},
                                 {"empty", json::object()}})},
        {"numbers and flags",
         successEnvelope(-4, json{{"n", json::array({0, -1, 18446744073709551615ull, 0.1, -0.0, 1e300, 2.5})},
                                  {"t", true},
                                  {"f", false}})},
        {"keys that need escaping", successEnvelope(5, json{{"a\"b", 1}, {"\n", base64}, {plain256, 2}})},
        {"a failure", failureEnvelope(6, "invalid_argument", "unknown method 'x'")},
    };
    std::string reused(5000, '#');  // what an earlier reply left there must not show
    for (const Case& c : cases) {
        const std::string expected = c.reply.dump(-1, ' ', false, json::error_handler_t::strict);
        EXPECT_EQ(serializeReply(c.reply), expected) << c.name;
        ASSERT_TRUE(quillonix::serializeReplyInto(c.reply, reused)) << c.name;
        EXPECT_EQ(reused, expected) << c.name;
    }
    // Invalid UTF-8 fails the whole line, in a long text as in a short one.
    for (const json& reply : {successEnvelope(8, json{{"data", base64 + "\xFF"}}),
                              successEnvelope(9, json{{std::string(300, 'k') + "\xC3", 1}})}) {
        EXPECT_EQ(serializeReply(reply), std::nullopt);
        EXPECT_FALSE(quillonix::serializeReplyInto(reply, reused));
    }
}

// A long text is looked at a word at a time: a byte the writer must escape
// or check is found wherever it falls in a word, or in the bytes after the
// last whole word, and the line is still the writer's own (or none, for
// invalid UTF-8). Bytes next to those ranges are copied as they are.
TEST(Envelope, AByteThatNeedsTheWriterIsFoundAtEveryPlaceInALongText) {
    struct Piece {
        std::string bytes;
        bool valid;
    };
    const Piece pieces[] = {
        {std::string(1, '\0'), true}, {"\x01", true},  {"\x1F", true},  {"\"", true},    {"\\", true},
        {"\x7F", true},               {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\x80", false},
        {"\xC3", false},              {"\xFF", false},  {" ", true},     {"!", true},     {"#", true},
        {"[", true},                  {"]", true},      {"~", true},
    };
    std::string line;
    for (const std::size_t size : {std::size_t{256}, std::size_t{263}}) {
        for (std::size_t at = 0; at < size; at += (at < 24 || at + 24 > size) ? 1 : 37) {
            for (const Piece& piece : pieces) {
                std::string text(size, 'Q');
                text.replace(at, piece.bytes.size(), piece.bytes);
                const json reply = successEnvelope(1, json{{"data", text}});
                ASSERT_EQ(quillonix::serializeReplyInto(reply, line), piece.valid) << size << " " << at;
                if (piece.valid) {
                    ASSERT_EQ(line, reply.dump(-1, ' ', false, json::error_handler_t::strict)) << size << " " << at;
                }
            }
        }
    }
}
