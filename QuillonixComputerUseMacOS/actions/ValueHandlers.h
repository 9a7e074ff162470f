/*
 * Entry points for setting an element's value and for pasting text, each returning a record of the
 * action.
 */
#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "protocol/JSONValue.h"

namespace quillonix {

struct ValueHandlers {
    static ActionRecord setValue(ActionContext& context, const JSONObject& params);
    static ActionRecord pasteText(ActionContext& context, const JSONObject& params);
};

} // namespace quillonix
