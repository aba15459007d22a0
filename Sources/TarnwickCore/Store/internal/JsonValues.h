// JsonValues (engine only): strict readings of JSON numbers shared by the stored
// formats (history, cleanup rules, settings), and a parse of a stored document
// that refuses nesting deeper than any stored format has.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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

// The deepest nesting of arrays and objects that a stored document may have:
// far more than any of our formats needs, far less than what would exhaust the
// stack of the recursive copy, comparison and printing of a parsed value.
inline constexpr std::size_t kMaximumStoredJsonDepth = 32;

namespace detail {

// Accepts a syntactically valid document nested at most `maximumDepth` deep,
// without building any value, and stops at the first level too deep.
class JsonNestingCheck final : public nlohmann::json::json_sax_t {
  public:
    explicit JsonNestingCheck(std::size_t maximumDepth) : maximumDepth_(maximumDepth) {}
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth_ <= maximumDepth_; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return ++depth_ <= maximumDepth_; }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t maximumDepth_;
    std::size_t depth_ = 0;
};

}  // namespace detail

// `bytes` parsed as one JSON document, or absent when it is not valid JSON or
// nests arrays and objects more than `maximumDepth` deep. The depth is checked
// in a first pass that builds nothing, so a hostile document (millions of
// "[") never becomes a value. Never throws; any thread.
inline std::optional<nlohmann::json> parseStoredJson(
    std::string_view bytes, std::size_t maximumDepth = kMaximumStoredJsonDepth) {
    detail::JsonNestingCheck check(maximumDepth);
    if (!nlohmann::json::sax_parse(bytes, &check)) return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace tarnwick
