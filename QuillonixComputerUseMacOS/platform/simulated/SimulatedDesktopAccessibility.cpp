// The simulated desktop's accessibility interface: counting, trust, and the
// application behaviour of DesktopBehaviour.

#include "platform/simulated/DesktopBehaviour.h"
#include "platform/simulated/SimulatedDesktop.h"

namespace quillonix::platform::simulated {
namespace {

// Answers accessibility calls from the shared in-memory model while holding the desktop's one
// lock. Most calls follow the same path: a temporary DesktopBehaviour turns the caller's handle
// into a HandleKey, the call is counted, a bad handle and then a missing permission are refused,
// and the behaviour object does the real work. Creating handles, asking for trust and hit-testing
// leave the per-element counters alone, and getPid skips the permission check.
const HandleKey systemWideKey{HandleKey::Kind::systemWide, 0, 0};
// Calls made with a handle that resolves to no key are counted under this key, so they still show
// up in the totals. It must stay distinct from real element indices, or the two would share
// counters.
const HandleKey unknownKey{HandleKey::Kind::element, 0, 0xFFFFFFFFu};

} // namespace

bool SimulatedDesktop::isProcessTrusted() {
    std::lock_guard lock(mutex_);
    // Trust checks have their own counter, separate from callCounts, and it already includes the
    // current check when granted() is evaluated.
    ++model_->accessibility.probes;
    return model_->accessibility.granted();
}

// The pid is not checked here, so a handle can be made for any number; problems surface only when
// the handle is used.
AXElement SimulatedDesktop::createApplication(int pid) {
    std::lock_guard lock(mutex_);
    return DesktopBehaviour(this, *model_).handle(HandleKey{HandleKey::Kind::application, pid, 0});
}

AXElement SimulatedDesktop::createSystemWide() {
    std::lock_guard lock(mutex_);
    return DesktopBehaviour(this, *model_).handle(systemWideKey);
}

AXResult<AttributeValue> SimulatedDesktop::copyAttributeValue(const AXElement& element, const std::string& attribute) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    // Counting comes before every check, so refused calls are counted too. The counter is specific
    // to the element, the kind of call and the attribute: reading AXValue twice and AXRole once
    // gives counts of 2 and 1.
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::copyAttributeValue, attribute}];
    // The handle is checked before the permission, so a bad handle reports illegalArgument even
    // when access is not granted.
    if (!key) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    if (!model_->accessibility.granted()) {
        return {axstatus::apiDisabled, std::nullopt};
    }
    auto result = behaviour.read(*key, attribute);
    // A read that succeeds without a value is turned into noValue, so callers that see success can
    // rely on a value being there.
    if (result.status != axstatus::success || !result.value) {
        return {result.status == axstatus::success ? axstatus::noValue : result.status, std::nullopt};
    }
    return {axstatus::success, behaviour.toAttributeValue(*result.value)};
}

AXResult<std::vector<std::string>> SimulatedDesktop::copyAttributeNames(const AXElement& element) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    // This call names no attribute, so all such calls on one element share a single counter.
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::copyAttributeNames, std::string()}];
    if (!key) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    if (!model_->accessibility.granted()) {
        return {axstatus::apiDisabled, std::nullopt};
    }
    return behaviour.attributeNames(*key);
}

AXResult<std::vector<std::string>> SimulatedDesktop::copyActionNames(const AXElement& element) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::copyActionNames, std::string()}];
    if (!key) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    if (!model_->accessibility.granted()) {
        return {axstatus::apiDisabled, std::nullopt};
    }
    return behaviour.actionNames(*key);
}

AXResult<bool> SimulatedDesktop::isAttributeSettable(const AXElement& element, const std::string& attribute) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::isAttributeSettable, attribute}];
    if (!key) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    if (!model_->accessibility.granted()) {
        return {axstatus::apiDisabled, std::nullopt};
    }
    return behaviour.settable(*key, attribute);
}

AXStatus SimulatedDesktop::setAttributeValue(const AXElement& element, const std::string& attribute,
                                             const AttributeValue& value) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::setAttributeValue, attribute}];
    if (!key) {
        return axstatus::illegalArgument;
    }
    if (!model_->accessibility.granted()) {
        return axstatus::apiDisabled;
    }
    // The value is converted to the model's own form before anything is written. If that fails,
    // the model keeps its old value, though the call has already been counted.
    const auto stored = behaviour.fromAttributeValue(value);
    if (!stored) {
        return axstatus::illegalArgument;
    }
    return behaviour.write(*key, attribute, *stored);
}

AXStatus SimulatedDesktop::performAction(const AXElement& element, const std::string& action) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    // The action name takes the attribute's place in the counter key, so each action on an element
    // is counted separately.
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::performAction, action}];
    if (!key) {
        return axstatus::illegalArgument;
    }
    if (!model_->accessibility.granted()) {
        return axstatus::apiDisabled;
    }
    return behaviour.perform(*key, action);
}

AXResult<AXElement> SimulatedDesktop::copyElementAtPosition(const AXElement& systemWide, float x, float y) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(systemWide);
    // Only the system-wide handle may hit-test; an application or element handle is refused.
    // AXCall has no entry for this call, so it is not counted.
    if (!key || key->kind != HandleKey::Kind::systemWide) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    if (!model_->accessibility.granted()) {
        return {axstatus::apiDisabled, std::nullopt};
    }
    // A configured failure status wins over the hit test, whatever lies under the point.
    if (model_->systemWide.elementAtPositionStatus != axstatus::success) {
        return {model_->systemWide.elementAtPositionStatus, std::nullopt};
    }
    const auto found = behaviour.elementAt(Point{x, y});
    if (!found) {
        return {axstatus::noValue, std::nullopt};
    }
    return {axstatus::success, behaviour.handle(*found)};
}

AXResult<int> SimulatedDesktop::getPid(const AXElement& element) {
    std::lock_guard lock(mutex_);
    DesktopBehaviour behaviour(this, *model_);
    const auto key = behaviour.keyOf(element);
    ++model_->callCounts[{key.value_or(unknownKey), AXCall::getPid, std::string()}];
    if (!key) {
        return {axstatus::illegalArgument, std::nullopt};
    }
    // No permission check precedes this, so a pid can be read even while other calls return
    // apiDisabled. An application's pid comes straight from its key, without asking whether that
    // process is running.
    switch (key->kind) {
    case HandleKey::Kind::systemWide:
        return {axstatus::illegalArgument, std::nullopt};
    case HandleKey::Kind::application:
        return {axstatus::success, key->pid};
    case HandleKey::Kind::element:
        // Liveness is tested before the element's record is read, so a handle that outlives its
        // element gives invalidElement rather than a stale pid.
        if (!model_->elementAlive(key->index)) {
            return {axstatus::invalidElement, std::nullopt};
        }
        return {axstatus::success, model_->elements[key->index].pid};
    }
    // Reached only if kind holds a value outside the three enumerators.
    return {axstatus::failure, std::nullopt};
}

} // namespace quillonix::platform::simulated
