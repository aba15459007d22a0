// runAsNobody: runs a piece of a test as an ordinary user, so that folders
// closed by permissions are really closed (the tests run as root in CI).
#pragma once

#include <functional>

namespace tarnwick::testing {

// The exit status that `runAsNobody` answers when privileges could not be
// dropped (the test should then skip, saying so).
inline constexpr int kCouldNotDropPrivileges = 99;

// Runs `body` in a forked child whose user and group are "nobody" (65534) and
// answers the child's exit status (`body`'s answer), kCouldNotDropPrivileges
// when the child could not become nobody, or -1 when it could not run. Only
// root can drop to nobody; callers check `geteuid() == 0` first. The child
// must not touch the parent's threads' state: keep `body` to file-system work.
int runAsNobody(const std::function<int()>& body);

}  // namespace tarnwick::testing
