// The direct connection to an application, against a real GDBus peer on a
// real socket, and against a peer that speaks out of turn.
#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiCacheItems.h"
#include "platform/linux/dbus/DBusCallWriter.h"
#include "platform/linux/dbus/DBusPeerSocket.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// GDBus checks the arguments of incoming calls against this description before the handler runs.
// Echo and Items declare the same type in and out, so the argument tuple can go back unchanged as
// the reply.
constexpr const char* interfaceXml = R"xml(<node><interface name="test.Peer">
  <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  <method name="Items"><arg type="a((so)(so)(so)iiassusau)" direction="in"/>
    <arg type="a((so)(so)(so)iiassusau)" direction="out"/></method>
  <method name="Fail"/>
  <method name="Hang"/>
</interface></node>)xml";

// A GDBus server on its own thread answering test.Peer at /test: Echo and
// Items return their argument, Fail answers an error, Hang closes the
// connection.
class EchoPeer {
public:
    // Blocks until serve() has published the address, so a test can connect as soon as the
    // constructor returns.
    EchoPeer() {
        thread_ = std::thread([this] { serve(); });
        while (!ready_) std::this_thread::sleep_for(1ms);
    }
    // Quitting the loop lets serve() go on to its cleanup, and the join waits for that to end
    // before the members go away. loop_ is set by then, because the constructor waited for ready_.
    ~EchoPeer() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    std::string address() const { return address_; }

private:
    void serve() {
        GMainContext* context = g_main_context_new();
        // Must come before the server is created: GDBus delivers signals and method calls in the
        // context that is the thread's default at that time, and this loop runs only that one.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        gchar* guid = g_dbus_generate_guid();
        // With tmpdir the server picks a socket name of its own, so the address to connect to has
        // to be asked from it afterwards.
        GDBusServer* server = g_dbus_server_new_sync("unix:tmpdir=/tmp", G_DBUS_SERVER_FLAGS_NONE, guid, nullptr,
                                                     nullptr, nullptr);
        g_free(guid);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
        // The parsed interface travels as the signal's user data and is released only after the
        // loop has ended and the server is gone.
        g_signal_connect(server, "new-connection", G_CALLBACK(&EchoPeer::accepted), info);
        g_dbus_server_start(server);
        address_ = g_dbus_server_get_client_address(server);
        // Set last: the atomic store makes the earlier writes to loop_ and address_ visible to the
        // constructor's thread.
        ready_ = true;
        g_main_loop_run(loop_);
        g_dbus_server_stop(server);
        g_object_unref(server);
        g_dbus_node_info_unref(info);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Runs on the server thread for each call to the registered object. The handler owns the
    // invocation: the two return functions consume it, while the Hang branch has to release it
    // itself.
    static void answer(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
        if (std::strcmp(method, "Echo") == 0 || std::strcmp(method, "Items") == 0) {
            g_dbus_method_invocation_return_value(invocation, parameters);
        } else if (std::strcmp(method, "Fail") == 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "test.Error", "no");
        } else {
            // Dropping the invocation without returning anything leaves the caller with no reply,
            // and the close that follows ends the stream under it.
            g_object_unref(invocation);
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        }
    }

