/*
 * Checks that a Result whose value and error are both strings still knows which one it holds,
 * since fail() marks the error.
 */
#include "TarnwickCore/Support/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(ResultTests, HoldsValueOrErrorEvenWhenTypesAgree) {
    Result<std::string, std::string> good = std::string("value");
    Result<std::string, std::string> bad = fail(std::string("message"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "value");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "message");
}

}  // namespace
}  // namespace tarnwick
