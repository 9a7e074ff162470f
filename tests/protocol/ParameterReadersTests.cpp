/*
 * Checks how request parameters are read, and which errors wrong ones raise. Most tests are
 * tables: the JSON text is decoded by the real request decoder, a reader is run on the result, and
 * the value or error message is captured as an Outcome for comparison. The readers differ mainly
 * in how they treat an unusable value: as missing, as absent or as out of range.
 */
#include "protocol/ParameterReaders.h"

#include "protocol/Request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <ostream>

using nlohmann::json;
using quillonix::JSONObject;
using quillonix::ProviderError;

namespace {

// The parameters of a request line, decoded the way the server decodes them.
JSONObject params(const std::string& members) {
    // The members are the full object text with its braces, pasted in as the value of "params".
    const auto request = quillonix::decodeRequest(R"({"id":1,"method":"m","params":)" + members + "}");
    if (!request || !request->params) {
        // ADD_FAILURE marks the test as failed but does not stop it, so the reader goes on with an
        // empty object and the remaining cases still run.
        ADD_FAILURE() << "undecodable params " << members;
        return {};
    }
    return *request->params;
}

// The value read, or the message of the coded error raised.
struct Outcome {
    // Stays null when an error was raised, so it is the error text that tells a failure from a
    // null that was read. nlohmann::json compares integers and floating-point numbers by value, so
    // 3 in a table also matches 3.0.
    json value;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

Outcome reads(json value) { return Outcome{std::move(value), {}}; }
Outcome fails(std::string message) { return Outcome{nullptr, std::move(message)}; }

// Lets GoogleTest print an Outcome readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return outcome.error.empty() ? out << "reads " << outcome.value.dump() : out << "fails \"" << outcome.error << '"';
}

// Runs the read and turns a ProviderError into its message, checking on the way that the code is
// "invalid_argument". Tables therefore list messages only. Other exceptions are not caught and
// fail the test.
Outcome outcome(const std::function<json()>& read) {
    try {
        return reads(read());
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.code(), "invalid_argument") << error.message();
        return fails(error.message());
    }
}

// Shows a missing value as the text "absent". The readers passed through here yield numbers, so it
// cannot be confused with a value that was read.
json optional(const auto& value) {
    if (!value) {
        return "absent";
    }
    return *value;
}

struct Case {
    std::string params;
    Outcome expected;
};

// N is deduced from the table, so rows can be added without changing a count.
template <std::size_t N>
void check(const Case (&cases)[N], const std::function<json(const JSONObject&)>& reader) {
    for (const Case& c : cases) {
        const JSONObject decoded = params(c.params);
        EXPECT_EQ(outcome([&] { return reader(decoded); }), c.expected) << c.params;
    }
}

} // namespace

TEST(ParameterReaders, RequiredString) {
    // An empty string, a wrong type and a missing key all give the same message. A single space is
    // accepted, so nothing is trimmed, and the key must match in case.
    const Case cases[] = {
        {R"({"text":"hello"})", reads("hello")},
        {R"({"text":" "})", reads(" ")},
        {R"({"text":""})", fails("missing text")},
        {R"({"text":5})", fails("missing text")},
        {R"({"text":null})", fails("missing text")},
        {R"({"text":["a"]})", fails("missing text")},
        {R"({})", fails("missing text")},
        {R"({"Text":"hello"})", fails("missing text")},
    };
    check(cases, [](const JSONObject& p) { return json(quillonix::requiredString(p, "text")); });
}

TEST(ParameterReaders, RequiredNumberAndInteger) {
    // Strings and booleans are not converted: "3" and true count as missing.
    const Case numbers[] = {
        {R"({"x":12.5})", reads(12.5)},
        {R"({"x":-3})", reads(-3.0)},
        {R"({"x":"3"})", fails("missing x")},
        {R"({"x":true})", fails("missing x")},
        {R"({})", fails("missing x")},
    };
    check(numbers, [](const JSONObject& p) { return json(quillonix::requiredNumber(p, "x")); });

    // Fractions are cut towards zero, so -0.5 reads as 0. The largest int64 is refused because as
    // a double it rounds up to 2^63, one past the limit, while the smallest, -2^63, is exact and
    // passes.
    const Case integers[] = {
        {R"({"elementIndex":3})", reads(3)},
        {R"({"elementIndex":3.7})", reads(3)},
        {R"({"elementIndex":-0.5})", reads(0)},
        {R"({"elementIndex":-2.9})", reads(-2)},
        {R"({"elementIndex":-9223372036854775808})", reads(std::numeric_limits<std::int64_t>::min())},
        {R"({"elementIndex":9223372036854775807})", fails("elementIndex is out of range")},
        {R"({"elementIndex":1e300})", fails("elementIndex is out of range")},
        {R"({"elementIndex":-1e300})", fails("elementIndex is out of range")},
        {R"({"elementIndex":"3"})", fails("missing elementIndex")},
        {R"({"elementIndex":null})", fails("missing elementIndex")},
        {R"({})", fails("missing elementIndex")},
    };
    check(integers, [](const JSONObject& p) { return json(quillonix::requiredInteger(p, "elementIndex")); });
}

