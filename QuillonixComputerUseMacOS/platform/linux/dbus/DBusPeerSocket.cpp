/*
 * Speaks D-Bus over a non-blocking Unix socket on the calling thread. open parses the address,
 * connects and authenticates against a single deadline. After that, queue appends encoded calls to
 * out_, flush sends what the socket takes, and receive gathers bytes in in_, which parse cuts into
 * replies carrying the serials that queue returned. wireSerials_ links the two directions: a
 * serial remembered there makes parse hand over the raw body instead of a GVariant. Once broken_
 * is set it stays set, and queue, flush and parse do no more work.
 */
#include "platform/linux/dbus/DBusPeerSocket.h"

#include "platform/linux/dbus/DBusCallWriter.h"
#include "platform/linux/dbus/DBusWireReader.h"

#include <gio/gio.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace quillonix::platform::linux_desktop {

namespace {

// The fixed part of every message, which says how long the rest is.
constexpr std::size_t fixedHeader = 16;
// An authentication line longer than this is not an answer.
constexpr std::size_t maximumAuthLine = 1024;
// Calls waiting for a reply handed over as it came, at most.
constexpr std::size_t mostWireCalls = 4096;

// What the header of a reply says of it. D-Bus's header: the fixed part,
// then an array of (code, variant) fields, then the body at the next
// multiple of 8.
struct ReplyHeader {
    bool littleEndian = true;
    bool error = false;
    // Zero stands for "no such field seen", since D-Bus does not allow it as a serial.
    std::uint32_t replySerial = 0;
    // Points into the message given to replyHeader, so it must be copied before those bytes go
    // away.
    std::string_view signature;
    std::size_t bodyOffset = 0;
};

// Reads a reply's header without building a message object. Nothing comes back for other kinds of
// message or for a header it cannot follow; parse then passes the same bytes to GDBus.
std::optional<ReplyHeader> replyHeader(std::string_view message) {
    constexpr std::uint8_t methodReturn = 2, errorReply = 3;
    constexpr std::uint8_t replySerialField = 5, signatureField = 8;
    if (message.size() < fixedHeader || (message[0] != 'l' && message[0] != 'B') || message[3] != 1) return std::nullopt;
    ReplyHeader header;
    header.littleEndian = message[0] == 'l';
    const auto type = static_cast<std::uint8_t>(message[1]);
    if (type != methodReturn && type != errorReply) return std::nullopt;
    header.error = type == errorReply;
    DBusWireReader reader(message, header.littleEndian);
    // Four single bytes skipped in one read; the value is dropped, so byte order does not matter.
    reader.u32();  // the endianness, type, flags and version
    const std::uint32_t bodyLength = reader.u32();
    reader.u32();  // the reply's own serial
    const std::size_t fieldsEnd = reader.arrayEnd(8);
    while (!reader.failed() && reader.offset() < fieldsEnd) {
        // Aligned at the start of each round, not at the end, because the array's length leaves
        // out padding after the last field.
        reader.align(8);
        const std::uint8_t code = reader.byte();
        const std::string_view type = reader.signature();
        // Values of other fields are read as well, since reading is what moves the offset to the
        // next field.
        if (type == "u") {
            const std::uint32_t value = reader.u32();
            if (code == replySerialField) header.replySerial = value;
        } else if (type == "g") {
            const std::string_view value = reader.signature();
            if (code == signatureField) header.signature = value;
        } else if (type == "s" || type == "o") {
            reader.text();
        } else {
            return std::nullopt;  // not a field a reply has: left to GDBus
        }
    }
    // Catches a last field that ran past the declared length, and any read that failed in the
    // loop.
    if (reader.overran(fieldsEnd)) return std::nullopt;
    reader.align(8);
    // What is left after the padding must be exactly the announced body, neither shorter nor
    // longer.
    if (reader.failed() || header.replySerial == 0 || message.size() - reader.offset() != bodyLength) return std::nullopt;
    header.bodyOffset = reader.offset();
    return header;
}

// Zero means the time is up, which includes less than a whole millisecond left. Otherwise one is
// added to make up for the fraction the cast drops: 2.7 ms gives 3. The cap keeps the value within
// an int; waitFor simply polls again when more time remains.
int millisecondsUntil(DBusPeerSocket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DBusPeerSocket::Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000)) + 1;
}

