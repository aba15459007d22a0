// NodeMeasure: how the windows name and size a node of the shown tree. Names
// follow the boot volume (EnvironmentModel), sizes the size mode
// (SettingsMirrors) and the removed nodes (CleanupQueue). A view that names or
// sizes nodes keeps one of these instead of the whole application model; it
// is three references, cheap to copy. GUI thread, except `displayNames()`'s
// answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

class CleanupQueue;
class EnvironmentModel;
class SettingsMirrors;

class NodeMeasure {
  public:
    // The parts must outlive the measure.
    NodeMeasure(const SettingsMirrors& mirrors, const CleanupQueue& cleanup, const EnvironmentModel& environment)
        : mirrors_(&mirrors), cleanup_(&cleanup), environment_(&environment) {}

    // The name people see: a "/" root is the boot volume's name ("Root" while
    // the volumes are unknown), another root its last path component, any
    // other node its name (`utf8OneLine`: invalid bytes replaced, controls
    // shown as marks).
    std::string displayName(const FileNode& node) const;
    // The same rule for work off the GUI thread: names as `displayName`
    // names them now, with the boot volume as it is now. Any thread.
    std::function<std::string(const FileNode&)> displayNames() const;
    // The `displayName` rule for a reader of the boot volume alone.
    static std::string displayName(const EnvironmentModel& environment, const FileNode& node);
    // What the node's folder counts for it under the size mode
    // (`FileNode::countedSize`), as rows and cells show it; 0 when it counts
    // as removed.
    std::int64_t size(const FileNode& node) const;
    // The treemap's parameters for the current depth and size mode.
    TreemapConfiguration treemapConfiguration() const;

  private:
    const SettingsMirrors* mirrors_;
    const CleanupQueue* cleanup_;
    const EnvironmentModel* environment_;
};

}  // namespace tarnwick
