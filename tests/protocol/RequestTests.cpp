/*
 * Pins down which request lines decode and which are refused, for both decodeRequest, which yields
 * the whole request, and decodeRequestHeader, which yields id, method and token. Tables of lines
 * run through both, because the two must accept and refuse the same ones, even where the fault
 * lies in params that the header leaves out. Refusal shows as nullopt, not as an exception.
 * Separate tests cover values inside params, the nesting limit and repeated members.
 */
#include "protocol/Request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using quillonix::decodeRequest;
using quillonix::decodeRequestHeader;
using quillonix::RequestHeader;
using quillonix::JSONArray;
using quillonix::JSONNull;
using quillonix::JSONObject;
using quillonix::JSONValue;
using quillonix::Request;

namespace {

// Gives balanced arrays: nested(3) is "[[[]]]", and nested(0) is the empty string.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(RequestDecoding, DecodesWellFormedRequests) {
    struct Case { std::string line; Request expected; };
    // A null params or token counts as absent, while {} stays a present, empty object. An id may
    // be written as 1.0 or 1e2 as long as it is whole and fits a signed 64-bit integer.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: an id read through one would come
    // back as 9007199254740992.
    const Case cases[] = {
        {R"({"id":1,"method":"handshake"})", {1, "handshake", std::nullopt, std::nullopt}},
        {R"({"id":2,"method":"listApps","params":null,"token":null})", {2, "listApps", std::nullopt, std::nullopt}},
        {R"({"id":3,"method":"m","params":{},"token":"secret"})", {3, "m", JSONObject{}, "secret"}},
        {R"({"id":1.0,"method":"m"})", {1, "m", std::nullopt, std::nullopt}},
        {R"({"id":1e2,"method":"m"})", {100, "m", std::nullopt, std::nullopt}},
        {R"({"id":-7,"method":""})", {-7, "", std::nullopt, std::nullopt}},
        {R"({"id":9223372036854775807,"method":"m"})", {std::numeric_limits<std::int64_t>::max(), "m", std::nullopt, std::nullopt}},
        {R"({"id":-9223372036854775808,"method":"m"})", {std::numeric_limits<std::int64_t>::min(), "m", std::nullopt, std::nullopt}},
        {R"({"id":9007199254740993,"method":"m"})", {9007199254740993, "m", std::nullopt, std::nullopt}},
        {R"(  {"method":"m","extra":[1,2,{"x":null}],"id":5}  )", {5, "m", std::nullopt, std::nullopt}},
        {"{\"id\":6,\"method\":\"m\"}\r", {6, "m", std::nullopt, std::nullopt}},
        {R"({"id":"x","id":8,"method":"m"})", {8, "m", std::nullopt, std::nullopt}},
        {R"({"id":1,"method":"caf\u00e9 \ud83d\ude00"})", {1, "caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeRequest(c.line), c.expected) << c.line;
        EXPECT_EQ(decodeRequestHeader(c.line), (RequestHeader{c.expected.id, c.expected.method, c.expected.token}))
            << c.line;
    }
}

TEST(RequestDecoding, RejectsEverythingElse) {
    // Besides broken syntax and wrong types, these are edges that are easy to let through.
    // 9223372036854775808 is one above the largest id, and 1e400 overflows a double, which refuses
    // the line even inside params. The raw bytes are invalid UTF-8: FF, an overlong slash and an
    // encoded surrogate. The last line is 21 characters plus a NUL; without the explicit length
    // the string would end before the NUL and be well formed.
    const std::string lines[] = {
        "",
        "   ",
        "null",
        "[]",
        R"([{"id":1,"method":"m"}])",
        R"("{\"id\":1,\"method\":\"m\"}")",
        R"({"id":1,"method":"m"} {"id":2,"method":"m"})",
        R"({"id":1,"method":"m"},)",
        R"({"id":1,"method":"m")",
        R"({"id":1,"method":"m",})",
        R"({'id':1,"method":"m"})",
        R"({"id":1,"method":"m"} // comment)",
        R"({"method":"m"})",
        R"({"id":1})",
        R"({"id":null,"method":"m"})",
        R"({"id":1.5,"method":"m"})",
        R"({"id":"1","method":"m"})",
        R"({"id":true,"method":"m"})",
        R"({"id":[1],"method":"m"})",
        R"({"id":{"id":1},"method":"m"})",
        R"({"id":9223372036854775808,"method":"m"})",
        R"({"id":18446744073709551616,"method":"m"})",
        R"({"id":1e19,"method":"m"})",
        R"({"id":-1e19,"method":"m"})",
        R"({"id":1e400,"method":"m"})",
        R"({"id":NaN,"method":"m"})",
        R"({"id":1,"method":"m","params":{"x":1e400}})",
        R"({"id":1,"method":"m","params":{"x":-1e400}})",
        R"({"id":1,"id":"1","method":"m"})",
        R"({"id":1,"method":5})",
        R"({"id":1,"method":null})",
        R"({"id":1,"method":["m"]})",
        R"({"id":1,"method":"m","params":[]})",
        R"({"id":1,"method":"m","params":"x"})",
        R"({"id":1,"method":"m","params":0})",
        R"({"id":1,"method":"m","token":7})",
        R"({"id":1,"method":"m","token":{}})",
        R"({"id":1,"method":"m","token":false})",
        "{\"id\":1,\"method\":\"\xFF\"}",
        "{\"id\":1,\"method\":\"\xC0\xAF\"}",
        "{\"id\":1,\"method\":\"\xED\xA0\x80\"}",
        R"({"id":1,"method":"\ud800"})",
        "{\"id\":1,\"method\":\"a\nb\"}",
        std::string("{\"id\":1,\"method\":\"m\"}\0", 22),
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(decodeRequest(line), std::nullopt) << line;
        EXPECT_EQ(decodeRequestHeader(line), std::nullopt) << line;
    }
}

TEST(RequestDecoding, DecodesParameterValuesStrictly) {
    const auto request = decodeRequest(
        R"({"id":1,"method":"m","params":{"n":3,"f":-2.5,"b":true,"s":"3","z":null,"a":[1,"x",false],"o":{"k":{}},"big":18446744073709551615}})");
    // Stops the test on failure, since the lines below dereference both optionals.
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(request->params.has_value());
    // Numbers in params become doubles, unlike the id: 18446744073709551615 is 2^64 - 1 and rounds
    // to 2^64, as the literal expected here does too.
    const JSONObject expected{
        {"n", JSONValue{3.0}},
        {"f", JSONValue{-2.5}},
        {"b", JSONValue{true}},
        {"s", JSONValue{std::string("3")}},
        {"z", JSONValue{JSONNull{}}},
        {"a", JSONValue{JSONArray{JSONValue{1.0}, JSONValue{std::string("x")}, JSONValue{false}}}},
        {"o", JSONValue{JSONObject{{"k", JSONValue{JSONObject{}}}}}},
        {"big", JSONValue{18446744073709551615.0}},
    };
    EXPECT_EQ(*request->params, expected);
    EXPECT_TRUE(request->params->at("b").isBool());
    EXPECT_FALSE(request->params->at("b").isNumber());
}

TEST(RequestDecoding, LimitsNesting) {
    // The request object is the first level, "params" the second.
    const auto withParamsNesting = [](std::size_t arrays) {
        return R"({"id":1,"method":"m","params":{"deep":)" + nested(arrays) + "}}";
    };
    // The two objects use up two levels: if the limit were 10, 8 arrays would reach it exactly and
    // pass, and 9 would go one over.
    EXPECT_TRUE(decodeRequest(withParamsNesting(quillonix::maximumRequestNestingDepth - 2)).has_value());
    EXPECT_FALSE(decodeRequest(withParamsNesting(quillonix::maximumRequestNestingDepth - 1)).has_value());
    EXPECT_TRUE(decodeRequestHeader(withParamsNesting(quillonix::maximumRequestNestingDepth - 2)).has_value());
    EXPECT_FALSE(decodeRequestHeader(withParamsNesting(quillonix::maximumRequestNestingDepth - 1)).has_value());
    // Far beyond the limit, and never closed: rejected without building it.
    EXPECT_FALSE(decodeRequest(R"({"id":1,"method":"m","params":{"a":)" + std::string(4'000'000, '[')).has_value());
    // Neither of these long lines could decode at any depth, so what matters is that the call
    // returns at all: a parser that recursed once per bracket could exhaust the stack.
    EXPECT_FALSE(decodeRequest(std::string(4'000'000, '{')).has_value());
}

TEST(RequestDecoding, TheHeaderReadsOnlyTheTopLevelAndTheLastOfEachMember) {
    // The last of a repeated member decides alone, type check included: params {} then [] is
    // refused, [] then {} is accepted, and token "a" then null leaves no token.
    const std::pair<std::string, std::optional<RequestHeader>> cases[] = {
        {R"({"id":1,"method":"m","params":{"id":"x","method":5,"token":7}})", RequestHeader{1, "m", std::nullopt}},
        {R"({"id":1,"method":"m","extra":{"token":"t"}})", RequestHeader{1, "m", std::nullopt}},
        {R"({"params":{"a":1},"params":null,"id":1,"method":"m"})", RequestHeader{1, "m", std::nullopt}},
        {R"({"params":{},"params":[],"id":1,"method":"m"})", std::nullopt},
        {R"({"params":[],"params":{},"id":1,"method":"m"})", RequestHeader{1, "m", std::nullopt}},
        {R"({"id":1,"method":"m","token":"a","token":null})", RequestHeader{1, "m", std::nullopt}},
        {R"({"id":1,"method":"m","token":null,"token":"b"})", RequestHeader{1, "m", "b"}},
        {R"({"id":1,"method":"m","token":"a","token":{}})", std::nullopt},
        {R"({"id":1,"method":"a","method":"b"})", RequestHeader{1, "b", std::nullopt}},
        {R"({"id":1,"method":"a","method":[]})", std::nullopt},
        {R"({"id":[2],"id":3,"method":"m"})", RequestHeader{3, "m", std::nullopt}},
        {R"({"id":3,"id":[2],"method":"m"})", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(decodeRequestHeader(line), expected) << line;
        // Compares acceptance only; the values of the full request are not checked here.
        EXPECT_EQ(decodeRequest(line).has_value(), expected.has_value()) << line;
    }
}
