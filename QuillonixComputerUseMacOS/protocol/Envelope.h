#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quillonix {

nlohmann::json successEnvelope(std::int64_t id, nlohmann::json result);
nlohmann::json failureEnvelope(std::int64_t id, const std::string& code, const std::string& message);

} // namespace quillonix
