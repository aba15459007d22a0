// NavigationModel: the user's place in the shown tree and the window's
// switches. It holds the focus and its breadcrumb (`navigationStack`), the
// selection, the hover, the highlight filters with their index, the
// visualization, the open tab, the inspector and quick-search switches and the
// bars view's scope, and the moves between nodes (drill, back, root, reveal).
// Every field that refers to a node holds a `NodeRef`, so that no slot ever
// reaches a freed tree.
//
// Threads: GUI thread only; owned by the application model.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

class HighlightIndex;

class NavigationModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::NodeRef focus READ focus NOTIFY focusChanged)
    Q_PROPERTY(tarnwick::NodeList navigationStack READ navigationStack NOTIFY navigationStackChanged)
    Q_PROPERTY(tarnwick::NodeRef selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(tarnwick::VizMode vizMode READ vizMode WRITE setVizMode NOTIFY vizModeChanged)
    Q_PROPERTY(tarnwick::WorkspaceTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool inspectorVisible READ inspectorVisible WRITE setInspectorVisible NOTIFY inspectorVisibleChanged)
    Q_PROPERTY(bool showQuickSearch READ showQuickSearch WRITE setShowQuickSearch NOTIFY showQuickSearchChanged)
    Q_PROPERTY(tarnwick::BarsScope barsScope READ barsScope WRITE setBarsScope NOTIFY barsScopeChanged)
    Q_PROPERTY(tarnwick::TextSet enabledFilters READ enabledFilters WRITE setEnabledFilters NOTIFY enabledFiltersChanged)

  public:
    // `scanRoot` answers the shown tree's root (null while none is shown);
    // `goToRoot` focuses it.
    explicit NavigationModel(std::function<NodeRef()> scanRoot, QObject* parent = nullptr);
    ~NavigationModel() override;

    // What the pointer is over in the current visualization.
    HoverModel* hover() const { return hover_; }
    // Which nodes the enabled filters mark; updated by `setEnabledFilters`.
    HighlightIndex& highlightIndex() const { return *highlightIndex_; }

    const NodeRef& focus() const { return focus_; }
    const NodeList& navigationStack() const { return navigationStack_; }
    const NodeRef& selection() const { return selection_; }
    // Selects `node` (null: nothing), which ends a named-files selection.
    void setSelection(NodeRef node);
    // The folder whose entry of files with all their names in it is
    // selected (in the reclaimable mode, the one row, cell or bar that shows
    // them); null otherwise. That entry is no node: `selection()` is then
    // null, and the inspector lists the files.
    const NodeRef& namedFilesSelection() const { return namedFilesSelection_; }
    // Selects `folder`'s named-files entry; emits `selectionChanged`.
    void setNamedFilesSelection(NodeRef folder);
    VizMode vizMode() const { return vizMode_; }
    void setVizMode(VizMode value);
    WorkspaceTab tab() const { return tab_; }
    void setTab(WorkspaceTab value);
    bool inspectorVisible() const { return inspectorVisible_; }
    void setInspectorVisible(bool value);
    bool showQuickSearch() const { return showQuickSearch_; }
    void setShowQuickSearch(bool value);
    BarsScope barsScope() const { return barsScope_; }
    void setBarsScope(BarsScope value);
    const TextSet& enabledFilters() const { return enabledFilters_; }
    // Every assignment, changed or not, updates the highlight index.
    void setEnabledFilters(const TextSet& value);

    // Focuses a folder with children; a file or an empty folder becomes the
    // selection instead.
    void drill(NodeRef node);
    // Focuses the focus's parent; nothing at the root or without a focus.
    void goBack();
    // Focuses the scan root; nothing without a completed scan.
    void goToRoot();
    // Focuses any node (no check) with its breadcrumb.
    void setFocus(NodeRef node);
    // Shows `node` in the Explore tab: drills into a folder, else focuses the
    // parent and selects the node; closes quick search.
    void revealInApp(NodeRef node);

    // Focuses `node` with its breadcrumb; selection and hover stay.
    void focusWithBreadcrumb(NodeRef node);
    // Clears the selection and the hover (node and point).
    void clearTransientMarks();
    // Forgets the place in the old tree as a new scan starts: the selection,
    // the focus, the breadcrumb and the hover, in that order.
    void clearForNewScan();
    // Shows `root` alone: the focus and the breadcrumb the root, nothing
    // selected or hovered.
    void showRoot(NodeRef root);

  signals:
    void focusChanged();
    void navigationStackChanged();
    void selectionChanged();
    void vizModeChanged();
    void tabChanged();
    void inspectorVisibleChanged();
    void showQuickSearchChanged();
    void barsScopeChanged();
    void enabledFiltersChanged();

  private:
    // Field writers that notify only on a change.
    void setFocusField(NodeRef node);
    void setNavigationStack(NodeList stack);

    std::function<NodeRef()> scanRoot_;
    HoverModel* hover_ = nullptr;
    std::unique_ptr<HighlightIndex> highlightIndex_;

    NodeRef focus_;
    NodeList navigationStack_;
    NodeRef selection_;
    NodeRef namedFilesSelection_;
    VizMode vizMode_ = VizMode::treemap;
    WorkspaceTab tab_ = WorkspaceTab::explore;
    bool inspectorVisible_ = true;
    bool showQuickSearch_ = false;
    BarsScope barsScope_ = BarsScope::children;
    TextSet enabledFilters_;
};

}  // namespace tarnwick
