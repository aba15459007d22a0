#include "Tarnwick/Support/LinkIndexBuilds.h"

#include <QPointer>

#include <algorithm>

#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Scan/LinkIndex.h"

namespace tarnwick {

bool LinkIndexBuilds::ensureBuilt(const FileTree* tree) {
    if (tree == nullptr || tree->linkGroups().empty() || tree->builtLinkIndex() != nullptr) return true;
    std::erase_if(building_, [](const std::weak_ptr<const FileTree>& t) { return t.expired(); });
    std::shared_ptr<const FileTree> held = tree->shared_from_this();
    const bool underWay = std::any_of(building_.begin(), building_.end(), [&held](const auto& t) {
        return !t.owner_before(held) && !held.owner_before(t);
    });
    if (underWay) return false;
    building_.push_back(held);
    // The work holds the tree until the index is built; the report carries
    // only its address, so that the tree is never let go on the GUI thread.
    std::function<void()> build = [held = std::move(held), self = QPointer<LinkIndexBuilds>(this)]() mutable {
        (void)held->linkIndex();
        const FileTree* address = held.get();
        postToGuiThread([self, address] {
            if (self) self->reportBuilt(address);
        });
    };
    if (starter_)
        starter_(std::move(build));
    else
        runInBackground(std::move(build));
    return false;
}

void LinkIndexBuilds::reportBuilt(const FileTree* tree) {
    std::erase_if(building_, [tree](const std::weak_ptr<const FileTree>& t) {
        const std::shared_ptr<const FileTree> alive = t.lock();
        return !alive || alive.get() == tree;
    });
    emit built(tree);
}

}  // namespace tarnwick
