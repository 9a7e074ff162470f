/*
 * Checks the two reply shapes, success with a result and failure with a coded error, and how they
 * are written out as bytes. Serializing yields no value when the reply is not an object or its
 * text is not valid UTF-8.
 */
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
