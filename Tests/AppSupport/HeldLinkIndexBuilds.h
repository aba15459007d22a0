// HeldLinkIndexBuilds: while one lives, the link index builds the interface
// asks of one `LinkIndexBuilds` (`ensureBuilt`) are held, not started, until
// the test lets them go; each then builds on a thread of its own and reports
// on the GUI thread as the pool's would. Other builds run on the pool.
#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"

namespace tarnwick::testing {

class HeldLinkIndexBuilds {
  public:
    // Holds the builds of `builds`, which outlive this.
    explicit HeldLinkIndexBuilds(LinkIndexBuilds& builds) : builds_(builds) {
        builds_.setStarter([this](std::function<void()> build) { held_.push_back(std::move(build)); });
    }
    ~HeldLinkIndexBuilds() { builds_.setStarter(nullptr); }
    HeldLinkIndexBuilds(const HeldLinkIndexBuilds&) = delete;
    HeldLinkIndexBuilds& operator=(const HeldLinkIndexBuilds&) = delete;

    // The builds asked for and not let go yet.
    std::size_t count() const { return held_.size(); }

    // Lets every held build go, waits until each has built its index, and
    // runs the GUI thread's queued calls: their reports among them.
    void release() {
        for (std::function<void()>& build : std::exchange(held_, {})) std::thread(std::move(build)).join();
        flushGuiThread();
    }

  private:
    LinkIndexBuilds& builds_;
    std::vector<std::function<void()>> held_;
};

// The readers' tree: under "/t", a file of 50 MB (`kLinkedFileBytes`) with
// a name in a/ and one in b/, and a plain file of 1 MB in a/.
inline constexpr std::int64_t kLinkedFileBytes = 50'000'000;
inline TreeBuilder linkedReadersTree() {
    TreeBuilder b("/t");
    // Each name frees nothing on its own, as a scan counts a file with other names.
    b.file("a/talk.mkv", 0);
    b.file("b/talk.mkv", 0, {.flags = FileNodeFlags::hardlinkDuplicate});
    b.file("a/notes.txt", 1'000'000);
    b.linkGroup(kLinkedFileBytes, {"a/talk.mkv", "b/talk.mkv"});
    return b;
}

}  // namespace tarnwick::testing
