/*
 * Stateless handlers for typing, key presses and shortcuts; each finds its keyboard snapshot and
 * returns a record of the route it used.
 */
#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "protocol/JSONValue.h"

namespace quillonix {

struct KeyboardHandlers {
    static ActionRecord typeText(ActionContext& context, const JSONObject& params);
    static ActionRecord pressKey(ActionContext& context, const JSONObject& params);
    static ActionRecord hotkey(ActionContext& context, const JSONObject& params);
};

} // namespace quillonix
