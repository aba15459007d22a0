/*
 * Checks the text made from byte counts, fractions and plain doubles against literal strings. Five
 * tables of inputs and expected texts are walked by one shared helper, which runs once under the
 * locale the process starts with and once under a decimal-comma locale, so a row passes only if
 * its text is the same in both. Separate tests cover zero, the unit list and fixed-point rounding,
 * the last also compared with snprintf.
 */
#include "TarnwickCore/Support/ByteFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "Support/DecimalCommaLocale.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The magnitude of this value is one more than kMax, so plain negation overflows; the tables use
// it to check that the sign is handled without that.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct FullCase {
    std::int64_t bytes;
    const char* expected;
};

// Units up to MB show whole numbers, and GB upwards one decimal while the value is small: 12.3 GB,
// but 123 GB for 123.456. Zero has no row because its text is an argument of this form.
const FullCase kFullCases[] = {
    {1, "1 byte"},
    {-1, "-1 byte"},
    {2, "2 bytes"},
    {999, "999 bytes"},
    {-999, "-999 bytes"},
    {1'000, "1 KB"},
    {1'500, "2 KB"},  // 1.5 rounds to even
    {2'500, "2 KB"},  // and so does 2.5
    {1'234'567, "1 MB"},
    {12'345'678'901, "12.3 GB"},
    {12'000'000'000, "12 GB"},  // ".0" dropped
    {99'960'000'000, "100 GB"},
    {123'456'789'012, "123 GB"},
    {-2'500'000'000, "-2.5 GB"},
    {999'999, "1000 KB"},  // the unit is chosen before rounding
    {999'999'999, "1000 MB"},
    {999'990'000'000, "1000 GB"},
    {1'500'000'000'000, "1.5 TB"},
    {1'000'000'000'000'000, "1 PB"},
    {1'000'000'000'000'000'000, "1 EB"},
    {kMax, "9.2 EB"},
    {kMin, "-9.2 EB"},
};

struct DecimalsCase {
    std::int64_t bytes;
    int decimals;
    const char* expected;
};

// The count applies from KB upwards and is kept exactly, zeros included; plain bytes ignore it, so
// 999 with 1 decimal stays "999 bytes".
const DecimalsCase kDecimalsCases[] = {
    {0, 2, "0 bytes"},
    {1, 2, "1 byte"},
    {-5, 2, "-5 bytes"},
    {999, 1, "999 bytes"},
    {1'500, 2, "1.50 KB"},
    {-1'500, 1, "-1.5 KB"},
    {12'000'000'000, 1, "12.0 GB"},  // no ".0" dropped here
    {12'000'000'000, 0, "12 GB"},
    {1'234'567, 3, "1.235 MB"},
    {999'999, 1, "1000.0 KB"},
    {kMin, 2, "-9.22 EB"},
    {1'500, -1, "2 KB"},  // negative decimals count as none
};

// The live figures' style: 0 decimals up to KB, 1 in MB, 2 from GB, trailing
// zeros dropped.
const FullCase kAdaptiveCases[] = {
    {0, "0 bytes"},
    {1, "1 byte"},
    {999, "999 bytes"},
    {1'000, "1 KB"},
    {1'500, "2 KB"},
    {999'499, "999 KB"},
    {999'999, "1 MB"},  // rounds into the next unit
    {1'000'000, "1 MB"},
    {1'234'567, "1.2 MB"},
    {1'250'000, "1.2 MB"},  // ties to even, like printf
    {999'960'000, "1 GB"},
    {1'000'000'000, "1 GB"},
    {1'500'000'000, "1.5 GB"},
    {1'234'567'890, "1.23 GB"},
    {17'179'869'184, "17.18 GB"},
    {2'000'000'000'000, "2 TB"},
    {-1'234'567, "-1.2 MB"},
    {kMax, "9.22 EB"},
    {kMin, "-9.22 EB"},
};

struct CompactCase {
    std::int64_t bytes;
    const char* expected;
};

const CompactCase kCompactCases[] = {
    {0, "0"},
    {1, "1 B"},
    {512, "512 B"},
    {-3, "-3 B"},
    {-999, "-999 B"},
    {1'500, "1.5 KB"},
    {-1'500, "-1.5 KB"},
    {2'000'000, "2 MB"},
    {9'960, "10 KB"},
    {15'000, "15 KB"},
    {2'345'000'000, "2.3 GB"},
    {999'999, "1000 KB"},
    {kMax, "9.2 EB"},
    {kMin, "-9.2 EB"},
};

struct PercentCase {
    double fraction;
    int decimals;
    const char* expected;
};

// Fractions are held to 0 through 1, with NaN read as full. A positive share below 0.1 % prints as
// "<0.1%" whatever the decimals, so 0.0005 with 3 decimals does not become "0.050%", while an
// exact zero stays "0.0%".
const PercentCase kPercentCases[] = {
    {0.1234, 1, "12.3%"}, {0.0, 1, "0.0%"},     {0.125, 1, "12.5%"},  {0.5, 0, "50%"},
    {1.5, 0, "100%"},     {1.0, 1, "100.0%"},   {kNaN, 1, "100.0%"},  {kInf, 1, "100.0%"},
    {-0.2, 1, "0.0%"},    {-kInf, 0, "0%"},     {0.0005, 1, "<0.1%"}, {0.0005, 0, "<0.1%"},
    {0.0005, 3, "<0.1%"}, {1e-300, 1, "<0.1%"}, {0.00125, 1, "0.1%"},  // 0.125 % is not below 0.1 %
};

// EXPECT lets the loops run on after a mismatch, and the streamed inputs tell which row failed,
// since all rows of a table share one source line.
void expectTextsMatchTheTables() {
    for (const auto& c : kFullCases) {
        // The type of the second argument picks the form: text here is what zero reads as, while
        // an int in the next loop is a count of decimals.
        EXPECT_EQ(ByteFormatter::string(c.bytes, "0 bytes"), c.expected) << "bytes " << c.bytes;
    }
    for (const auto& c : kDecimalsCases) {
        EXPECT_EQ(ByteFormatter::string(c.bytes, c.decimals), c.expected)
            << "bytes " << c.bytes << ", decimals " << c.decimals;
    }
    for (const auto& c : kCompactCases) {
        EXPECT_EQ(ByteFormatter::compact(c.bytes), c.expected) << "bytes " << c.bytes;
    }
    // Here rounding can move a value up a unit: 999,999 is 999.999 KB, which rounds to 1000 at 0
    // decimals and so becomes "1 MB", where the other tables expect "1000 KB".
    for (const auto& c : kAdaptiveCases) {
        EXPECT_EQ(ByteFormatter::adaptive(c.bytes), c.expected) << c.bytes;
    }
    for (const auto& c : kPercentCases) {
        EXPECT_EQ(ByteFormatter::percent(c.fraction, c.decimals), c.expected)
            << "fraction " << c.fraction << ", decimals " << c.decimals;
    }
}

TEST(ByteFormatterTest, TextsMatchTheTables) {
    expectTextsMatchTheTables();
}

TEST(ByteFormatterTest, ZeroReadsAsEachFormSays) {
    EXPECT_EQ(ByteFormatter::string(0, "0 bytes"), "0 bytes");
    EXPECT_EQ(ByteFormatter::string(0, "Zero KB"), "Zero KB");
    // An empty zero text is honoured as given, not replaced by a default.
    EXPECT_EQ(ByteFormatter::string(0, ""), "");
    EXPECT_EQ(ByteFormatter::string(std::int64_t{0}), "0 bytes");
    EXPECT_EQ(ByteFormatter::string(0, 0), "0 bytes");
    EXPECT_EQ(ByteFormatter::compact(0), "0");
}

TEST(ByteFormatterTest, UnitTableHasSevenPowersOfOneThousand) {
    // ASSERT ends the test on a wrong size, before the index below could reach past the end. The
    // position is the power of one thousand, so index 3 is GB.
    ASSERT_EQ(ByteFormatter::units.size(), 7u);
    EXPECT_EQ(ByteFormatter::units.front(), "bytes");
    EXPECT_EQ(ByteFormatter::units[3], "GB");
    EXPECT_EQ(ByteFormatter::units.back(), "EB");
}

TEST(ByteFormatterTest, FixedPointRoundsLikeTheCLibraryInTheCLocale) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {999.99, 0, "1000"},
        {-0.4, 0, "-0"},
        {1234567.0, 1, "1234567.0"},
        {0.1, 30, "0.10000000000000000555"},  // decimals capped at 20
        {0.5, -3, "0"},                       // negative decimals count as none
    };
    for (const auto& c : cases) {
        char reference[512];
        // The same limits are applied to the reference, because printf treats a negative precision
        // as if none were given and would print 0.5 as "0.500000" instead of "0".
        const int decimals = c.decimals < 0 ? 0 : c.decimals > 20 ? 20 : c.decimals;
        std::snprintf(reference, sizeof reference, "%.*f", decimals, c.value);
        EXPECT_EQ(ByteFormatter::fixedPoint(c.value, c.decimals), c.expected) << c.value;
        EXPECT_EQ(ByteFormatter::fixedPoint(c.value, c.decimals), reference) << c.value;
    }
    // The widest finite value prints in full.
    const double widest = -std::numeric_limits<double>::max();
    // The widest double has 309 digits before the point; with the sign, the point, 20 decimals and
    // the terminator that is 332 characters, so 512 leaves room.
    char reference[512];
    std::snprintf(reference, sizeof reference, "%.20f", widest);
    EXPECT_EQ(ByteFormatter::fixedPoint(widest, 20), reference);
}

TEST(ByteFormatterTest, TextsIgnoreAProcessLocaleWithADecimalComma) {
    // This must come before the stream below, which takes its copy of the global locale when it is
    // constructed.
    testing::DecimalCommaLocale locale;
    // The locale really is in force: naive formatting would now go wrong.
    std::ostringstream stream;
    stream << 1234.5;
    // Without this stop the tables could pass under an ordinary locale and prove nothing.
    ASSERT_EQ(stream.str(), "1.234,5");
    // The C++ and C locales are separate settings and snprintf follows the C one, so this check
    // runs only when that one has the comma too.
    if (locale.cHasDecimalComma()) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
        ASSERT_STREQ(buffer, "1,5");
    }

    expectTextsMatchTheTables();
    // The same value that the stream wrote as "1.234,5" must come out with a point and no
    // grouping.
    EXPECT_EQ(ByteFormatter::fixedPoint(1234.5, 1), "1234.5");
}

}  // namespace
}  // namespace tarnwick
