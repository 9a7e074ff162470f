#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "actions/HeldInput.h"
#include "protocol/JSONValue.h"

namespace quillonix {

// "moveMouse", "mouseDown", "mouseUp", "keyDown" and "keyUp" (additions to
// the method table): the pointer to an element's centre or a window point
// (hover), and keys and buttons held across requests. What is held is named
// in the action record ("held") and released as HeldInput says.
struct HoldAndHoverHandlers {
    static ActionRecord moveMouse(ActionContext& context, HeldInput& held, const JSONObject& params);
    static ActionRecord mouseDown(ActionContext& context, HeldInput& held, const JSONObject& params);
    static ActionRecord mouseUp(ActionContext& context, HeldInput& held, const JSONObject& params);
    // "key": one key name of "pressKey" or one modifier name.
    static ActionRecord keyDown(ActionContext& context, HeldInput& held, const JSONObject& params);
    static ActionRecord keyUp(ActionContext& context, HeldInput& held, const JSONObject& params);
};

} // namespace quillonix
