#include "Tarnwick/Views/Shell/WorkspacePages.h"

#include <QVBoxLayout>

#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"

namespace tarnwick {
namespace {

const QString kNotYet = QStringLiteral("This screen is not available yet.");

// The empty state shown for a screen that is not built yet.
PageFactory placeholderPage(WorkspaceTab tab) {
    return [tab](AppModel&, QWidget* parent) -> QWidget* {
        const std::string_view name = title(tab);
        return new EmptyStateView(symbolName(tab), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                  kNotYet, {}, parent);
    };
}

}  // namespace

WorkspacePages WorkspacePages::standard() {
    WorkspacePages table;
    for (const CaseInfo<WorkspaceTab>& info : caseTable<WorkspaceTab>()) {
        table.pages[static_cast<std::size_t>(info.value)] = placeholderPage(info.value);
    }
    table.quickSearch = [](AppModel&, QWidget* parent) -> QWidget* {
        auto* card = new Card(parent, 20);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new EmptyStateView("magnifyingglass", QStringLiteral("Quick Search"), kNotYet, {}, card));
        return card;
    };
    table.sidebar = [](AppModel*, QWidget* parent) -> QWidget* {
        auto* column = new QWidget(parent);
        column->setObjectName(QStringLiteral("SidebarPlaceholder"));
        return column;
    };
    return table;
}

}  // namespace tarnwick
