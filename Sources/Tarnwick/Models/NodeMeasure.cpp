/*
 * Turns the current settings, removed nodes and boot volume into names, sizes and treemap
 * parameters, reading them afresh at each call and caching nothing. The three naming functions go
 * through one helper, so a change to the rule there reaches them together. Sizes and the treemap
 * take their size mode from the same mirrors.
 */
#include "Tarnwick/Models/NodeMeasure.h"

#include <algorithm>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// One line each, with nothing that could reorder it or make it read as
// another name.
std::string displayNameWith(const FileNode& node, const OptionalVolume& boot) {
    if (node.parent() == nullptr) {
        if (node.name() == "/") return boot ? utf8OneLine(boot->name) : std::string("Root");
        return utf8OneLine(PathUtil::lastComponent(node.name()));
    }
    return utf8OneLine(node.name());
}

}  // namespace

std::string NodeMeasure::displayName(const FileNode& node) const {
    return displayNameWith(node, environment_->bootVolume());
}

std::string NodeMeasure::displayName(const EnvironmentModel& environment, const FileNode& node) {
    return displayNameWith(node, environment.bootVolume());
}

std::function<std::string(const FileNode&)> NodeMeasure::displayNames() const {
    // The boot volume is captured as a value, so the returned function never reads the environment
    // model and keeps its answers if the volume changes later.
    return [boot = environment_->bootVolume()](const FileNode& node) { return displayNameWith(node, boot); };
}

std::int64_t NodeMeasure::size(const FileNode& node) const {
    return cleanup_->removedNodes().remainingSize(node, mirrors_->sizeMode());
}

TreemapConfiguration NodeMeasure::treemapConfiguration() const {
    TreemapConfiguration configuration;
    configuration.padding = 1.5;
    configuration.headerHeight = 18;
    configuration.inset = 3;
    configuration.minimumArea = 24;
    configuration.minimumSideForRecursion = 28;
    // One level less than the setting and never negative: a depth of 3 gives 2, and 0 gives 0, not
    // -1.
    configuration.maximumDepth = std::max<std::int64_t>(mirrors_->treemapDepth() - 1, 0);
    configuration.sizeMode = mirrors_->sizeMode();
    configuration.aggregateRemainder = true;
    return configuration;
}

}  // namespace tarnwick
