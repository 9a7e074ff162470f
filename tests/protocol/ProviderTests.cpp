/*
 * Checks the two answers Provider gives without the desktop: the handshake and the error for a
 * method it does not know. Each test builds a Provider over a stub platform whose accessors, the
 * clock apart, fail the test and throw, so an answer counts only if it was reached without them.
 * The handshake is compared whole against one parsed JSON value.
 */
#include "provider/Provider.h"

#include "protocol/ProviderError.h"
#include "platform/Platform.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using nlohmann::json;
using quillonix::JSONObject;
using quillonix::JSONValue;
using quillonix::Provider;
using quillonix::ProviderError;

namespace {

// The handshake and the unknown-method answer are the dispatcher's own: any
// use of the desktop on those paths is a fault.
class UntouchablePlatform final : public quillonix::platform::Platform {
public:
    quillonix::platform::Accessibility& accessibility() override { touched(); }
    quillonix::platform::Events& events() override { touched(); }
    quillonix::platform::WindowServer& windowServer() override { touched(); }
    quillonix::platform::Workspace& workspace() override { touched(); }
    quillonix::platform::Screens& screens() override { touched(); }
    quillonix::platform::Pasteboard& pasteboard() override { touched(); }
    quillonix::platform::ScreenCapturePermission& screenCapturePermission() override { touched(); }
    quillonix::platform::Processes& processes() override { touched(); }
    // Time is not the desktop: the snapshot store keeps the clock from the start.
    quillonix::platform::Clock& clock() override { return clock_; }

private:
    quillonix::platform::SystemClock clock_;
    // Never returns, which is why the overrides above can call it and leave out a return statement
    // though they promise a reference.
    [[noreturn]] static void touched() {
        // Recorded before the throw, so the test fails even if the exception is caught on its way
        // out.
        ADD_FAILURE() << "the dispatcher reached the desktop";
        throw std::logic_error("desktop reached");
    }
};

const json expectedHandshake = json::parse(R"({
    "platform": "darwin",
    "provider": "quillonix-computer-use-macos",
    "providerVersion": "1.0.0",
    "protocolVersion": 1,
    "supports": {
        "apps": {"list": true, "bundleIds": true, "pids": true},
        "windows": {"list": true, "targetById": true, "targetByIndex": true, "focus": false, "moveResize": false},
        "observation": {"screenshot": true, "annotatedScreenshot": false, "elementFrames": true, "ocr": false},
        "actions": {"click": true, "typeText": true, "pressKey": true, "hotkey": true, "pasteText": true,
                    "scroll": true, "drag": true, "setValue": true, "performAction": true},
        "surfaces": {"menus": false, "dialogs": false, "dock": false, "menubar": false}
    }
})");

} // namespace

TEST(ProviderDispatch, HandshakeIgnoresParams) {
    UntouchablePlatform platform;
    Provider provider(platform);
    const json result = provider.handle("handshake", {});
    EXPECT_EQ(result, expectedHandshake);
    // Needed beside the comparison above, since nlohmann compares numbers by value across types:
    // 1.0 would equal 1 there and pass.
    EXPECT_TRUE(result["protocolVersion"].is_number_integer());
    EXPECT_EQ(provider.handle("handshake", JSONObject{{"app", JSONValue{std::string("x")}}, {"n", JSONValue{1.0}}}),
              expectedHandshake);
}

TEST(ProviderDispatch, UnknownMethodsAreInvalidArguments) {
    UntouchablePlatform platform;
    Provider provider(platform);
    // Mostly near misses: matching is exact, so a changed case or one space before or after makes
    // a name unknown. The last one carries non-ASCII bytes and quotes, which the message must
    // repeat unescaped.
    const std::string methods[] = {
        "Handshake", "", "handshake ", " handshake", "terminate", "ListApps", "listapps",
        "caf\xC3\xA9 '/'",
    };
    for (const std::string& method : methods) {
        try {
            provider.handle(method, {});
            // Records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << "no error for '" << method << "'";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), "invalid_argument");
            EXPECT_EQ(error.message(), "unknown method '" + method + "'");
        }
    }
}
