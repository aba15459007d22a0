// JsonValues (engine only): strict readings of JSON numbers shared by the stored formats
// (history, cleanup rules, settings).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace tarnwick {

// The value of a JSON number that is a whole number in the signed 64-bit
// range (3 and 3.0 both read as 3); absent for a fraction, a number out of
// range and every value that is not a number (booleans included).
inline std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_float()) {
        const double raw = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(raw) || raw != std::trunc(raw) || raw < -9223372036854775808.0 ||
            raw >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    return std::nullopt;
}

}  // namespace tarnwick
