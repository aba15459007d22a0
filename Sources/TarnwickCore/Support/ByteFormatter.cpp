#include "TarnwickCore/Support/ByteFormatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace tarnwick::ByteFormatter {

namespace {

constexpr int kMaxDecimals = 20;

// Digits of an unsigned count; std::to_chars never consults a locale.
std::string digits(std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The magnitude as an unsigned number, so that the most negative count
// (whose magnitude does not fit a signed 64-bit integer) stays exact.
std::uint64_t magnitudeOf(std::int64_t bytes) {
    return bytes < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(bytes)
                     : static_cast<std::uint64_t>(bytes);
}

struct Scaled {
    double value;
    std::size_t unitIndex;
};

// The unit is chosen on the unrounded value: 999,999 bytes stay in KB even
// though the printed number then rounds up to 1000.
Scaled selectUnit(std::uint64_t magnitude) {
    Scaled scaled{static_cast<double>(magnitude) / 1000.0, 1};
    while (scaled.value >= 1000.0 && scaled.unitIndex < units.size() - 1) {
        scaled.value /= 1000.0;
        ++scaled.unitIndex;
    }
    return scaled;
}

void dropTrailingPointZero(std::string& number) {
    if (number.size() >= 2 && number.ends_with(".0")) number.resize(number.size() - 2);
}

std::string smallCount(std::string_view sign, std::uint64_t magnitude) {
    return std::string(sign) + digits(magnitude) + (magnitude == 1 ? " byte" : " bytes");
}

std::string joined(std::string_view sign, const std::string& number, std::size_t unitIndex) {
    std::string text(sign);
    text += number;
    text += ' ';
    text += units[unitIndex];
    return text;
}

}  // namespace

std::string fixedPoint(double value, int decimals) {
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    // The longest finite double prints 309 integer digits; add sign, point
    // and decimals.
    char buffer[320 + kMaxDecimals];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

std::string string(std::int64_t bytes, std::string_view zeroString) {
    if (bytes == 0) return std::string(zeroString);
    const std::string_view sign = bytes < 0 ? "-" : "";
    const std::uint64_t magnitude = magnitudeOf(bytes);
    if (magnitude < 1000) return smallCount(sign, magnitude);

    const Scaled scaled = selectUnit(magnitude);
    // KB and MB are shown whole; from GB on one decimal carries real
    // information while the number is small.
    const int decimals = (scaled.unitIndex >= 3 && scaled.value < 100.0) ? 1 : 0;
    std::string number = fixedPoint(scaled.value, decimals);
    if (decimals == 1) dropTrailingPointZero(number);
    return joined(sign, number, scaled.unitIndex);
}

std::string string(std::int64_t bytes, int decimals) {
    if (bytes == 0) return "0 bytes";
    const std::string_view sign = bytes < 0 ? "-" : "";
    const std::uint64_t magnitude = magnitudeOf(bytes);
    if (magnitude < 1000) return smallCount(sign, magnitude);

    const Scaled scaled = selectUnit(magnitude);
    return joined(sign, fixedPoint(scaled.value, decimals), scaled.unitIndex);
}

std::string adaptive(std::int64_t bytes) {
    if (bytes == 0) return "0 bytes";
    const std::string_view sign = bytes < 0 ? "-" : "";
    const std::uint64_t magnitude = magnitudeOf(bytes);
    if (magnitude < 1000) return smallCount(sign, magnitude);

    Scaled scaled = selectUnit(magnitude);
    const auto decimalsOf = [](std::size_t unitIndex) { return unitIndex <= 1 ? 0 : unitIndex == 2 ? 1 : 2; };
    std::string number = fixedPoint(scaled.value, decimalsOf(scaled.unitIndex));
    // 999,999 bytes print as "1000 KB" in KB; the next unit says it better.
    // (The value is below 1000 before rounding, so four integer digits mean 1000.)
    if (std::min(number.find('.'), number.size()) >= 4 && scaled.unitIndex < units.size() - 1) {
        scaled.value /= 1000.0;
        ++scaled.unitIndex;
        number = fixedPoint(scaled.value, decimalsOf(scaled.unitIndex));
    }
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return joined(sign, number, scaled.unitIndex);
}

std::string compact(std::int64_t bytes) {
    if (bytes == 0) return "0";
    const std::string_view sign = bytes < 0 ? "-" : "";
    const std::uint64_t magnitude = magnitudeOf(bytes);
    if (magnitude < 1000) return std::string(sign) + digits(magnitude) + " B";

    const Scaled scaled = selectUnit(magnitude);
    std::string number = fixedPoint(scaled.value, scaled.value < 10.0 ? 1 : 0);
    dropTrailingPointZero(number);
    return joined(sign, number, scaled.unitIndex);
}

std::string percent(double fraction, int decimals) {
    double percentage;
    if (std::isnan(fraction) || fraction >= 1.0) {
        percentage = 100.0;
    } else if (fraction < 0.0) {
        percentage = 0.0;
    } else {
        percentage = fraction * 100.0;
        // A tiny but real share must not read as nothing at all.
        if (percentage > 0.0 && percentage < 0.1) return "<0.1%";
    }
    return fixedPoint(percentage, decimals) + "%";
}

}  // namespace tarnwick::ByteFormatter
