/*
 * Checks that error numbers become the C library's English messages, and that an unknown number
 * still gives a text containing it.
 */
#include "TarnwickCore/Platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick::platform {
namespace {

TEST(SystemErrorTests, TextIsTheLibraryMessage) {
    EXPECT_EQ(errorText(EACCES), "Permission denied");
    EXPECT_EQ(errorText(ENOENT), "No such file or directory");
    EXPECT_EQ(errorText(99999), "Unknown error 99999");
    EXPECT_EQ(SystemError{ENOSPC}.text(), "No space left on device");
}

}  // namespace
}  // namespace tarnwick::platform
