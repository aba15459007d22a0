/*
 * Checks when UniqueFd closes its descriptor and when it gives it up, by asking the kernel about
 * raw numbers saved beforehand.
 */
#include "TarnwickCore/Platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tarnwick::platform {
namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it fails once the number
// is closed.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTests, ClosesOnScopeEndResetAndMoveAssignment) {
    int first = -1;
    {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        first = fd.get();
        ASSERT_TRUE(fd.valid());
    }
    // Asked before the next open, which takes the lowest free number and could make this one look
    // open again.
    EXPECT_FALSE(isOpen(first));

    UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd b(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int heldByA = a.get();
    const int heldByB = b.get();
    a = std::move(b);  // a's own descriptor is closed, b's moves over
    EXPECT_FALSE(isOpen(heldByA));
    EXPECT_EQ(a.get(), heldByB);
    EXPECT_FALSE(b.valid());

    a.reset();
    EXPECT_FALSE(isOpen(heldByB));
    EXPECT_EQ(a.close(), 0);  // nothing held
}

TEST(UniqueFdTests, ReleaseKeepsTheDescriptorOpen) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // From here the test owns the descriptor and must close it itself.
    const int raw = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(isOpen(raw));
    ::close(raw);
}

}  // namespace
}  // namespace tarnwick::platform
