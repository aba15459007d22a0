#include "Tarnwick/Views/Shell/WorkspacePages.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Applications/ApplicationsView.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesView.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "Tarnwick/Views/Shell/SidebarView.h"
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"
#include "Tarnwick/Views/SystemMonitor/SystemMonitorView.h"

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

// The quick-search panel's stand-in: an opaque card.
class PanelPlaceholder final : public QWidget {
  public:
    explicit PanelPlaceholder(QWidget* parent) : QWidget(parent) {
        centred(this, "magnifyingglass", QStringLiteral("Quick Search"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Theme::cardRadius, Theme::cardRadius);
        painter.fillPath(shape, palette().window());
        paintCard(painter, QRectF(rect()), palette());
    }
};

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
    table.quickSearch = [](AppContext&, QWidget* parent) -> QWidget* { return new PanelPlaceholder(parent); };
    table.sidebar = [](AppContext& context, QWidget* parent) -> QWidget* {
        return new SidebarView(context, parent);
    };
    return table;
}

}  // namespace tarnwick
