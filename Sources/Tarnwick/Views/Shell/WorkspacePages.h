// WorkspacePages: the table of factories the main window makes its screens
// with: one page per workspace tab, the quick-search panel and the sidebar.
// Adding a screen is one row in the table of WorkspacePages.cpp, which checks
// that every tab has its row.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/ModelTypes.h"

namespace tarnwick {

// Makes one screen as a child of `parent`. A page is made the first time its
// tab is shown and kept for the window's life. It reads its inputs (scan
// result, scan root, size mode, its screen model) from the parts of the
// application model that its row hands it and follows their change signals,
// never a copy taken when it was made, and reaches files, dialogs and the
// desktop only through `context`; being
// hidden (another tab, or the window closed) counts as leaving the screen,
// so work tied to a shown screen stops in its hide event. GUI thread.
using PageFactory = std::function<QWidget*(AppContext& context, QWidget* parent)>;

// A page made before its tab is first shown, so that showing it is a switch
// of page: the window makes it (and its screen model, which starts no work
// until the page shows) once it has painted and its event loop has nothing
// else to do, then runs `paintSteps` one per such idle turn; they may lay
// the page out and draw it unseen, so that its fonts and symbols are loaded
// before the user waits for its first paint. A page made ahead has no
// parent until it first shows: it joins the window then, and its keyboard
// order with it, as a page made on demand would. GUI thread.
struct AheadPage {
    WorkspaceTab tab;
    // Each changes nothing the page shows; a few milliseconds each.
    std::vector<std::function<void(QWidget& page)>> paintSteps;
};

// The factories of the main window's screens.
struct WorkspacePages {
    // One per tab, indexed by `WorkspaceTab`.
    std::array<PageFactory, kWorkspaceTabCount> pages;
    // The quick-search panel, made each time the overlay opens and dropped
    // when it closes; it sets `NavigationModel::showQuickSearch` false to close
    // itself and shows a found node with `NavigationModel::revealInApp`.
    PageFactory quickSearch;
    // The sidebar (the left column): `SidebarView`.
    PageFactory sidebar;
    // The pages made ahead, in this order, one step per idle turn of the
    // GUI thread once the window has painted (none: every page is made on
    // its tab's first display).
    std::vector<AheadPage> madeAhead;

    // The factory of `tab`.
    const PageFactory& page(WorkspaceTab tab) const { return pages[caseIndex(tab)]; }

    // The application's screens.
    static WorkspacePages standard();
};

}  // namespace tarnwick
