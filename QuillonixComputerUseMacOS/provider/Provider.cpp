/*
 * Routes a request by method name to discovery, observation, action or wait code and returns the
 * JSON reply. A fixed table is searched first; a name it lacks goes to the toolkit, and one that
 * neither knows raises an error. Input actions share one path that runs a handler inside the
 * action frame. Replies from the table pass through the tree reply store before they leave, while
 * toolkit replies do not. The observer, snapshots and sent trees live as long as the provider, so
 * one request can build on what an earlier one saw.
 */
#include "provider/Provider.h"

#include "actions/ClickHandlers.h"
#include "actions/KeyboardHandlers.h"
#include "actions/ScrollDragHandlers.h"
#include "actions/ValueHandlers.h"
#include "protocol/ProgramConstants.h"
#include "protocol/ProviderError.h"
#include "wait/ConditionWait.h"

#include <string_view>

namespace quillonix {

// Members are built in the order the header declares them, whatever the order here. apps_ and
// snapshots_ must come before observer_, and observer_ before actions_ and toolkit_, because each
// is passed to the later ones; moving a field in the header would pass on objects not yet
// constructed.
Provider::Provider(platform::Platform& platform)
    : platform_(platform),
      apps_(platform),
      snapshots_(platform.clock()),
      observer_(platform, snapshots_),
      actions_{platform, observer_},
      treeReplies_(platform.clock()),
      toolkit_(platform, apps_, observer_) {}

nlohmann::json Provider::handle(const std::string& method, const JSONObject& params) {
    // Must stay the first statement. Its constructor lets go of expired holds before any handler
    // runs, and its destructor sees exceptions from the whole body, so even an unknown method name
    // releases held input.
    const ToolkitAdditions::RequestGuard heldInputGuard(toolkit_);
    using Handler = nlohmann::json (Provider::*)(const JSONObject&);
    struct Route {
        std::string_view method;
        Handler handler;
    };
    // Exact, case-sensitive names; the first match wins.
    static constexpr Route routes[] = {
        {"handshake", &Provider::handshake},
        {"listApps", &Provider::listApps},
        {"listWindows", &Provider::listWindows},
        {"getAppState", &Provider::getAppState},
        {"click", &Provider::click},
        {"performSecondaryAction", &Provider::performSecondaryAction},
        {"setValue", &Provider::setValue},
        {"typeText", &Provider::typeText},
        {"pressKey", &Provider::pressKey},
        {"hotkey", &Provider::hotkey},
        {"pasteText", &Provider::pasteText},
        {"scroll", &Provider::scroll},
        {"drag", &Provider::drag},
        // Additions to the method table.
        {"wait", &Provider::wait},
    };
    // A linear scan by string comparison; a method in this table hides a toolkit method of the
    // same name.
    for (const Route& route : routes) {
        if (route.method == method) {
            // The result is a named, mutable object because shape works on it in place. If the
            // handler throws, shape is skipped and nothing is recorded for that request.
            nlohmann::json result = (this->*route.handler)(params);
            // Every observation sent is remembered, so that a later reply can
            // carry only what changed since.
            treeReplies_.shape(result, params);
            return result;
        }
    }
    // An empty optional means the toolkit does not know the name, which is different from a
    // failure: failures inside it are thrown.
    if (std::optional<nlohmann::json> answer = toolkit_.handle(method, params)) return std::move(*answer);
    throw ProviderError::coded("invalid_argument", "unknown method '" + method + "'");
}

nlohmann::json Provider::handshake(const JSONObject&) {
    return handshakeResult();
}

nlohmann::json Provider::listApps(const JSONObject&) {
    return apps_.listAppsResult();
}

nlohmann::json Provider::listWindows(const JSONObject& params) {
    return observer_.listWindows(params);
}

nlohmann::json Provider::getAppState(const JSONObject& params) {
    return observer_.getAppState(params);
}

// The handler is passed as a callable rather than called here, so actionResult decides when it
// runs. The lambda captures by reference and must not outlive this call.
nlohmann::json Provider::act(const JSONObject& params, ActionRecord (*handler)(ActionContext&, const JSONObject&)) {
    return actionResult(params, observer_, [&] { return handler(actions_, params); });
}

nlohmann::json Provider::click(const JSONObject& params) { return act(params, &ClickHandlers::click); }
nlohmann::json Provider::performSecondaryAction(const JSONObject& params) {
    return act(params, &ClickHandlers::performSecondaryAction);
}
nlohmann::json Provider::setValue(const JSONObject& params) { return act(params, &ValueHandlers::setValue); }
nlohmann::json Provider::typeText(const JSONObject& params) { return act(params, &KeyboardHandlers::typeText); }
nlohmann::json Provider::pressKey(const JSONObject& params) { return act(params, &KeyboardHandlers::pressKey); }
nlohmann::json Provider::hotkey(const JSONObject& params) { return act(params, &KeyboardHandlers::hotkey); }
nlohmann::json Provider::pasteText(const JSONObject& params) { return act(params, &ValueHandlers::pasteText); }
nlohmann::json Provider::scroll(const JSONObject& params) { return act(params, &ScrollDragHandlers::scroll); }
nlohmann::json Provider::drag(const JSONObject& params) { return act(params, &ScrollDragHandlers::drag); }

// The waiter is made for one request, but it works on the provider's own observer, snapshots and
// sent trees, so it shares state with the other methods.
nlohmann::json Provider::wait(const JSONObject& params) {
    return ConditionWait(platform_, observer_, snapshots_, treeReplies_).wait(params);
}

// Static and independent of any provider state, so the answer can be had without a platform. The
// flags are literals, not probed: a change to the route table does not change them, and they must
// be edited by hand.
nlohmann::json Provider::handshakeResult() {
    using json = nlohmann::json;
    json supports = json::object();
    supports["apps"] = {{"list", true}, {"bundleIds", true}, {"pids", true}};
    supports["windows"] = {
        {"list", true}, {"targetById", true}, {"targetByIndex", true}, {"focus", false}, {"moveResize", false},
    };
    supports["observation"] = {
        {"screenshot", true}, {"annotatedScreenshot", false}, {"elementFrames", true}, {"ocr", false},
    };
    // These keys are capability names and need not equal method names: the table has
    // performSecondaryAction, while the key here is performAction.
    supports["actions"] = {
        {"click", true},   {"typeText", true}, {"pressKey", true}, {"hotkey", true},        {"pasteText", true},
        {"scroll", true},  {"drag", true},     {"setValue", true}, {"performAction", true},
    };
    supports["surfaces"] = {{"menus", false}, {"dialogs", false}, {"dock", false}, {"menubar", false}};

    json result = json::object();
    result["platform"] = "darwin";
    result["provider"] = providerName;
    result["providerVersion"] = providerVersion;
    result["protocolVersion"] = providerProtocolVersion;
    result["supports"] = std::move(supports);
    return result;
}

} // namespace quillonix
