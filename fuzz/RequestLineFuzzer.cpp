// One input is the byte stream a client sends on a connection. The stream is
// framed whole and again cut into chunks at points derived from its bytes; both
// framings must agree with each other and with a plain reference split, and
// every line then goes through the UTF-8 check, request decoding and header
// decoding, which must agree.

#include "host/LineFramer.h"
#include "protocol/Envelope.h"
#include "protocol/Request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillonix::LineFramer;

struct Framed {
    std::vector<std::string> lines;
    bool overflow = false;
    bool operator==(const Framed&) const = default;
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

Framed frame(const std::vector<std::string_view>& chunks, std::size_t cap) {
    LineFramer framer(cap);
    Framed framed;
    for (std::string_view chunk : chunks) {
        LineFramer::Output output = framer.feed(chunk);
        for (std::string& line : output.lines) {
            framed.lines.push_back(std::move(line));
        }
        framed.overflow = framed.overflow || output.overflow;
    }
    if (auto last = framer.finish()) {
        framed.lines.push_back(std::move(*last));
    }
    return framed;
}

// What the framer must produce, written the obvious way.
Framed referenceFrame(std::string_view stream, std::size_t cap) {
    Framed framed;
    while (!stream.empty()) {
        const std::size_t newline = stream.find('\n');
        const std::string_view line = stream.substr(0, newline);
        if (line.size() > cap) {
            framed.overflow = true;
            break;
        }
        framed.lines.emplace_back(line);
        if (newline == std::string_view::npos) {
            break;
        }
        stream.remove_prefix(newline + 1);
    }
    return framed;
}

std::vector<std::string_view> chunksOf(std::string_view stream) {
    std::uint64_t state = 14695981039346656037ull;  // FNV-1a of the stream seeds the cuts
    for (unsigned char byte : stream) {
        state = (state ^ byte) * 1099511628211ull;
    }
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::size_t cuts = 1 + next() % 8;
    std::vector<std::string_view> chunks;
    std::size_t position = 0;
    for (std::size_t i = 0; i < cuts && position < stream.size(); ++i) {
        const std::size_t length = next() % (stream.size() - position + 1);  // empty chunks included
        chunks.push_back(stream.substr(position, length));
        position += length;
    }
    chunks.push_back(stream.substr(position));
    return chunks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> chunks = chunksOf(stream);

    // A small cap reaches the overflow path with inputs of fuzzer size.
    for (std::size_t cap : {std::size_t{64}, LineFramer::defaultMaximumLineBytes}) {
        const Framed whole = frame({stream}, cap);
        require(whole == referenceFrame(stream, cap));
        require(frame(chunks, cap) == whole);
    }

    for (const std::string& line : frame({stream}, LineFramer::defaultMaximumLineBytes).lines) {
        const bool validText = quillonix::isValidUTF8(line);
        const std::optional<quillonix::Request> request = quillonix::decodeRequest(line);
        // Refusals are built from the header alone: it must judge every line
        // exactly as the full decoding does.
        const std::optional<quillonix::RequestHeader> header = quillonix::decodeRequestHeader(line);
        require(header.has_value() == request.has_value());
        if (request) {
            require(header->id == request->id && header->method == request->method && header->token == request->token);
        }
        if (request) {
            // A line the decoder accepts is valid UTF-8, and so is everything
            // taken out of it: replies that echo it must always serialise.
            require(validText);
            require(quillonix::serializeReply(quillonix::failureEnvelope(request->id, request->method,
                                                                        request->token.value_or(""))).has_value());
        }
    }
    return 0;
}
