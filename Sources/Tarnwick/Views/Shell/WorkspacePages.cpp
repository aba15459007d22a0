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

WorkspacePages WorkspacePages::standard() {
    WorkspacePages table;
    table.pages[static_cast<std::size_t>(WorkspaceTab::explore)] = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new ExploreView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::spaceSavers)] = [](AppContext& context,
                                                                          QWidget* parent) -> QWidget* {
        return new SpaceSaversView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::snapshots)] = [](AppContext& context,
                                                                        QWidget* parent) -> QWidget* {
        return new SnapshotsView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::applications)] = [](AppContext& context,
                                                                           QWidget* parent) -> QWidget* {
        return new ApplicationsView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::monitor)] = [](AppContext& context,
                                                                      QWidget* parent) -> QWidget* {
        return new SystemMonitorView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::duplicates)] = [](AppContext& context,
                                                                         QWidget* parent) -> QWidget* {
        return new DuplicatesView(context, parent);
    };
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
