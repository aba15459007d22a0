// runAsNobody: runs a piece of a test as an ordinary user, so that folders
// closed by permissions are really closed (the tests run as root in CI).
#pragma once

#include <functional>
#include <string>

namespace tarnwick::testing {

// What a run as nobody found.
struct NobodyRun {
    // False when the child could not become nobody; the test should then
    // skip, saying so.
    bool dropped = false;
    // What failed, in the words of the body (or how the child ended when it
    // did not end normally); empty when every check held.
    std::string failure;
};

// Runs `body` in a forked child whose user and group are "nobody" (65534).
// `body` answers the empty text when its checks hold, else a description of
// the first one that failed; the description comes back through a pipe. Only
// root can drop to nobody; callers check `geteuid() == 0` first. The child
// must not touch the parent's threads' state: keep `body` to file-system work.
NobodyRun runAsNobody(const std::function<std::string()>& body);

}  // namespace tarnwick::testing
