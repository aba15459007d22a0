// EnumCases: the number of cases of an enumeration, counted by the compiler,
// and the checks of the tables keyed by one: that a table has exactly one row
// per case, in declaration order, and that a lookup by a case's number stays
// inside it. A table that grows with the product (tabs, visualizations,
// size modes, search kinds, Space Savers kinds, ...) is sized by `caseCount`,
// and a `static_assert` of `hasOneRowPerCase` beside it stops the build when
// a case is added without its row; the list of every case (`allCases`)
// follows the enumeration by itself.
#pragma once

#include <cassert>
#include <array>
#include <cstddef>
#include <string_view>

namespace tarnwick {

namespace enumcases_detail {

// Whether `Value` is a named case of its enumeration. GCC and Clang spell a
// named case in the function's signature by its name ("Value =
// tarnwick::VizMode::folders") and any other value as a cast ("Value =
// (tarnwick::VizMode)6").
template <auto Value>
constexpr bool isNamedCase() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "Value = ";
    constexpr std::size_t at = signature.find(marker);
    static_assert(at != std::string_view::npos, "the compiler spells template arguments in an unknown way");
    return signature[at + marker.size()] != '(';
}

// The named cases of `Enum` counted from 0 upwards, up to the first number
// that names none.
template <typename Enum, std::size_t From = 0>
constexpr std::size_t countCases() {
    if constexpr (From < 256 && isNamedCase<static_cast<Enum>(From)>()) {
        return countCases<Enum, From + 1>();
    } else {
        return From;
    }
}

}  // namespace enumcases_detail

// How many cases `Enum` has; its cases must be numbered 0, 1, 2 ... without
// gaps (the default numbering). A case added to the enumeration counts at
// once.
template <typename Enum>
inline constexpr std::size_t caseCount = enumcases_detail::countCases<Enum>();

// Every case of `Enum` in declaration order, for the `kAll...` lists that
// a raw-value lookup walks: a case added to the enumeration is listed at once.
template <typename Enum>
constexpr std::array<Enum, caseCount<Enum>> allCases() {
    std::array<Enum, caseCount<Enum>> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<Enum>(i);
    return cases;
}

// The row number of `value` in a table keyed by `Enum`. A value outside the
// cases (a cast from a stray integer) stops a debug build here instead of
// reading past the table.
template <typename Enum>
constexpr std::size_t caseIndex(Enum value) {
    const auto index = static_cast<std::size_t>(value);
    assert(index < caseCount<Enum> && "a value of no case of its enumeration");
    return index;
}

// Whether `rows` has exactly one row per case of the enumeration that `key`
// reads from a row, row i for case i. For a `static_assert` beside a
// constant table: a missing row, a row left over or two rows swapped fail
// the build.
template <typename Rows, typename Row, typename Enum>
constexpr bool hasOneRowPerCase(const Rows& rows, Enum Row::*key) {
    if (rows.size() != caseCount<Enum>) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].*key != static_cast<Enum>(i)) return false;
    }
    return true;
}

}  // namespace tarnwick
