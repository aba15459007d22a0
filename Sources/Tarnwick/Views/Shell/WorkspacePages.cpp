/*
 * Supplies the table of factories from which the workspace's screens, the Quick Search overlay and
 * the sidebar are made. Each factory takes the context and a parent and returns a new widget, so
 * nothing is built until a factory is called. standard() copies the per-tab functions into the
 * slots of their tabs, then adds the overlay, the sidebar and a list of paint steps for preparing
 * Space Savers ahead of its first use.
 */
#include "Tarnwick/Views/Shell/WorkspacePages.h"

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Views/Applications/ApplicationsView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesView.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "Tarnwick/Views/QuickSearch/QuickSearchOverlay.h"
#include "Tarnwick/Views/Shell/SidebarView.h"
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"
#include "Tarnwick/Views/SystemMonitor/SystemMonitorView.h"

namespace tarnwick {

namespace {

// The screens that take the parts they read: their screen model (made on
// first use) and the model's parts, with the context for the services.
QWidget* makeSpaceSavers(AppContext& context, QWidget* parent) {
    // The screen model is dereferenced at once, here and in the three factories below, so get()
    // must not return null for these types.
    AppModel& app = context.app();
    return new SpaceSaversView(context, *app.screens().get<SpaceSaversModel>(), app.scanRoad(), app.mirrors(),
                               app.cleanup(), parent);
}

QWidget* makeDuplicates(AppContext& context, QWidget* parent) {
    AppModel& app = context.app();
    return new DuplicatesView(context, *app.screens().get<DuplicatesModel>(), app.scanRoad(), app.cleanup(), parent);
}

QWidget* makeApplications(AppContext& context, QWidget* parent) {
    AppModel& app = context.app();
    return new ApplicationsView(context, *app.screens().get<ApplicationsModel>(), app.scanRoad(), parent);
}

QWidget* makeSnapshots(AppContext& context, QWidget* parent) {
    AppModel& app = context.app();
    return new SnapshotsView(context, *app.screens().get<SnapshotsModel>(), app.scanRoad(), parent);
}

QWidget* makeSystemMonitor(AppContext& context, QWidget* parent) {
    return new SystemMonitorView(context.app().screens().get<SystemMonitor>(), parent);
}

QWidget* makeExplore(AppContext& context, QWidget* parent) {
    // The trash callback captures the model by reference, so the model must outlive the page and
    // any copy of that callback.
    AppModel& model = context.app();
    return new ExploreView(context,
                           {model.scanRoad(), model.navigation(), model.cleanup(), model.mirrors(), model.environment(),
                            [&model](const NodeRef& node) { model.trash(node); }, model.linkIndexBuilds()},
                           parent);
}

// Space Savers' steps ahead, in order.
constexpr SpaceSaversView::AheadStep kSpaceSaversAheadSteps[] = {
    SpaceSaversView::AheadStep::paintProgressCard,
    SpaceSaversView::AheadStep::layOutList,
    SpaceSaversView::AheadStep::paintListPart,
    SpaceSaversView::AheadStep::paintSampleRow,
};

// One row per tab, in the enumeration's order.
struct StandardPage {
    WorkspaceTab tab;
    // A plain function pointer lets the table be constexpr and be checked at compile time.
    QWidget* (*make)(AppContext& context, QWidget* parent);
};
constexpr std::array<StandardPage, kWorkspaceTabCount> kStandardPages{{
    {WorkspaceTab::explore, &makeExplore},
    {WorkspaceTab::spaceSavers, &makeSpaceSavers},
    {WorkspaceTab::duplicates, &makeDuplicates},
    {WorkspaceTab::applications, &makeApplications},
    {WorkspaceTab::snapshots, &makeSnapshots},
    {WorkspaceTab::monitor, &makeSystemMonitor},
}};
// A new tab enlarges the array; without its own row, the last one would be value-initialized with
// a null make. The check turns that into a compile error.
static_assert(hasOneRowPerCase(kStandardPages, &StandardPage::tab));

}  // namespace

WorkspacePages WorkspacePages::standard() {
    WorkspacePages table;
    // The slot follows from the tab, not from the row's position in kStandardPages.
    for (const StandardPage& row : kStandardPages) table.pages[caseIndex(row.tab)] = row.make;
    table.quickSearch = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new QuickSearchOverlay(context, context.app().navigation(), context.app().scanRoad(),
                                      parent);
    };
    table.sidebar = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new SidebarView(context, parent);
    };
    // Space Savers is most often opened right after a scan, when its first
    // build, layout and paint met the scan's own follow-up in one turn.
    AheadPage savers{WorkspaceTab::spaceSavers, {}};
    for (const SpaceSaversView::AheadStep step : kSpaceSaversAheadSteps) {
        // The list is drawn a band per step.
        const int parts = step == SpaceSaversView::AheadStep::paintListPart ? SpaceSaversView::kAheadListParts : 1;
        // Steps other than paintListPart run once, with part 0. If kAheadListParts were 4, the
        // four entries would give 1 + 1 + 4 + 1 = 7 paint steps.
        for (int part = 0; part < parts; ++part) {
            // The cast is unchecked and holds because the Space Savers tab is paired with
            // makeSpaceSavers above. Pairing it with another widget type would make these steps
            // undefined behaviour.
            savers.paintSteps.push_back(
                [step, part](QWidget& page) { static_cast<SpaceSaversView&>(page).paintAhead(step, part); });
        }
    }
    table.madeAhead.push_back(std::move(savers));
    return table;
}

}  // namespace tarnwick
