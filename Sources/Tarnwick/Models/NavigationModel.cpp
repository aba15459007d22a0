/*
 * Keeps the user's place in the scanned tree (focus, breadcrumb stack, selection and hover)
 * together with the view choices. The setters emit only on a change, and the moves are sequences
 * of those setters. A move sets focus and stack first and then clears selection and hover, so a
 * selection that should outlast the move has to be set after it. A parent or breadcrumb entry is
 * wrapped in a handle that shares the owner of the node it was reached from.
 */
#include "Tarnwick/Models/NavigationModel.h"

#include "Tarnwick/Models/HighlightFilter.h"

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

NavigationModel::NavigationModel(std::function<NodeRef()> scanRoot, QObject* parent)
    : QObject(parent),
      scanRoot_(std::move(scanRoot)),
      hover_(new HoverModel(this)),
      highlightIndex_(std::make_unique<HighlightIndex>()) {
    highlightIndex_->update(enabledFilters_);
}

NavigationModel::~NavigationModel() = default;

// ---------------------------------------------------------------------------
// Field writers

void NavigationModel::setFocusField(NodeRef node) {
    if (node.get() == focus_.get()) return;
    focus_ = std::move(node);
    emit focusChanged();
}

void NavigationModel::setNavigationStack(NodeList stack) {
    // Compared before the move below, which hands the contents of stack to the member. The member
    // is replaced even when the nodes match; only the signal is held back.
    const bool changed = !sameNodes(stack, navigationStack_);
    navigationStack_ = std::move(stack);
    if (changed) emit navigationStackChanged();
}

void NavigationModel::setSelection(NodeRef node) {
    if (node.get() == selection_.get() && !namedFilesSelection_) return;
    selection_ = std::move(node);
    namedFilesSelection_ = nullptr;
    emit selectionChanged();
}

// selection_ and namedFilesSelection_ exclude each other: each setter clears the other field
// before the one shared signal, so a listener never sees both set. A null folder goes through
// setSelection, which clears both.
void NavigationModel::setNamedFilesSelection(NodeRef folder) {
    if (!folder) return setSelection(nullptr);
    if (folder.get() == namedFilesSelection_.get() && !selection_) return;
    selection_ = nullptr;
    namedFilesSelection_ = std::move(folder);
    emit selectionChanged();
}

void NavigationModel::setVizMode(VizMode value) {
    if (value == vizMode_) return;
    vizMode_ = value;
    emit vizModeChanged();
}

void NavigationModel::setTab(WorkspaceTab value) {
    if (value == tab_) return;
    tab_ = value;
    emit tabChanged();
}

void NavigationModel::setInspectorVisible(bool value) {
    if (value == inspectorVisible_) return;
    inspectorVisible_ = value;
    emit inspectorVisibleChanged();
}

void NavigationModel::setShowQuickSearch(bool value) {
    if (value == showQuickSearch_) return;
    showQuickSearch_ = value;
    emit showQuickSearchChanged();
}

void NavigationModel::setBarsScope(BarsScope value) {
    if (value == barsScope_) return;
    barsScope_ = value;
    emit barsScopeChanged();
}

void NavigationModel::setEnabledFilters(const TextSet& value) {
    const bool changed = value != enabledFilters_;
    enabledFilters_ = value;
    // Updated before the signal, so listeners find the index matching the new filters.
    highlightIndex_->update(enabledFilters_);
    if (changed) emit enabledFiltersChanged();
}

// ---------------------------------------------------------------------------
// Moves

void NavigationModel::clearTransientMarks() {
    if (selection_ || namedFilesSelection_) setSelection(nullptr);
    if (hover_->node()) hover_->setNode(nullptr);
    hover_->setPoint(std::nullopt);
}

// focusChanged goes out before the stack is replaced, so its listeners can still read the old
// breadcrumb.
void NavigationModel::focusWithBreadcrumb(NodeRef node) {
    setFocusField(node);
    setNavigationStack(breadcrumbOf(node));
}

// Unlike clearTransientMarks, this also empties focus and stack, so none of these fields keeps a
// handle into the old tree. Tab, view mode and filters stay.
void NavigationModel::clearForNewScan() {
    if (selection_ || namedFilesSelection_) setSelection(nullptr);
    if (focus_) setFocusField(nullptr);
    setNavigationStack({});
    if (hover_->node()) hover_->setNode(nullptr);
    hover_->setPoint(std::nullopt);
}

void NavigationModel::showRoot(NodeRef root) {
    setFocusField(root);
    setNavigationStack({root});
    clearTransientMarks();
}

void NavigationModel::drill(NodeRef node) {
    if (!node) return;
    if (node->isDirectory() && node->childCount() > 0) {
        focusWithBreadcrumb(node);
        clearTransientMarks();
    } else {
        // A file or an empty folder is only selected; focus and stack stay where they are.
        setSelection(node);
    }
}

void NavigationModel::goBack() {
    if (!focus_ || focus_->parent() == nullptr) return;
    // The new handle points at the parent but shares the owner held by focus_.
    setFocus(NodeRef(focus_, focus_->parent()));
}

void NavigationModel::goToRoot() {
    NodeRef root = scanRoot_();
    if (!root) return;
    showRoot(root);
}

void NavigationModel::setFocus(NodeRef node) {
    if (!node) return;
    focusWithBreadcrumb(node);
    clearTransientMarks();
}

void NavigationModel::revealInApp(NodeRef node) {
    if (!node) return;
    if (tab_ != WorkspaceTab::explore) setTab(WorkspaceTab::explore);
    setShowQuickSearch(false);
    if (node->isDirectory()) {
        drill(node);
    } else if (node->parent() != nullptr) {
        setFocus(NodeRef(node, node->parent()));
        // Must follow setFocus, which clears the selection. For b.txt in folder a, the focus ends
        // on a with b.txt selected.
        setSelection(node);
    } else {
        setSelection(node);
    }
}

}  // namespace tarnwick
