// Names and sizes of AppModel: node names and sizes, and the treemap's
// parameters, as the model's `NodeMeasure` gives them.

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/NodeMeasure.h"

namespace tarnwick {

namespace {

NodeMeasure measureOf(const AppModel& model) {
    return NodeMeasure(model.mirrors(), model.cleanup(), model.environment());
}

}  // namespace

std::string AppModel::displayName(const FileNode& node) const { return measureOf(*this).displayName(node); }

std::function<std::string(const FileNode&)> AppModel::displayNames() const {
    return measureOf(*this).displayNames();
}

std::int64_t AppModel::size(const FileNode& node) const { return measureOf(*this).size(node); }

TreemapConfiguration AppModel::treemapConfiguration() const { return measureOf(*this).treemapConfiguration(); }

}  // namespace tarnwick