TEST(ParameterReaders, OptionalInteger) {
    // A value of the wrong type counts as not given. Only a real number that does not fit, such as
    // 1e19, raises an error.
    const Case cases[] = {
        {R"({})", reads("absent")},
        {R"({"fromElementIndex":true})", reads("absent")},
        {R"({"fromElementIndex":"4"})", reads("absent")},
        {R"({"fromElementIndex":null})", reads("absent")},
        {R"({"fromElementIndex":4.9})", reads(4)},
        {R"({"fromElementIndex":-1})", reads(-1)},
        {R"({"fromElementIndex":1e19})", fails("fromElementIndex is out of range")},
    };
    check(cases, [](const JSONObject& p) { return optional(quillonix::optionalInteger(p, "fromElementIndex")); });
}

TEST(ParameterReaders, RequestedWindowIdAndIndex) {
    // Stricter than a plain optional integer: once the key is there, null and wrong types raise an
    // error instead of reading as absent. The sign is tested before the fraction is cut, so -0.5
    // is refused although it would become 0. At the top, 4294967295.9 is cut to the largest 32-bit
    // id.
    const Case ids[] = {
        {R"({})", reads("absent")},
        {R"({"windowId":0})", reads(0)},
        {R"({"windowId":42.5})", reads(42)},
        {R"({"windowId":4294967295.9})", reads(4294967295u)},
        {R"({"windowId":4294967296})", fails("windowId is out of range")},
        {R"({"windowId":-1})", fails("windowId is out of range")},
        {R"({"windowId":-0.5})", fails("windowId is out of range")},
        {R"({"windowId":"7"})", fails("windowId is out of range")},
        {R"({"windowId":null})", fails("windowId is out of range")},
        {R"({"windowId":false})", fails("windowId is out of range")},
    };
    check(ids, [](const JSONObject& p) { return optional(quillonix::requestedWindowId(p)); });

    // The index may go past 32 bits, so 4294967296 is read here although it is refused as a window
    // id. 9.3e18 lies above 2^63, about 9.22e18.
    const Case indexes[] = {
        {R"({})", reads("absent")},
        {R"({"windowIndex":0})", reads(0)},
        {R"({"windowIndex":2.99})", reads(2)},
        {R"({"windowIndex":4294967296})", reads(4294967296)},
        {R"({"windowIndex":9.3e18})", fails("windowIndex is out of range")},
        {R"({"windowIndex":-1})", fails("windowIndex is out of range")},
        {R"({"windowIndex":"0"})", fails("windowIndex is out of range")},
        {R"({"windowIndex":[0]})", fails("windowIndex is out of range")},
    };
    check(indexes, [](const JSONObject& p) { return optional(quillonix::requestedWindowIndex(p)); });
}

TEST(ParameterReaders, InfiniteNumbers) {
    // The wire cannot carry them (1e400 does not decode), but a map built in
    // code can.
    const JSONObject p{{"n", quillonix::JSONValue{std::numeric_limits<double>::infinity()}}};
    // The required readers treat an infinite number as missing, while the optional one reports it
    // as out of range.
    EXPECT_EQ(outcome([&] { return json(quillonix::requiredNumber(p, "n")); }), fails("missing n"));
    EXPECT_EQ(outcome([&] { return json(quillonix::requiredInteger(p, "n")); }), fails("missing n"));
    EXPECT_EQ(outcome([&] { return optional(quillonix::optionalInteger(p, "n")); }), fails("n is out of range"));
}

TEST(ParameterReaders, NumberIfPresentAndJsonNullable) {
    // Here a wrong type is the same as no value, and no error is raised for it.
    const Case cases[] = {
        {R"({"pages":0.5})", reads(0.5)},
        {R"({"pages":"2"})", reads("absent")},
        {R"({"pages":true})", reads("absent")},
        {R"({})", reads("absent")},
    };
    check(cases, [](const JSONObject& p) { return optional(quillonix::numberIfPresent(p, "pages")); });

    EXPECT_EQ(quillonix::jsonNullable(std::string("Title")), json("Title"));
    // An empty string stays an empty string; only a missing one becomes null.
    EXPECT_EQ(quillonix::jsonNullable(std::string()), json(""));
    EXPECT_EQ(quillonix::jsonNullable(std::nullopt), json(nullptr));
}

TEST(ParameterReaders, ValidatorErrorsAreRaisedUnchanged) {
    using quillonix::core::ActionArgumentValidation;
    // A successful result is unwrapped to its plain value, here 2.5 cut to 2.
    EXPECT_EQ(quillonix::validatedOrRaise(ActionArgumentValidation::positiveInteger(2.5, 1, "clickCount")), 2);
    // The validator's message must come through word for word, and outcome also checks that it is
    // raised with the "invalid_argument" code.
    EXPECT_EQ(outcome([] { return json(quillonix::validatedOrRaise(ActionArgumentValidation::scrollDirection("Up"))); }),
              fails("unsupported scroll direction: Up"));
}
