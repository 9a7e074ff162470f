// One input is what an MCP client writes to the server's standard input. It
// is framed with a small cap, cut into chunks at points derived from its
// bytes, and every framed line goes through the server's message reader and
// method table. Whatever the bytes, each answer is one JSON-RPC message that
// serializes to one line, and a request is answered under its own id. The
// provider behind the tools hands back the arguments it was given, so the
// conversions each way see every value a client can send.

#include "mcp/BoundedLineFramer.h"
#include "mcp/JsonRpcMessages.h"
#include "mcp/McpServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillonix;

void require(bool condition) {
    if (!condition) std::abort();
}

json echo(const JSONValue& value);

json echoObject(const JSONObject& object) {
    json result = json::object();
    for (const auto& [name, member] : object) result[name] = echo(member);
    return result;
}

json echo(const JSONValue& value) {
    if (const std::string* text = value.string()) return *text;
    if (const bool* flag = value.boolean()) return *flag;
    if (const double* number = value.number()) return *number;
    if (const JSONObject* object = value.object()) return echoObject(*object);
    if (const JSONArray* array = value.array()) {
        json items = json::array();
        for (const JSONValue& item : *array) items.push_back(echo(item));
        return items;
    }
    return nullptr;
}

void answer(mcp::McpServer& server, const mcp::FramedLine& line, std::size_t cap) {
    std::optional<json> response;
    if (const std::string* text = std::get_if<std::string>(&line)) {
        require(text->size() <= cap);
        response = server.handleLine(*text);
        const mcp::IncomingMessage message = mcp::classifyMessage(*text);
        if (const auto* request = std::get_if<mcp::IncomingRequest>(&message)) {
            require(response.has_value() && (*response)["id"] == request->id);
        }
    } else {
        response = mcp::McpServer::oversizedLineResponse(cap);
    }
    if (!response) return;
    require(response->is_object() && (*response)["jsonrpc"] == "2.0");
    require(response->contains("result") != response->contains("error"));
    const std::string serialized = mcp::serializeMessage(*response);
    require(serialized.find('\n') == std::string::npos);
    require(!json::parse(serialized, nullptr, false).is_discarded());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t cap = 4096;
    mcp::McpServer server([](const std::string& method, const JSONObject& params) {
        return json{{"method", method}, {"params", echoObject(params)}};
    });
    mcp::BoundedLineFramer framer(cap);
    std::size_t offset = 0;
    std::size_t step = 0;
    while (offset < stream.size()) {
        // Chunk lengths from the stream's own bytes: 1 to 256.
        const std::size_t length = std::min<std::size_t>(
            stream.size() - offset, 1 + static_cast<unsigned char>(stream[(offset + step++) % stream.size()]));
        for (const mcp::FramedLine& line : framer.feed(stream.substr(offset, length))) answer(server, line, cap);
        offset += length;
    }
    if (std::optional<mcp::FramedLine> last = framer.finish()) answer(server, *last, cap);
    return 0;
}
