#include "mcp/HttpSessionGate.h"

namespace quillonix::mcp {

void HttpSessionGate::expire(Clock::time_point now) {
    if (id_ && requestsInFlight_ == 0 && now - lastUsed_ >= idleTimeout_) id_.reset();
}

bool HttpSessionGate::open(const std::string& id, Clock::time_point now) {
    expire(now);
    if (id_) return false;
    id_ = id;
    lastUsed_ = now;
    requestsInFlight_ = 1;
    return true;
}

HttpSessionGate::Lookup HttpSessionGate::use(const std::string& id, Clock::time_point now) {
    expire(now);
    if (!id_ || *id_ != id) return Lookup::unknown;
    lastUsed_ = now;
    ++requestsInFlight_;
    return Lookup::current;
}

void HttpSessionGate::requestEnded(const std::string& id, Clock::time_point now) {
    if (!id_ || *id_ != id) return;
    lastUsed_ = now;
    if (requestsInFlight_ > 0) --requestsInFlight_;
}

bool HttpSessionGate::close(const std::string& id, Clock::time_point now) {
    expire(now);
    if (!id_ || *id_ != id) return false;
    id_.reset();
    requestsInFlight_ = 0;
    return true;
}

} // namespace quillonix::mcp
