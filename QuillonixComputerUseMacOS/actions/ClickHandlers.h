/*
 * Stateless handlers for clicks and named element actions; each finds its own snapshot and returns
 * a record for actionResult.
 */
#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "protocol/JSONValue.h"

namespace quillonix {

struct ClickHandlers {
    static ActionRecord click(ActionContext& context, const JSONObject& params);
    static ActionRecord performSecondaryAction(ActionContext& context, const JSONObject& params);
};

} // namespace quillonix
