// Sequential handshake round trips on one authenticated connection to the real
// agent executable over its Unix-domain socket, with p50/p99 latency; and the
// agent's resident memory while idle.
//
// The agent trusts only the host's sidecar, so this program makes itself one:
// when its command line lacks the sidecar path or its environment the host's
// identity, it executes itself again with both.
#include "BenchAgentSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillonix::bench;

void BM_HandshakeRoundTrip(benchmark::State& state) {
    Agent& a = agent();
    const double cpuBefore = agentCpuMicroseconds();
    const std::string request = std::string("{\"id\":1,\"method\":\"handshake\",\"token\":\"") + sessionToken + "\"}\n";
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!sendAll(a.fd, request) || !readLine(a)) {
            state.SkipWithError("the agent stopped answering");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    // What one round trip costs the agent, independent of how busy the machine is.
    if (state.iterations() > 0) {
        state.counters["agent_cpu_us"] = (agentCpuMicroseconds() - cpuBefore) / static_cast<double>(state.iterations());
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(BM_HandshakeRoundTrip)->MinTime(2.0)->UseRealTime();

void BM_AgentIdleResidentMemory(benchmark::State& state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long residentKilobytes = -1;
    for (auto _ : state) {
        std::ifstream status("/proc/" + std::to_string(agent().pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) residentKilobytes = std::atol(line.c_str() + 6);
        }
    }
    if (residentKilobytes < 0) state.SkipWithError("no VmRSS for the agent");
    state.counters["VmRSS_kB"] = static_cast<double>(residentKilobytes);
}
BENCHMARK(BM_AgentIdleResidentMemory)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runAsSidecar(argc, argv, "host_handshake_bench"); }