bool waitFor(int fd, short events, DBusPeerSocket::Clock::time_point deadline) {
    for (;;) {
        pollfd watched{fd, events, 0};
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0) return false;
        const int ready = ::poll(&watched, 1, timeout);
        // A hang-up or error also counts as ready, so that the caller's next socket call finds out
        // what happened.
        if (ready > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
        // A timeout or an interrupted poll goes round again with the time left worked out afresh.
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::string hexOf(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, because a negative char would index in front of the digits.
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// D-Bus escapes bytes in address values as %xx.
std::string unescaped(const std::string& value) {
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both digits must lie within the value: "%2F" gives 2 * 16 + 15 = 47, a slash. A percent
        // sign without two hex digits after it is kept as it is.
        if (value[i] == '%' && i + 2 < value.size()) {
            const int high = hexDigit(value[i + 1]), low = hexDigit(value[i + 2]);
            if (high >= 0 && low >= 0) {
                plain += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        plain += value[i];
    }
    return plain;
}

} // namespace

DBusUnixAddress parseDBusUnixAddress(const std::string& address) {
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t end = address.find(';', start);
        if (end == std::string::npos) end = address.size();
        const std::string entry = address.substr(start, end - start);
        // After the last entry this is size + 1, which ends the loop.
        start = end + 1;
        const std::string transport = "unix:";
        if (entry.compare(0, transport.size(), transport) != 0) continue;
        std::size_t keyStart = transport.size();
        while (keyStart < entry.size()) {
            std::size_t keyEnd = entry.find(',', keyStart);
            if (keyEnd == std::string::npos) keyEnd = entry.size();
            const std::string pair = entry.substr(keyStart, keyEnd - keyStart);
            keyStart = keyEnd + 1;
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = pair.substr(0, equals);
            const std::string value = unescaped(pair.substr(equals + 1));
            if (value.empty()) continue;
            // The first path or abstract key with a value wins; a unix entry that has neither lets
            // the search go on to the next entry.
            if (key == "path") return {value, false};
            if (key == "abstract") return {value, true};
        }
    }
    return {};
}

std::unique_ptr<DBusPeerSocket> DBusPeerSocket::open(const std::string& address, std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    const DBusUnixAddress target = parseDBusUnixAddress(address);
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // An abstract name is marked by a zero byte in front, which takes one byte of the room. With
    // Linux's 108 bytes, a path may have up to 107 characters and an abstract name up to 106.
    const std::size_t room = sizeof(socketAddress.sun_path) - (target.abstract ? 1 : 0);
    if (target.path.empty() || target.path.size() >= room) return nullptr;
    std::memcpy(socketAddress.sun_path + (target.abstract ? 1 : 0), target.path.data(), target.path.size());
    // A path is counted with its closing zero. An abstract name is not, because there the length
    // decides where the name ends and an extra zero would become part of it. With sun_path at
    // offset 2, "/run/x" gives 2 + 6 + 1 = 9 and abstract "x" gives 2 + 1 + 1 = 4.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (target.abstract ? 1 : 0) +
                                               target.path.size() + (target.abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // The peer owns the descriptor from here on, so the early returns below close it.
    std::unique_ptr<DBusPeerSocket> peer(new DBusPeerSocket(fd));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0) {
        // A connection still under way becomes writable when it is settled, for better or worse;
        // SO_ERROR then tells which.
        if (errno != EINPROGRESS || !waitFor(fd, POLLOUT, deadline)) return nullptr;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) return nullptr;
    }
    if (!peer->authenticate(deadline)) return nullptr;
    return peer;
}

// Calls still queued are dropped, not flushed.
DBusPeerSocket::~DBusPeerSocket() { ::close(fd_); }

// SASL EXTERNAL: the kernel tells the peer who we are; we only name it.
bool DBusPeerSocket::authenticate(Clock::time_point deadline) {
    // The protocol wants one zero byte before the first command. The user id is sent as the hex of
    // its decimal text: 1000 becomes 31303030.
    std::string greeting(1, '\0');
    greeting += "AUTH EXTERNAL " + hexOf(std::to_string(::getuid())) + "\r\n";
    if (!sendAll(greeting, deadline)) return false;
    std::string line;
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        if (line.size() > maximumAuthLine || !waitFor(fd_, POLLIN, deadline)) return false;
        char c = 0;
        // One byte at a time, so that nothing beyond the end of the line is taken from the socket.
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
        if (n == 1) {
            line += c;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
    }
    // Any other answer, such as REJECTED, ends the attempt; no second mechanism is tried.
    if (line.compare(0, 3, "OK ") != 0) return false;
    return sendAll("BEGIN\r\n", deadline);
}

// True once all of out_ has been sent. At the deadline the unsent rest stays in out_.
bool DBusPeerSocket::sendAll(const std::string& data, Clock::time_point deadline) {
    out_ += data;
    for (;;) {
        flush();
        if (broken_) return false;
        if (!hasUnwritten()) return true;
        if (!waitFor(fd_, POLLOUT, deadline)) return false;
    }
}

std::uint32_t DBusPeerSocket::queue(const char* path, const char* interface, const char* method,
                                    GVariant* parameters, bool wireReply) {
    // Takes over a floating value or adds a reference to any other, so each path below releases
    // exactly one.
    if (parameters) g_variant_ref_sink(parameters);
    // Checked up front because writeMethodCall copies the names as they are.
    const bool valid = g_variant_is_object_path(path) && g_dbus_is_interface_name(interface) &&
                       g_dbus_is_member_name(method) &&
                       (!parameters || g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE));
    if (broken_ || !valid) {
        if (parameters) g_variant_unref(parameters);
        return 0;
    }
    const std::uint32_t serial = nextSerial_;
    // Wraps to 1, since 0 is no valid serial and is also this method's answer for failure.
    nextSerial_ = nextSerial_ == UINT32_MAX ? 1 : nextSerial_ + 1;
    // written_ is an offset into out_, so the two are always reset together.
    if (written_ == out_.size()) {
        out_.clear();
        written_ = 0;
    }
    if (const std::optional<std::string> written = writeMethodCall(serial, path, interface, method, parameters)) {
        if (parameters) g_variant_unref(parameters);
        out_ += *written;
        rememberWireReply(serial, wireReply);
        return serial;
    }
    // The arguments hold something other than basic values; GDBus encodes the call under the same
    // serial.
    GDBusMessage* message = g_dbus_message_new_method_call(nullptr, path, interface, method);
    if (parameters) {
        g_dbus_message_set_body(message, parameters);
        g_variant_unref(parameters);
    }
    g_dbus_message_set_serial(message, serial);
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    g_object_unref(message);
    // Nothing has been added to out_ yet, so the stream stays whole.
    if (!blob) return 0;
    out_.append(reinterpret_cast<const char*>(blob), size);
    g_free(blob);
    rememberWireReply(serial, wireReply);
    return serial;
}

