/*
 * Keeps the set of live authenticated connections and two one-way flags that decide whether a new
 * connection may join and whether a departure ends the session.
 */
#include "QuillonixComputerUseMacOSCore/AgentSessionOwnership.h"

namespace quillonix::core {

AgentSessionRegistration AgentSessionOwnership::registerConnection(AgentSessionConnectionID id, bool authenticated) {
    if (!authenticated || sessionClosed) return AgentSessionRegistration::rejected;
    if (!authenticatedConnections.insert(id).second) return AgentSessionRegistration::rejected;
    if (wasClaimed) return AgentSessionRegistration::retained;
    wasClaimed = true;
    return AgentSessionRegistration::claimed;
}

bool AgentSessionOwnership::disconnect(AgentSessionConnectionID id) {
    // An id that is not in the set erases nothing, so it cannot close the session.
    if (authenticatedConnections.erase(id) == 0) return false;
    if (!wasClaimed) return false;
    if (!authenticatedConnections.empty()) return false;
    sessionClosed = true;
    return true;
}

} // namespace quillonix::core
