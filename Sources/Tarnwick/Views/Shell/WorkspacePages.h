// WorkspacePages: the table of factories the main window makes its screens
// with: one page per workspace tab, the quick-search panel and the sidebar.
// Adding a screen is one row in the table of WorkspacePages.cpp, which checks
// that every tab has its row.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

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

    // The factory of `tab`.
    const PageFactory& page(WorkspaceTab tab) const { return pages[caseIndex(tab)]; }

    // The application's screens.
    static WorkspacePages standard();
};

}  // namespace tarnwick
