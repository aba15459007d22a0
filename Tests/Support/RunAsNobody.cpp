/*
 * Passes the body to a forked child together with a set-up step that gives up root, and hands back
 * both results.
 */
#include "Support/RunAsNobody.h"

#include <unistd.h>

#include "Support/ChildProcess.h"

namespace tarnwick::testing {

NobodyRun runAsNobody(const std::function<std::string()>& body) {
    const auto dropToNobody = [] {
        // The group must change first: once the user is no longer root, the process may not change
        // its group. Setting the real, effective and saved ids leaves no way back to root.
        return ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0;
    };
    const ChildRun run = runInChild(dropToNobody, body);
    return {run.setUp, run.failure};
}

}  // namespace tarnwick::testing
