/*
 * Feeds chosen sequences of chunks to a line framer and compares the lines and oversized markers
 * it hands back with a table. Each table case uses one framer for all its chunks, so whatever it
 * carries from one chunk to the next is tested too, and then asks for the unfinished rest. A
 * second test pushes one line far past its cap.
 */
#include "mcp/BoundedLineFramer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using quillonix::mcp::BoundedLineFramer;
using quillonix::mcp::FramedLine;
using quillonix::mcp::OversizedLine;

namespace {

// Everything the framer makes of `chunks` with a cap of 8 bytes, end of input included.
std::vector<FramedLine> frame(const std::vector<std::string>& chunks) {
    BoundedLineFramer framer(8);
    std::vector<FramedLine> lines;
    for (const std::string& chunk : chunks) {
        for (FramedLine& line : framer.feed(chunk)) lines.push_back(std::move(line));
    }
    // Only an unfinished line is left at this point: "ab\ncd" gives "cd" here, while "ab\ncd\n"
    // adds nothing.
    if (std::optional<FramedLine> last = framer.finish()) lines.push_back(std::move(*last));
    return lines;
}

FramedLine line(std::string text) { return FramedLine{std::move(text)}; }
const FramedLine oversized{OversizedLine{}};

} // namespace

TEST(McpLineFraming, SplitsKeepsAndDropsAsTheCapSays) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<FramedLine> lines;
    };
    // The cap counts the text without its line feed: eight characters pass, nine become a single
    // marker.
    const Case cases[] = {
        {"two lines", {"ab\ncd\n"}, {line("ab"), line("cd")}},
        {"split anywhere", {"a", "b\nc", "d", "\n"}, {line("ab"), line("cd")}},
        {"last line without line feed", {"ab\ncd"}, {line("ab"), line("cd")}},
        {"empty lines stay lines", {"\n\n"}, {line(""), line("")}},
        {"exactly the cap", {"12345678\n"}, {line("12345678")}},
        {"one past the cap, then served again", {"123456789\nok\n"}, {oversized, line("ok")}},
        {"oversized across chunks is reported once",
         {"12345", "6789", "0123456789", "abc\nok\n"},
         {oversized, line("ok")}},
        {"oversized at end of input", {"ok\n", "123456789"}, {line("ok"), oversized}},
        {"line after an oversized one in a later chunk", {"1234567890", "\n", "ok"}, {oversized, line("ok")}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.chunks), c.lines) << c.name;
}

TEST(McpLineFraming, AHugeLineNeverGrowsTheBuffer) {
    BoundedLineFramer framer(1024);
    const std::string megabyte(1 << 20, 'x');
    std::size_t reports = 0;
    // Without a line feed these 64 MiB are one line, so the sum over all calls must be one report.
    for (int i = 0; i < 64; ++i) reports += framer.feed(megabyte).size();
    EXPECT_EQ(reports, 1u);
    // Dropped, not kept: nothing of it comes back at the end.
    EXPECT_EQ(framer.finish(), std::nullopt);
}
