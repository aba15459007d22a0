// Tests of UUIDs: random version-4 values and the canonical text form.
#include "TarnwickCore/Support/Uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

// Two hundred draws give a wrong digit or a repeated value many chances to show.
TEST(Uuid, RandomValuesAreVersionFourUppercaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = platform::randomUuid().text();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before
        // it.
        EXPECT_EQ(text[14], '4') << text;                                          // version
        // Index 19 opens the fourth group. The variant's top two bits are 10, so this digit runs
        // from binary 1000 to 1011, which is 8 to B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;  // variant
        for (char c : text)
            EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesEitherCaseAndWritesUppercase) {
    const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The written form must parse back to the same value, so upper and lower case input compare
    // equal.
    EXPECT_EQ(Uuid::parse(uuid->text()), uuid);
    EXPECT_EQ(uuid->bytes[0], 0xE6);
    EXPECT_EQ(uuid->bytes[15], 0x5F);
}

TEST(Uuid, RejectsEveryOtherText) {
    // Wrong lengths, braces, missing or shifted hyphens, a letter past F and spaces: nothing is
    // trimmed or repaired.
    for (const char* text :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
          "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8 C36C-495A-93FC-0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

TEST(Uuid, OrdersLikeItsText) {
    const auto low = *Uuid::parse("0FFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    const auto high = *Uuid::parse("A0000000-0000-4000-8000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_LT(low.text(), high.text());
}

}  // namespace
}  // namespace tarnwick