    // Returning TRUE claims the connection, and the extra reference keeps it alive once the signal
    // handler is done. The object is registered here, in the server thread, so its calls arrive on
    // the same loop.
    static gboolean accepted(GDBusServer*, GDBusConnection* connection, gpointer data) {
        static const GDBusInterfaceVTable vtable = {&EchoPeer::answer, nullptr, nullptr, {}};
        auto* node = static_cast<GDBusNodeInfo*>(data);
        g_object_ref(connection);
        g_dbus_connection_register_object(connection, "/test", node->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
        return TRUE;
    }

    std::thread thread_;
    // Guards loop_ and address_: the other thread reads them only after seeing this true.
    std::atomic<bool> ready_{false};
    GMainLoop* loop_ = nullptr;
    std::string address_;
};

// Every reply that comes within `bound`.
std::vector<DBusPeerSocket::Reply> repliesWithin(DBusPeerSocket& peer, std::size_t wanted,
                                                 std::chrono::milliseconds bound = 5s) {
    std::vector<DBusPeerSocket::Reply> replies;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Stops at whichever comes first: enough replies, a broken connection or the deadline.
    // `wanted` is a threshold, not a cap, since one receive() may hand over several replies.
    // Bodies are passed on unreleased, so the caller unrefs them.
    while (replies.size() < wanted && !peer.broken() && std::chrono::steady_clock::now() < deadline) {
        peer.flush();
        for (auto& reply : peer.receive()) replies.push_back(reply);
        std::this_thread::sleep_for(1ms);
    }
    return replies;
}

// Gives a marker text for a null body or one of another type, so a comparison fails instead of
// reading a wrong variant. "&s" borrows the string from the body, and the return value copies it,
// so the body may be released afterwards.
std::string echoed(const DBusPeerSocket::Reply& reply) {
    if (!reply.body || !g_variant_is_of_type(reply.body, G_VARIANT_TYPE("(s)"))) return "<no answer>";
    const gchar* text = nullptr;
    g_variant_get(reply.body, "(&s)", &text);
    return text;
}

TEST(DBusPeerSocket, CallsWrittenBackToBackAreAnsweredByTheirSerials) {
    EchoPeer server;
    auto peer = DBusPeerSocket::open(server.address(), 2s);
    ASSERT_TRUE(peer);
    std::map<std::uint32_t, std::string> sent;
    for (int i = 0; i < 500; ++i) {
        // The padding cycles through 0 to 600 bytes: i = 6 adds 600 and i = 7 none again. Messages
        // of differing length follow each other in the stream, and the non-ASCII text makes byte
        // and character counts differ.
        const std::string text = "Grüße ✓ " + std::to_string(i) + std::string(i % 7 * 100, 'x');
        const std::uint32_t serial = peer->queue("/test", "test.Peer", "Echo", g_variant_new("(s)", text.c_str()));
        // Zero is what queue() returns for a refused call, and D-Bus allows no message with that
        // serial.
        ASSERT_NE(serial, 0U);
        sent[serial] = text;
    }
    // An error counts as a reply too, so 500 echoes and this one make 501. It is recognised by its
    // serial and carries no body.
    const std::uint32_t failing = peer->queue("/test", "test.Peer", "Fail", nullptr);
    auto replies = repliesWithin(*peer, sent.size() + 1);
    ASSERT_EQ(replies.size(), sent.size() + 1);
    for (auto& reply : replies) {
        if (reply.serial == failing) {
            EXPECT_EQ(reply.body, nullptr);
        } else {
            // at() throws for a serial that was never handed out, so a stray reply fails the test
            // as well.
            EXPECT_EQ(echoed(reply), sent.at(reply.serial));
        }
        if (reply.body) g_variant_unref(reply.body);
    }
    EXPECT_FALSE(peer->broken());
}

TEST(DBusPeerSocket, RepliesAskedForAsTheyCameComeInTheirEncodingAmongTheOthers) {
    EchoPeer server;
    auto peer = DBusPeerSocket::open(server.address(), 2s);
    ASSERT_TRUE(peer);
    // Sinking the floating reference gives the test its own hold on the value, released at the
    // end. The array has one item with child count 2 and the state words 5 and 6, which are
    // checked again below.
    GVariant* items = g_variant_ref_sink(g_variant_new_parsed(
        "([((':1.7', objectpath '/a'), (':1.7', objectpath '/r'), (':1.7', objectpath '/r'), 0, 2,"
        " ['org.a11y.atspi.Component'], 'Grüße ✓', uint32 43, '', [uint32 5, 6])],)"));
    const std::uint32_t before = peer->queue("/test", "test.Peer", "Echo", g_variant_new("(s)", "before"));
    // The last argument asks for the reply undecoded: it then arrives in `wire` and leaves `body`
    // null. A failing call queued the same way has neither.
    const std::uint32_t asItCame = peer->queue("/test", "test.Peer", "Items", items, true);
    const std::uint32_t failing = peer->queue("/test", "test.Peer", "Fail", nullptr, true);
    const std::uint32_t after = peer->queue("/test", "test.Peer", "Echo", g_variant_new("(s)", "after"));
    auto replies = repliesWithin(*peer, 4);
    ASSERT_EQ(replies.size(), 4U);
    for (auto& reply : replies) {
        if (reply.serial == asItCame) {
            ASSERT_TRUE(reply.wire);
            EXPECT_EQ(reply.body, nullptr);
            // The signature lists the arguments themselves, so the parentheses of the GVariant
            // tuple around them are absent.
            EXPECT_EQ(reply.wire->signature, "a((so)(so)(so)iiassusau)");
            const auto read = AtspiCacheItems::fromWire(reply.wire->body, reply.wire->littleEndian, 10);
            ASSERT_TRUE(read);
            ASSERT_EQ(read->size(), 1U);
            EXPECT_EQ(read->front().path, "/a");
            EXPECT_EQ(read->front().name, "Grüße ✓");
            EXPECT_EQ(read->front().childCount, 2);
            EXPECT_EQ(read->front().states[1], 6U);
        } else if (reply.serial == failing) {
            EXPECT_EQ(reply.body, nullptr);
            EXPECT_FALSE(reply.wire);
        } else {
            EXPECT_FALSE(reply.wire);
            // A serial that belongs to neither echo expects "?", which no call sent, so it fails.
            EXPECT_EQ(echoed(reply), reply.serial == before ? "before" : reply.serial == after ? "after" : "?");
        }
        if (reply.body) g_variant_unref(reply.body);
    }
    g_variant_unref(items);
    EXPECT_FALSE(peer->broken());
}

TEST(DBusPeerSocket, RefusesCallsItCannotWriteAndNoticesAPeerThatHangsUp) {
    EchoPeer server;
    auto peer = DBusPeerSocket::open(server.address(), 2s);
    ASSERT_TRUE(peer);
    // An object path has to begin with a slash, and a call's arguments have to be a tuple, as the
    // next line tests. Both refusals leave the connection usable for the Hang call.
    EXPECT_EQ(peer->queue("not a path", "test.Peer", "Echo", g_variant_new("(s)", "x")), 0U);
    EXPECT_EQ(peer->queue("/test", "test.Peer", "Echo", g_variant_new_string("not a tuple")), 0U);
    peer->queue("/test", "test.Peer", "Hang", nullptr);
    // Ends as soon as the connection breaks, well before the five seconds run out. From then on
    // even a well-formed call gets serial 0.
    EXPECT_TRUE(repliesWithin(*peer, 1).empty());
    EXPECT_TRUE(peer->broken());
    EXPECT_EQ(peer->queue("/test", "test.Peer", "Echo", g_variant_new("(s)", "x")), 0U);
}

// A listening socket whose peer answers the authentication with `answer`
// and then sends `after`.
class ScriptedPeer {
public:
    ScriptedPeer(std::string answer, std::string after) {
        // Process id and counter keep the names apart between test processes and between peers in
        // one process.
        path_ = std::filesystem::temp_directory_path() / ("peer-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(counter_++));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds leaves the zero from the initialiser as
        // terminator.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        // The socket already listens here, so a client can connect before the thread reaches
        // accept(). The texts are captured by value because the thread outlives the constructor's
        // parameters.
        thread_ = std::thread([this, answer, after] {
            const int client = ::accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before any client came.
            if (client < 0) return;
            char buffer[256];
            ::recv(client, buffer, sizeof buffer, 0);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::recv(client, buffer, sizeof buffer, 0);
            ::send(client, after.data(), after.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
            ::close(client);
        });
    }
    ~ScriptedPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown above wakes a thread still waiting in accept(). Only after the join is the
        // descriptor closed, so the thread never uses a closed one, and the socket file is removed
        // separately because closing leaves it in place.
        thread_.join();
        ::close(listener_);
        std::filesystem::remove(path_);
    }
    std::string address() const { return "unix:path=" + path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(DBusPeerSocket, APeerThatRefusesOrSpeaksNonsenseIsNotTrusted) {
    {
        ScriptedPeer refusing("REJECTED EXTERNAL\r\n", "");
        EXPECT_FALSE(DBusPeerSocket::open(refusing.address(), 1s));
    }
    {
        // A header announcing a message far over the limit.
        ScriptedPeer babbling("OK 0123456789abcdef0123456789abcdef\r\n",
                              std::string("l\2\1\1\xff\xff\xff\x7f\1\0\0\0\0\0\0\0", 16) + std::string(64, 'x'));
        // The handshake itself is in order, so open() succeeds, and the connection breaks only
        // once the bogus header is read.
        auto peer = DBusPeerSocket::open(babbling.address(), 1s);
        ASSERT_TRUE(peer);
        peer->queue("/test", "test.Peer", "Echo", g_variant_new("(s)", "x"));
        EXPECT_TRUE(repliesWithin(*peer, 1, 2s).empty());
        EXPECT_TRUE(peer->broken());
    }
    {
        // Nobody answers the authentication at all.
        ScriptedPeer silent("", "");
        // The limit given to open() is 200 ms; the bound of two seconds leaves room for a slow
        // machine while still catching a wait that ignores the limit.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(DBusPeerSocket::open(silent.address(), 200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
}

TEST(DBusCallWriter, WritesWhatGlibReadsAndLeavesContainersToGDBus) {
    // Mixed sizes in the last row exercise alignment: the byte sits at offset 0, the boolean at 4,
    // the two 16-bit numbers at 8 and 10, and the 64-bit number is padded from 12 to 16.
    const char* written[] = {
        "()", "(0,)", "(-7, 2147483647)", "(uint32 4294967295,)", "('Grüße ✓', '')", "('org.a11y.atspi.Value', 'CurrentValue')",
        "(byte 0x41, true, int16 -2, uint16 3, int64 -5, uint64 6, 2.5, objectpath '/a/b', signature 'a(so)', 'x')",
    };
    for (const char* text : written) {
        SCOPED_TRACE(text);
        GVariant* parameters = g_variant_ref_sink(g_variant_new_parsed(text));
        const auto blob = writeMethodCall(77, "/org/a11y/atspi/accessible/1", "org.a11y.atspi.Component", "GetExtents",
                                          parameters);
        ASSERT_TRUE(blob);
        // GLib's own parser is the judge: it has to find the same serial, path, names and
        // arguments in the written bytes.
        GDBusMessage* message = g_dbus_message_new_from_blob(
            reinterpret_cast<guchar*>(const_cast<char*>(blob->data())), blob->size(), G_DBUS_CAPABILITY_FLAGS_NONE,
            nullptr);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(g_dbus_message_get_message_type(message), G_DBUS_MESSAGE_TYPE_METHOD_CALL);
        EXPECT_EQ(g_dbus_message_get_serial(message), 77U);
        EXPECT_STREQ(g_dbus_message_get_path(message), "/org/a11y/atspi/accessible/1");
        EXPECT_STREQ(g_dbus_message_get_interface(message), "org.a11y.atspi.Component");
        EXPECT_STREQ(g_dbus_message_get_member(message), "GetExtents");
        EXPECT_EQ(g_dbus_message_get_flags(message), G_DBUS_MESSAGE_FLAGS_NONE);
        GVariant* body = g_dbus_message_get_body(message);
        // A call with no arguments has no body at all, so GLib reports null rather than an empty
        // tuple.
        if (g_variant_n_children(parameters) == 0) {
            EXPECT_EQ(body, nullptr);
        } else {
            ASSERT_NE(body, nullptr);
            EXPECT_TRUE(g_variant_equal(body, parameters));
        }
        g_object_unref(message);
        g_variant_unref(parameters);
    }
    // An array, a variant and a nested tuple: one such argument is enough for the writer to return
    // nothing, even among plain strings.
    for (const char* text : {"('a', ['b'], 'c')", "('a', 'b', <1>)", "((1, 2),)"}) {
        GVariant* parameters = g_variant_ref_sink(g_variant_new_parsed(text));
        EXPECT_FALSE(writeMethodCall(1, "/a", "a.b", "C", parameters)) << text;
        g_variant_unref(parameters);
    }
}

TEST(DBusPeerSocket, FindsTheSocketInAnAddress) {
    struct Case {
        const char* address;
        const char* path;
        bool abstract;
    };
    // The guid after the comma is not part of the path, "%20" becomes a space, and a tcp entry
    // before the semicolon is passed over for the unix one. Without a usable unix entry the path
    // is empty and abstract stays false.
    for (const Case& c : {
             Case{"unix:path=/run/user/0/at-spi/socket,guid=abc", "/run/user/0/at-spi/socket", false},
             Case{"unix:abstract=/tmp/dbus-X2,guid=1", "/tmp/dbus-X2", true},
             Case{"tcp:host=localhost,port=1;unix:path=/tmp/a%20b", "/tmp/a b", false},
             Case{"tcp:host=example.com,port=80", "", false},
             Case{"unix:guid=1", "", false},
             Case{"", "", false},
         }) {
        const DBusUnixAddress parsed = parseDBusUnixAddress(c.address);
        EXPECT_EQ(parsed.path, c.path) << c.address;
        EXPECT_EQ(parsed.abstract, c.abstract) << c.address;
    }
}

} // namespace
} // namespace quillonix::platform::linux_desktop
