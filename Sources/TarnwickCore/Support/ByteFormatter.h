// ByteFormatter: the byte-count and percentage texts shown by every listing,
// summary and screen.
//
// Units are decimal (1 KB = 1,000 bytes, 1 MB = 1,000,000 bytes, ...). The
// texts are the same whatever the process locale: numbers always use "." as
// the decimal point and no digit grouping, even after setlocale() or
// std::locale::global() installed a locale with a decimal comma.
//
// Every function is pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::ByteFormatter {

// The unit names, indexed by the power of 1,000 ("bytes" for 1000^0 up to
// "EB" for 1000^6).
inline constexpr std::array<std::string_view, 7> units = {"bytes", "KB", "MB", "GB",
                                                          "TB",    "PB", "EB"};

// The full byte text: `zeroString` unchanged for 0; "1 byte", "-1 byte",
// "999 bytes" below 1,000; otherwise the value in the largest unit that keeps
// it from 1 (the unit is chosen before rounding, so 999,999 reads "1000 KB"),
// with no decimals in KB and MB and, from GB on, one decimal below 100 and
// none from 100 on, a trailing ".0" dropped: "1 MB", "12.3 GB", "12 GB",
// "123 GB". Negative counts carry a leading "-"; the most negative count
// reads "-9.2 EB".
std::string string(std::int64_t bytes, std::string_view zeroString = "0 bytes");

// The byte text with exactly `decimals` decimals in every unit and no ".0"
// dropped ("1.50 KB" for 1,500 bytes and 2 decimals). 0 reads "0 bytes" and
// counts below 1,000 read as in `string(bytes, zeroString)`. A negative
// `decimals` counts as 0; more than 20 count as 20.
std::string string(std::int64_t bytes, int decimals);

// The adaptive byte text of the live figures (the system monitor): "0 bytes"
// for 0, "1 byte" and "999 bytes" below 1,000; otherwise no decimals in KB,
// one in MB and two from GB on, trailing zeros dropped: "2 KB" (1,500),
// "1.2 MB", "1 MB", "1.23 GB", "1.5 GB". A value that rounds to 1000 of its
// unit reads as 1 of the next ("1 MB" for 999,999). Negative counts carry a
// leading "-".
std::string adaptive(std::int64_t bytes);

// The short byte text for tight labels: "0" for 0, "512 B" or "-3 B" below
// 1,000, otherwise one decimal while the value is below 10 and none from 10
// on, a trailing ".0" dropped: "1.5 KB", "2 MB", "10 KB" (for 9,960 bytes).
std::string compact(std::int64_t bytes);

// The percent text of a fraction (1.0 is 100 %) with `decimals` decimals:
// "12.3%" for 0.1234. Fractions of 1 or more and NaN read as 100 %, negative
// fractions as 0 %; a percentage above 0 and below 0.1 reads "<0.1%"
// whatever the decimals. A negative `decimals` counts as 0; more than 20
// count as 20.
std::string percent(double fraction, int decimals = 1);

// `value` in fixed-point notation with `decimals` decimals, exactly as the C
// library's "%.*f" prints it in the "C" locale (rounded to nearest, ties to
// even: 2.5 with no decimals reads "2"), whatever the process locale.
// Infinities read "inf"/"-inf" and NaN "nan" or "-nan". A negative `decimals` counts as 0;
// more than 20 count as 20.
std::string fixedPoint(double value, int decimals);

}  // namespace tarnwick::ByteFormatter
