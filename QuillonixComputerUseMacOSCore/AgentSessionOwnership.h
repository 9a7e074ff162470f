#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>

namespace quillonix::core {

struct AgentSessionConnectionID {
    std::uint64_t rawValue = 0;
    bool operator==(const AgentSessionConnectionID&) const = default;
};

enum class AgentSessionRegistration { rejected, claimed, retained };

} // namespace quillonix::core

template <>
struct std::hash<quillonix::core::AgentSessionConnectionID> {
    std::size_t operator()(const quillonix::core::AgentSessionConnectionID& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.rawValue);
    }
};

namespace quillonix::core {

// The one session an agent serves: claimed by the first authenticated
// connection, kept while any authenticated connection remains, and closed for
// good when the last one goes. Callers guard it with their own lock.
struct AgentSessionOwnership {
    std::unordered_set<AgentSessionConnectionID> authenticatedConnections;
    bool wasClaimed = false;
    bool sessionClosed = false;

    AgentSessionRegistration registerConnection(AgentSessionConnectionID id, bool authenticated);
    // True exactly when this call closed the session.
    bool disconnect(AgentSessionConnectionID id);

    bool operator==(const AgentSessionOwnership&) const = default;
};

} // namespace quillonix::core
