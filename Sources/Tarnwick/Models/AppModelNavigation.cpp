// Navigation, selection and sizes of AppModel: the focus and its breadcrumb,
// the selection and hover, the window's switches, node names and sizes.

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// The breadcrumb of `node` (root first), each entry sharing the tree's owner.
NodeList breadcrumbOf(const NodeRef& node) {
    NodeList stack;
    if (!node) return stack;
    for (const FileNode* step : node->breadcrumb()) stack.emplace_back(node, step);
    return stack;
}

}  // namespace

void AppModel::setFocusField(NodeRef node) {
    if (node.get() == focus_.get()) return;
    focus_ = std::move(node);
    emit focusChanged();
}

void AppModel::setNavigationStack(NodeList stack) {
    const bool changed = !sameNodes(stack, navigationStack_);
    navigationStack_ = std::move(stack);
    if (changed) emit navigationStackChanged();
}

void AppModel::setSelection(NodeRef node) {
    if (node.get() == selection_.get()) return;
    selection_ = std::move(node);
    emit selectionChanged();
}

void AppModel::setVizMode(VizMode value) {
    if (value == vizMode_) return;
    vizMode_ = value;
    emit vizModeChanged();
}

void AppModel::setTab(WorkspaceTab value) {
    if (value == tab_) return;
    tab_ = value;
    emit tabChanged();
}

void AppModel::setInspectorVisible(bool value) {
    if (value == inspectorVisible_) return;
    inspectorVisible_ = value;
    emit inspectorVisibleChanged();
}

void AppModel::setShowQuickSearch(bool value) {
    if (value == showQuickSearch_) return;
    showQuickSearch_ = value;
    emit showQuickSearchChanged();
}

void AppModel::setBarsScope(BarsScope value) {
    if (value == barsScope_) return;
    barsScope_ = value;
    emit barsScopeChanged();
}

void AppModel::setEnabledFilters(const TextSet& value) {
    const bool changed = value != enabledFilters_;
    enabledFilters_ = value;
    highlightIndex_->update(enabledFilters_);
    if (changed) emit enabledFiltersChanged();
}

void AppModel::clearTransientMarks() {
    if (selection_) setSelection(nullptr);
    if (hover_->node()) hover_->setNode(nullptr);
    hover_->setPoint(std::nullopt);
}

void AppModel::focusWithBreadcrumb(const NodeRef& node) {
    setFocusField(node);
    setNavigationStack(breadcrumbOf(node));
}

void AppModel::drill(const NodeRef& node) {
    if (!node) return;
    if (node->isDirectory() && node->childCount() > 0) {
        focusWithBreadcrumb(node);
        clearTransientMarks();
    } else {
        setSelection(node);
    }
}

void AppModel::goBack() {
    if (!focus_ || focus_->parent() == nullptr) return;
    setFocus(NodeRef(focus_, focus_->parent()));
}

void AppModel::goToRoot() {
    NodeRef root = scanRoot();
    if (!root) return;
    setFocusField(root);
    setNavigationStack({root});
    clearTransientMarks();
}

void AppModel::setFocus(const NodeRef& node) {
    if (!node) return;
    focusWithBreadcrumb(node);
    clearTransientMarks();
}

void AppModel::revealInApp(const NodeRef& node) {
    if (!node) return;
    if (tab_ != WorkspaceTab::explore) setTab(WorkspaceTab::explore);
    setShowQuickSearch(false);
    if (node->isDirectory()) {
        drill(node);
    } else if (node->parent() != nullptr) {
        setFocus(NodeRef(node, node->parent()));
        setSelection(node);
    } else {
        setSelection(node);
    }
}

std::string AppModel::displayName(const FileNode& node) const {
    if (node.parent() == nullptr) {
        if (node.name() == "/") {
            const OptionalVolume& boot = environment_->bootVolume();
            return boot ? boot->name : std::string("Root");
        }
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

}  // namespace tarnwick
