// The checked tables: the compiler's count of an enumeration's cases follows
// the enumeration, a table check sees a missing, extra or misplaced row, and
// a lookup by a value of no case stops a debug build.
#include "TarnwickCore/Support/EnumCases.h"

#include <gtest/gtest.h>

#include <array>

namespace tarnwick {
namespace {

enum class One { only };
enum class Three { a, b, c };
enum class Wide : unsigned char { first, second };

struct Row {
    Three key;
    int payload;
};

// A case added to an enumeration counts at once: these are the counts the
// tables are sized by.
static_assert(caseCount<One> == 1);
static_assert(caseCount<Three> == 3);
static_assert(caseCount<Wide> == 2);
static_assert(allCases<Three>() == std::array{Three::a, Three::b, Three::c});
static_assert(allCases<One>() == std::array{One::only});

// What the `static_assert`s beside the tables decide.
constexpr std::array<Row, caseCount<Three>> kComplete{{{Three::a, 1}, {Three::b, 2}, {Three::c, 3}}};
// A row forgotten at the end: the array's last row is value-initialised.
constexpr std::array<Row, caseCount<Three>> kLastMissing{{{Three::a, 1}, {Three::b, 2}}};
// A table sized by hand, one short or one long.
constexpr std::array<Row, 2> kShort{{{Three::a, 1}, {Three::b, 2}}};
constexpr std::array<Row, 4> kLong{{{Three::a, 1}, {Three::b, 2}, {Three::c, 3}, {Three::c, 4}}};
// Two rows swapped: a lookup by number would read the wrong one.
constexpr std::array<Row, caseCount<Three>> kSwapped{{{Three::a, 1}, {Three::c, 3}, {Three::b, 2}}};

static_assert(hasOneRowPerCase(kComplete, &Row::key));
static_assert(!hasOneRowPerCase(kLastMissing, &Row::key));
static_assert(!hasOneRowPerCase(kShort, &Row::key));
static_assert(!hasOneRowPerCase(kLong, &Row::key));
static_assert(!hasOneRowPerCase(kSwapped, &Row::key));

TEST(EnumCases, EveryCaseLooksUpItsOwnRow) {
    for (const Three value : {Three::a, Three::b, Three::c}) {
        EXPECT_EQ(kComplete[caseIndex(value)].key, value);
    }
}

#ifndef NDEBUG
TEST(EnumCasesDeathTest, ALookupByAValueOfNoCaseStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)caseIndex(static_cast<Three>(3)), "no case");
}
#endif

}  // namespace
}  // namespace tarnwick
