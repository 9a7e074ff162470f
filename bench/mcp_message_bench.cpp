// Reading one MCP message: a "tools/call" whose arguments hold an array of
// empty objects, the shape that made the reader's time grow with the square
// of the message (469 KiB took 7 s). The time should grow with the size:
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

} // namespace

BENCHMARK_MAIN();
