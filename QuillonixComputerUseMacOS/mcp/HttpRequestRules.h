#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::mcp {

// Where this server can be reached, as an Origin header would name it.
struct OwnAddress {
    std::string listenHost;  // as given on the command line
    int port = 0;            // the port actually listened on
    std::string localAddress;  // the address the request's connection arrived at
};

// Whether a browser page of `origin` ("http://host:port") belongs to this
// server. Anything else is refused, so that a page of another site whose name
// was made to point at this machine (DNS rebinding) cannot drive the desktop.
// "null", a malformed origin, another port or another host are all foreign.
bool isOwnOrigin(std::string_view origin, const OwnAddress& own);

// The credentials of "Authorization: Bearer <token>" (scheme matched without
// regard to case), or nothing for any other form.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// How the client wants the reply to a request: as one JSON body, or as a
// Server-Sent Events stream. JSON unless the Accept header takes event
// streams and not JSON; nothing when it takes neither.
enum class ReplyFormat { json, eventStream };
std::optional<ReplyFormat> chooseReplyFormat(std::string_view accept);

} // namespace quillonix::mcp
