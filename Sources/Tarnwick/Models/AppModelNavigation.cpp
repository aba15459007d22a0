// Names and sizes of AppModel: node names and sizes, and the treemap's
// parameters.

#include "Tarnwick/Models/AppModel.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

void AppModel::setFdaBannerDismissed(bool value) {
    if (value == fdaBannerDismissed_) return;
    fdaBannerDismissed_ = value;
    emit fdaBannerDismissedChanged();
}

std::string AppModel::displayName(const FileNode& node) const {
    if (node.parent() == nullptr) {
        if (node.name() == "/") return bootVolume_ ? bootVolume_->name : std::string("Root");
        return utf8Lossy(PathUtil::lastComponent(node.name()));
    }
    return node.utf8Name();
}

std::int64_t AppModel::size(const FileNode& node) const {
    if (cleanup_->removedNodes().contains(node)) return 0;
    return node.size(mirrors_->sizeMode());
}

TreemapConfiguration AppModel::treemapConfiguration() const {
    TreemapConfiguration configuration;
    configuration.padding = 1.5;
    configuration.headerHeight = 18;
    configuration.inset = 3;
    configuration.minimumArea = 24;
    configuration.minimumSideForRecursion = 28;
    configuration.maximumDepth = std::max<std::int64_t>(mirrors_->treemapDepth() - 1, 0);
    configuration.sizeMode = mirrors_->sizeMode();
    configuration.aggregateRemainder = true;
    return configuration;
}

VolumeList AppModel::localVolumes() const {
    VolumeList list;
    for (const VolumeInfo& volume : volumes_) {
        if (!volume.isNetwork) list.push_back(volume);
    }
    return list;
}

VolumeList AppModel::networkVolumes() const {
    VolumeList list;
    for (const VolumeInfo& volume : volumes_) {
        if (volume.isNetwork) list.push_back(volume);
    }
    return list;
}

}  // namespace tarnwick
