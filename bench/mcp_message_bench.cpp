// Reading one MCP message: a "tools/call" whose arguments hold an array of
// empty objects, the shape that made the reader's time grow with the square
// of the message (469 KiB took 7 s). The time should grow with the size.
// Writing one: a "tools/call" result with a tree, its facts and a screenshot,
// by the server's writer and by the library's dump it must equal.
//   build/bench/mcp_message_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "mcp/JsonRpcMessages.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>

namespace {

std::string arrayOfEmptyObjects(std::size_t bytes) {
    std::string message = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_apps","arguments":{"pad":[)";
    while (message.size() + 3 < bytes) message += "{},";
    message += "{}]}}}";
    return message;
}

void BM_ClassifyArrayOfEmptyObjects(benchmark::State& state) {
    const std::string message = arrayOfEmptyObjects(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        quillonix::mcp::IncomingMessage classified = quillonix::mcp::classifyMessage(message);
        if (!std::holds_alternative<quillonix::mcp::IncomingRequest>(classified)) state.SkipWithError("not a request");
        benchmark::DoNotOptimize(classified);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(BM_ClassifyArrayOfEmptyObjects)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// A window's worth: 400 element lines and `base64Bytes` of screenshot.
nlohmann::json toolResultWithScreenshot(std::size_t base64Bytes) {
    std::string tree = "App=com.example.notes (pid 4242)\nWindow \"Notes\"";
    for (int line = 1; line <= 400; ++line) tree += "\n\t" + std::to_string(line) + " push button \"Caf\xC3\xA9 " + std::to_string(line) + "\"";
    std::string base64;
    base64.reserve(base64Bytes);
    for (std::size_t i = 0; base64.size() < base64Bytes; ++i) base64 += "iVBORw0KGgo+/9z"[i % 15];
    const nlohmann::json facts = {{"snapshot", {{"elementCount", 400}}}, {"screenshot", {{"width", 1900}, {"height", 1040}}}};
    return {{"jsonrpc", "2.0"},
            {"id", 7},
            {"result",
             {{"content", nlohmann::json::array({{{"type", "text"}, {"text", tree}},
                                                  {{"type", "text"}, {"text", facts.dump()}},
                                                  {{"type", "image"}, {"data", base64}, {"mimeType", "image/png"}}})},
              {"isError", false}}}};
}

void BM_WriteToolResultWithTheServersWriter(benchmark::State& state) {
    const nlohmann::json message = toolResultWithScreenshot(static_cast<std::size_t>(state.range(0)));
    std::string line;
    for (auto _ : state) {
        line.clear();
        quillonix::mcp::appendMessage(message, line);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_WriteToolResultWithTheServersWriter)->Arg(0)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_WriteToolResultWithTheLibrarysDump(benchmark::State& state) {
    const nlohmann::json message = toolResultWithScreenshot(static_cast<std::size_t>(state.range(0)));
    std::string line;
    for (auto _ : state) {
        line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_WriteToolResultWithTheLibrarysDump)->Arg(0)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
