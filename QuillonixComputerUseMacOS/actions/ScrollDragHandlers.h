/*
 * Declares the scroll and drag request handlers, which take JSON parameters and return a record of
 * the action.
 */
#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "protocol/JSONValue.h"

namespace quillonix {

struct ScrollDragHandlers {
    static ActionRecord scroll(ActionContext& context, const JSONObject& params);
    static ActionRecord drag(ActionContext& context, const JSONObject& params);
};

} // namespace quillonix
