/*
 * Serves the methods that come after the provider's main table: held input, launching, opening,
 * screenshots and element search. Held-input methods go through their own small table and the same
 * action frame as ordinary actions, with the HeldInput object as an extra argument. That object
 * outlives a single request, so a key pressed by one call can be released by a later one. The
 * request guard bounds this by releasing input on expiry or on an exception. Element search takes
 * a fresh observation and searches its tree text.
 */
#include "provider/ToolkitAdditions.h"

#include "QuillonixComputerUseMacOSCore/TreeLineSearch.h"
#include "actions/ActionFrame.h"
#include "actions/HoldAndHoverHandlers.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "windows/AppDiscovery.h"

#include <exception>
#include <string_view>

namespace quillonix {
namespace {

using json = nlohmann::json;

// Tells an absent parameter, which gives nothing, from one of the wrong type, which is an error.
// An empty string is returned as it is, and the caller decides what it means.
std::optional<std::string> findQueryText(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end()) return std::nullopt;
    if (!found->second.isString()) throw ProviderError::coded("invalid_argument", name + " must be a string");
    return *found->second.string();
}

} // namespace

ToolkitAdditions::ToolkitAdditions(platform::Platform& platform, AppDiscovery& apps, AppStateObserver& observer)
    : platform_(platform),
      apps_(apps),
      observer_(observer),
      actions_{platform, observer},
      launching_(platform),
      screenshots_(platform, apps),
      held_(std::make_unique<HeldInput>(platform)) {}

// Remembers how many exceptions are already in flight, so the destructor can tell a failure of
// this request from an older one. If the release here throws, the destructor does not run, since
// the guard was never fully constructed.
ToolkitAdditions::RequestGuard::RequestGuard(ToolkitAdditions& additions)
    : additions_(additions), uncaught_(std::uncaught_exceptions()) {
    additions_.held_->releaseIfExpired();
}

ToolkitAdditions::RequestGuard::~RequestGuard() {
    // Compares with the starting count instead of with zero. With 0 at entry, a throwing request
    // gives 1 and everything is released; a normal return gives 0 again and held keys stay down
    // for the next request.
    if (std::uncaught_exceptions() > uncaught_) additions_.held_->releaseAll();
}

std::optional<json> ToolkitAdditions::handle(const std::string& method, const JSONObject& params) {
    using HeldHandler = ActionRecord (*)(ActionContext&, HeldInput&, const JSONObject&);
    struct HeldRoute {
        std::string_view method;
        HeldHandler handler;
    };
    static constexpr HeldRoute heldRoutes[] = {
        {"moveMouse", &HoldAndHoverHandlers::moveMouse}, {"mouseDown", &HoldAndHoverHandlers::mouseDown},
        {"mouseUp", &HoldAndHoverHandlers::mouseUp},     {"keyDown", &HoldAndHoverHandlers::keyDown},
        {"keyUp", &HoldAndHoverHandlers::keyUp},
    };
    for (const HeldRoute& route : heldRoutes) {
        if (route.method == method) {
            // The handler runs inside the frame, as the provider's own actions do, using an
            // ActionContext built from the same platform and observer.
            return actionResult(params, observer_, [&] { return route.handler(actions_, *held_, params); });
        }
    }
    if (method == "releaseHeldInput") {
        held_->releaseAll();
        // Read after the release, so the reply reports the state that releaseAll left rather than
        // what was held before.
        return json{{"held", held_->held()}};
    }
    if (method == "launchApp") return launching_.launchApp(params);
    if (method == "open") return launching_.open(params);
    if (method == "screenshot") return screenshots_.take(params);
    if (method == "findElements") return findElements(params);
    // Nothing, rather than an error, leaves it to the caller to reject the name.
    return std::nullopt;
}

json ToolkitAdditions::findElements(const JSONObject& params) {
    core::TreeLineSearch::Query query{findQueryText(params, "text"), findQueryText(params, "role")};
    // Empty strings count as absent here, so text "" with role "" is refused, while text "" with a
    // non-empty role passes and reaches the search with the empty text still set.
    if ((!query.text || query.text->empty()) && (!query.role || query.role->empty())) {
        throw ProviderError::coded("invalid_argument", "findElements needs text or role");
    }
    std::size_t limit = defaultFindLimit;
    if (const std::optional<std::int64_t> asked = optionalInteger(params, "limit")) {
        // The test for less than 1 comes first because a negative number cast to size_t would
        // become huge. 1 and 200 are accepted, 0 and 201 are refused, and a missing limit means
        // 30.
        if (*asked < 1 || static_cast<std::size_t>(*asked) > largestFindLimit) {
            throw ProviderError::coded("invalid_argument",
                                       "limit must be from 1 to " + std::to_string(largestFindLimit));
        }
        limit = static_cast<std::size_t>(*asked);
    }
    // Observed and remembered like any observation, so the numbers found
    // are the ones the next action checks against.
    JSONObject observation = params;
    // Overrides any value the caller sent, because the search reads only the tree text. The change
    // is made on a copy, so the request's own parameters stay untouched.
    observation.insert_or_assign("noScreenshot", JSONValue{true});
    const Snapshot snapshot = observer_.observe(observation);
    const core::TreeLineSearch::Result found = core::TreeLineSearch::search(snapshot.treeText, query, limit);

    json matches = json::array();
    for (const auto& match : found.matches) {
        matches.push_back({{"elementIndex", match.elementIndex}, {"line", match.line}, {"ancestors", match.ancestors}});
    }
    return {
        {"app", AppDiscovery::summary(snapshot.app)},
        {"window", {{"id", snapshot.windowId}, {"title", snapshot.windowTitle}}},
        {"snapshotId", snapshot.id},
        {"matchCount", found.totalMatches},
        {"matches", std::move(matches)},
        {"excerpt", found.excerpt},
    };
}

} // namespace quillonix
