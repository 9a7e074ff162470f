/*
 * Checks how a byte stream is cut into lines and which byte strings count as valid UTF-8. A
 * LineFramer is fed chunks, returns the lines completed by each one, and gives up an unterminated
 * last line when finish is called. The result must depend only on the bytes and not on the chunk
 * borders, and a line longer than the cap ends framing for good.
 */
#include "host/LineFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quillonix::isValidUTF8;
using quillonix::LineFramer;

namespace {

// Gathers what a whole stream produced, so that runs with different chunking can be compared as
// one value.
struct Framed {
    std::vector<std::string> lines;
    bool overflow = false;
    bool operator==(const Framed&) const = default;
};

// Feeds the chunks, then ends the stream.
Framed frame(const std::vector<std::string>& chunks, std::size_t cap = LineFramer::defaultMaximumLineBytes) {
    LineFramer framer(cap);
    Framed framed;
    for (const std::string& chunk : chunks) {
        LineFramer::Output output = framer.feed(chunk);
        framed.lines.insert(framed.lines.end(), output.lines.begin(), output.lines.end());
        // One overflowing chunk marks the whole stream, even if later chunks are fed.
        framed.overflow = framed.overflow || output.overflow;
    }
    // Holds a value only when bytes follow the last line feed: "a\nb" ends with "b" here, while
    // "a\n" adds nothing.
    if (auto last = framer.finish()) {
        framed.lines.push_back(*last);
    }
    return framed;
}

} // namespace

TEST(LineFramer, SplitsLines) {
    struct Case { std::string stream; std::vector<std::string> lines; };
    // Only the line feed ends a line. Carriage returns, NUL and invalid UTF-8 such as 0xFF stay in
    // the line as ordinary bytes. An empty stream has no lines, but "\n" has one empty line. The
    // lengths given to std::string keep the text from ending at the NUL.
    const Case cases[] = {
        {"", {}},
        {"{\"id\":1}\n{\"id\":2}\n", {"{\"id\":1}", "{\"id\":2}"}},
        {"a\nb", {"a", "b"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r", {"a\r", "b\r"}},
        {"\r", {"\r"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"caf\xC3\xA9\n\xFF", {"caf\xC3\xA9", "\xFF"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame({c.stream}), (Framed{c.lines, false})) << c.stream;
    }
}

TEST(LineFramer, GivesTheSameLinesHoweverTheStreamIsSplit) {
    const std::string stream = "{\"id\":1,\"method\":\"handshake\"}\r\n\n{\"id\":2,\"method\":\"caf\xC3\xA9\"}\nlast";
    const Framed whole = frame({stream});
    // The reference run is checked first, since comparing runs that are wrong in the same way
    // would prove nothing. The four lines are the handshake with its "\r", an empty line, the
    // second request and "last".
    ASSERT_EQ(whole.lines.size(), 4u);
    // Tries every pair of cut points, which includes empty chunks and cuts between "\r" and "\n"
    // or inside the two-byte letter.
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            EXPECT_EQ(frame({stream.substr(0, first), stream.substr(first, second - first), stream.substr(second)}), whole)
                << first << "," << second;
        }
    }
    std::vector<std::string> bytes;
    for (char byte : stream) {
        bytes.emplace_back(1, byte);
    }
    EXPECT_EQ(frame(bytes), whole);
}

TEST(LineFramer, OverflowsPastTheCapWhereverTheChunksEnd) {
    // Cap of 4 bytes: "abcd" fits, "abcde" does not, with or without its line feed.
    EXPECT_EQ(frame({"abcd\nabcd"}, 4), (Framed{{"abcd", "abcd"}, false}));
    // "ok" is well within the cap but comes after the overflow, so it is not delivered; "ab",
    // completed before it, is.
    EXPECT_EQ(frame({"ab\nabcde\nok\n"}, 4), (Framed{{"ab"}, true}));
    // The length is counted across chunks: 2 + 1 + 2 = 5 bytes, one over the cap.
    EXPECT_EQ(frame({"ab\nab", "c", "de"}, 4), (Framed{{"ab"}, true}));
    EXPECT_EQ(frame({"abcde"}, 4), (Framed{{}, true}));

    LineFramer framer(4);
    EXPECT_TRUE(framer.feed("abcdef").overflow);
    EXPECT_TRUE(framer.overflowed());
    // A line feed does not start afresh after an overflow: later feeds report it again and return
    // no lines, and finish has nothing to give.
    EXPECT_EQ(framer.feed("\nfine\n"), (LineFramer::Output{{}, true}));
    EXPECT_EQ(framer.finish(), std::nullopt);
}

TEST(LineFramer, DefaultCapIsSixteenMebibytes) {
    const std::string atCap(LineFramer::defaultMaximumLineBytes, 'x');
    LineFramer framer;
    // The count restarts after the line feed. The second run is also exactly at the cap and still
    // unfinished, so it does not overflow until one more byte arrives.
    const LineFramer::Output output = framer.feed(atCap + "\n" + atCap);
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_EQ(output.lines[0].size(), LineFramer::defaultMaximumLineBytes);
    EXPECT_FALSE(output.overflow);
    EXPECT_TRUE(framer.feed("y").overflow);
}

TEST(UTF8Validation, AcceptsOnlyStrictUTF8) {
    struct Case { std::string bytes; bool valid; };
    // The valid rows sit on the first and last code points around each change of length and around
    // the surrogate gap; the invalid rows step just outside them. The last row ends in a stray
    // continuation byte after valid text, so the check has to run to the very end.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {std::string("\0", 1), true},
        {"\x7F", true},
        {"\xC2\x80", true},                  // U+0080
        {"\xDF\xBF", true},                  // U+07FF
        {"\xE0\xA0\x80", true},              // U+0800
        {"\xED\x9F\xBF", true},              // U+D7FF
        {"\xEE\x80\x80", true},              // U+E000
        {"\xEF\xBF\xBF", true},              // U+FFFF
        {"\xF0\x90\x80\x80", true},          // U+10000
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
        {"\x80", false},                     // lone continuation byte
        {"\xBF", false},
        {"\xC0\x80", false},                 // overlong NUL
        {"\xC1\xBF", false},                 // overlong U+007F
        {"\xE0\x9F\xBF", false},             // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", false},         // overlong U+FFFF
        {"\xED\xA0\x80", false},             // U+D800
        {"\xED\xBF\xBF", false},             // U+DFFF
        {"\xF4\x90\x80\x80", false},         // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\xC3", false},                     // truncated at the end
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xC3(", false},                    // bad continuation
        {"\xE2\x28\xA1", false},
        {"\xE2\x82\x28", false},
        {"\xF0\x9F\x98\x28", false},
        {"ok\xC3\xA9\x80", false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes bytes that could not be shown as they are.
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    }
}
