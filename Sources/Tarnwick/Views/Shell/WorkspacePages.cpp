#include "Tarnwick/Views/Shell/WorkspacePages.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "Tarnwick/Views/QuickSearch/QuickSearchOverlay.h"
#include "Tarnwick/Views/Shell/SidebarView.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"

namespace tarnwick {
namespace {

const QString kNotYet = QStringLiteral("This screen is not available yet.");

// An empty state at its own height, centred in `page`.
QWidget* centred(QWidget* page, std::string_view symbol, const QString& title) {
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new EmptyStateView(symbol, title, kNotYet, {}, page));
    column->addStretch(1);
    return page;
}

// The empty state shown for a screen that is not built yet.
PageFactory placeholderPage(WorkspaceTab tab) {
    return [tab](AppContext&, QWidget* parent) -> QWidget* {
        return centred(new QWidget(parent), symbolName(tab), utf8Text(title(tab)));
    };
}

}  // namespace

WorkspacePages WorkspacePages::standard() {
    WorkspacePages table;
    for (const CaseInfo<WorkspaceTab>& info : caseTable<WorkspaceTab>()) {
        table.pages[static_cast<std::size_t>(info.value)] = placeholderPage(info.value);
    }
    table.pages[static_cast<std::size_t>(WorkspaceTab::explore)] = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new ExploreView(context, parent);
    };
    table.pages[static_cast<std::size_t>(WorkspaceTab::spaceSavers)] = [](AppContext& context,
                                                                          QWidget* parent) -> QWidget* {
        return new SpaceSaversView(context, parent);
    };
    table.quickSearch = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new QuickSearchOverlay(context, parent);
    };
    table.sidebar = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new SidebarView(context, parent);
    };
    return table;
}

}  // namespace tarnwick
