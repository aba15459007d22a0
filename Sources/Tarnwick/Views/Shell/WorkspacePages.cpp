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

template <typename Page>
QWidget* makePage(AppContext& context, QWidget* parent) {
    return new Page(context, parent);
}

QWidget* makeExplore(AppContext& context, QWidget* parent) {
    AppModel& model = context.app();
    return new ExploreView(context,
                           {model.scanRoad(), model.navigation(), model.cleanup(), model.mirrors(), model.environment()},
                           parent);
}

// One row per tab, in the enumeration's order.
struct StandardPage {
    WorkspaceTab tab;
    QWidget* (*make)(AppContext& context, QWidget* parent);
};
constexpr std::array<StandardPage, kWorkspaceTabCount> kStandardPages{{
    {WorkspaceTab::explore, &makeExplore},
    {WorkspaceTab::spaceSavers, &makePage<SpaceSaversView>},
    {WorkspaceTab::duplicates, &makePage<DuplicatesView>},
    {WorkspaceTab::applications, &makePage<ApplicationsView>},
    {WorkspaceTab::snapshots, &makePage<SnapshotsView>},
    {WorkspaceTab::monitor, &makePage<SystemMonitorView>},
}};
static_assert(hasOneRowPerCase(kStandardPages, &StandardPage::tab));

}  // namespace

WorkspacePages WorkspacePages::standard() {
    WorkspacePages table;
    for (const StandardPage& row : kStandardPages) table.pages[caseIndex(row.tab)] = row.make;
    table.quickSearch = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new QuickSearchOverlay(context, context.app().navigation(), context.app().scanRoad(),
                                      parent);
    };
    table.sidebar = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new SidebarView(context, parent);
    };
    return table;
}

}  // namespace tarnwick