void DBusPeerSocket::rememberWireReply(std::uint32_t serial, bool wireReply) {
    if (!wireReply) return;
    // Serials of calls never answered are forgotten in bulk.
    if (wireSerials_.size() >= mostWireCalls) wireSerials_.clear();
    wireSerials_.insert(serial);
}

void DBusPeerSocket::flush() {
    while (!broken_ && written_ < out_.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and could end
        // the process; this way it is an error that sets broken_.
        const ssize_t n = ::send(fd_, out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full. The rest stays queued from written_ on, until the next flush.
            return;
        } else {
            broken_ = true;
        }
    }
    if (written_ == out_.size()) {
        out_.clear();
        written_ = 0;
    }
}

std::vector<DBusPeerSocket::Reply> DBusPeerSocket::receive() {
    std::vector<Reply> replies;
    char chunk[65536];
    while (!broken_) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(chunk, static_cast<std::size_t>(n));
            // Parsed as it comes, so that a long answer is not held twice.
            if (in_.size() >= sizeof chunk) parse(replies);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // Hung up; what came before still counts.
            parse(replies);
            // Set after parsing, because parse does nothing once the connection is broken.
            broken_ = true;
        }
    }
    parse(replies);
    return replies;
}

void DBusPeerSocket::parse(std::vector<Reply>& replies) {
    // Counts the bytes of finished messages. They are erased together at the end, so in_ is not
    // shifted for each message, and an incomplete one stays for the next call.
    std::size_t used = 0;
    while (!broken_ && in_.size() - used >= fixedHeader) {
        auto* data = reinterpret_cast<guchar*>(in_.data() + used);
        const gssize needed = g_dbus_message_bytes_needed(data, fixedHeader, nullptr);
        // Also catches the -1 that stands for an unreadable header. Without a length the start of
        // the next message cannot be found, so the connection is given up.
        if (needed < static_cast<gssize>(fixedHeader) || needed > static_cast<gssize>(maximumMessage)) {
            broken_ = true;
            break;
        }
        if (in_.size() - used < static_cast<std::size_t>(needed)) break;
        if (!wireSerials_.empty()) {
            const std::string_view whole(in_.data() + used, static_cast<std::size_t>(needed));
            const std::optional<ReplyHeader> header = replyHeader(whole);
            // Erasing both asks whether this call wanted its raw body and forgets it. If it did
            // not, `used` has not moved and GDBus reads the same bytes below.
            if (header && wireSerials_.erase(header->replySerial) != 0) {
                used += static_cast<std::size_t>(needed);
                Reply reply{header->replySerial, nullptr, std::nullopt};
                if (!header->error) {
                    // Copied, because the header's views point into in_, which is cut at the end.
                    reply.wire = Reply::Wire{std::string(whole.substr(header->bodyOffset)),
                                             std::string(header->signature), header->littleEndian};
                }
                replies.push_back(std::move(reply));
                continue;
            }
        }
        GDBusMessage* message =
            g_dbus_message_new_from_blob(data, static_cast<gsize>(needed), G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        used += static_cast<std::size_t>(needed);
        if (!message) {
            broken_ = true;
            break;
        }
        switch (g_dbus_message_get_message_type(message)) {
        case G_DBUS_MESSAGE_TYPE_METHOD_RETURN: {
            GVariant* body = g_dbus_message_get_body(message);
            // The message owns its body and is released below, so the reply takes a reference that
            // its receiver must release. A return without a body becomes an empty tuple, which
            // keeps it apart from an error's null.
            replies.push_back({g_dbus_message_get_reply_serial(message),
                               body ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0)),
                               std::nullopt});
            break;
        }
        case G_DBUS_MESSAGE_TYPE_ERROR:
            replies.push_back({g_dbus_message_get_reply_serial(message), nullptr, std::nullopt});
            break;
        default:
            // Signals and calls from the peer: nothing here listens.
            break;
        }
        g_object_unref(message);
    }
    in_.erase(0, used);
}

} // namespace quillonix::platform::linux_desktop
