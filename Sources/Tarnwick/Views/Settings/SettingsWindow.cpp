/*
 * Assembles the Settings window from a table of tabs and a tab strip that it paints itself. The
 * constructor first gathers the application's parts and fallbacks into one environment, then lets
 * each table row make its page from it. Icons are set separately, by position in the table, so
 * that they can be redrawn when the palette changes. The typed accessors find a page by its class
 * instead of its position.
 */
#include "Tarnwick/Views/Settings/SettingsWindow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cassert>

#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Services/Notifier.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Settings/AboutSettingsTab.h"
#include "Tarnwick/Views/Settings/AlertsSettingsTab.h"
#include "Tarnwick/Views/Settings/CleanupSettingsTab.h"
#include "Tarnwick/Views/Settings/GeneralSettingsTab.h"
#include "Tarnwick/Views/Settings/QuickSearchSettingsTab.h"
#include "Tarnwick/Views/Settings/ScanningSettingsTab.h"
#include "Tarnwick/Views/Settings/SettingsWriteCheck.h"
#include "Tarnwick/Views/Settings/UpdatesSettingsTab.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

namespace {

// The tabs in order: each one's title, symbol and page. Adding a settings
// tab is one row here plus the tab's own files.
struct TabItem {
    const char* title;
    const char* symbol;
    QWidget* (*make)(const SettingsEnvironment& environment);
};
// Row order is tab order, and the first row is the tab in front when the window opens. The lambdas
// capture nothing, which lets them convert to plain function pointers and keeps the table
// constexpr.
constexpr auto kTabItems = std::to_array<TabItem>({
    {"General", "gearshape",
     [](const SettingsEnvironment& e) -> QWidget* { return new GeneralSettingsTab(*e.mirrors, e); }},
    {"Scanning", "magnifyingglass",
     [](const SettingsEnvironment& e) -> QWidget* { return new ScanningSettingsTab(*e.environmentModel, e); }},
    {"Cleanup", "trash", [](const SettingsEnvironment& e) -> QWidget* { return new CleanupSettingsTab(e); }},
    {"Alerts", "bell", [](const SettingsEnvironment& e) -> QWidget* { return new AlertsSettingsTab(e); }},
    {"Quick Search", "command",
     [](const SettingsEnvironment& e) -> QWidget* { return new QuickSearchSettingsTab(e); }},
    {"Updates", "arrow.down.circle", [](const SettingsEnvironment& e) -> QWidget* { return new UpdatesSettingsTab(e); }},
    {"About", "info.circle",
     [](const SettingsEnvironment& e) -> QWidget* { return new AboutSettingsTab(*e.services.projectVersion); }},
});
// Checked at compile time, so a row with a field left out fails the build instead of calling a
// null make at run time.
static_assert(std::all_of(kTabItems.begin(), kTabItems.end(), [](const TabItem& item) {
    return item.title != nullptr && *item.title != '\0' && item.symbol != nullptr && item.make != nullptr;
}), "every settings tab has a title, a symbol and a page");

// Fills the empty values with the running program's own.
SettingsServices filled(SettingsServices services) {
    if (services.applicationFolder.empty()) {
        services.applicationFolder = QCoreApplication::applicationDirPath().toStdString();
    }
    // The About row dereferences projectVersion without a check, so it has to hold a value before
    // the tabs are made.
    if (!services.projectVersion) services.projectVersion = QCoreApplication::applicationVersion();
    return services;
}

// The tab strip of a settings window: each tab is its symbol above its title,
// and the seven tabs share the window's width, so that every title shows in
// full at the fixed 540-point width (side by side, a symbol beside each
// title, they need about 640 points and the strip had to scroll).
class SettingsTabBar final : public QTabBar {
  public:
    explicit SettingsTabBar(QWidget* parent) : QTabBar(parent) {
        setExpanding(true);
        setUsesScrollButtons(false);
        setDrawBase(false);
        setElideMode(Qt::ElideRight);
        setFont(style::font(style::TextStyle::callout));
        setIconSize(QSize(kSymbol, kSymbol));
    }

  protected:
    // Each tab's own width plus an even share of what the window has left.
    QSize tabSizeHint(int index) const override {
        // The sum runs over the whole strip because the share of one tab depends on the width of
        // the others. If the own widths add up to 400, the 140 points left of 540 give each of
        // seven tabs 20 more, and a tab of 48 becomes 68.
        int needed = 0;
        for (int i = 0; i < count(); ++i) needed += ownWidth(i);
        // No space left gives a share of 0, not a negative one, and the inner max avoids dividing
        // by zero while the strip has no tabs.
        const int spare = std::max(0, SettingsWindow::kWidth - needed) / std::max(1, count());
        return {ownWidth(index) + spare, kHeight};
    }
    // The minimum equals the full hint, so the base class does not offer a narrower size in which
    // titles would be cut.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    // Replaces the base painting completely, so a tab state such as hover shows only if it is
    // drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        for (int i = 0; i < count(); ++i) {
            const QRectF cell = QRectF(tabRect(i)).adjusted(2, 4, -2, -4);
            const bool current = i == currentIndex();
            if (current) {
                QPainterPath shape;
                shape.addRoundedRect(cell, 6, 6);
                QColor fill = style::primary(colours);
                fill.setAlphaF(0.10);
                painter.fillPath(shape, fill);
            }
            // Passing the device pixel ratio keeps the symbol sharp on scaled screens while it
            // still takes up 18 logical points.
            const QPixmap symbol = tabIcon(i).pixmap(iconSize(), devicePixelRatioF());
            const QPointF symbolAt(cell.center().x() - kSymbol / 2.0, cell.top() + 5);
            painter.drawPixmap(symbolAt, symbol);
            painter.setPen(current ? style::primary(colours) : style::secondary(colours));
            // In a tab 52 high, the cell runs from 4 to 48, the symbol from 9 to 27 and the title
            // from 30, which leaves 18 points for the text. A larger font or symbol needs a larger
            // kHeight.
            const QRectF title(cell.left(), symbolAt.y() + kSymbol + 3, cell.width(),
                               fontMetrics().height());
            painter.drawText(title, Qt::AlignHCenter | Qt::AlignTop,
                             fontMetrics().elidedText(tabText(i), Qt::ElideRight, int(title.width())));
        }
    }

  private:
    int ownWidth(int index) const {
        // A title 30 wide needs 46 with its padding and is raised to 48; one 70 wide gets 86.
        return std::max(fontMetrics().horizontalAdvance(tabText(index)) + 2 * kPadding, kMinimumWidth);
    }

    static constexpr int kSymbol = 18;
    static constexpr int kPadding = 8;
    static constexpr int kMinimumWidth = 48;
    static constexpr int kHeight = 52;
};

// A tab widget whose strip is a `SettingsTabBar` (`setTabBar` is protected).
class SettingsTabs final : public QTabWidget {
  public:
    // QTabWidget requires its tab bar to be set before the first tab is added, so this happens in
    // the constructor.
    explicit SettingsTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new SettingsTabBar(this)); }
};

}  // namespace

SettingsWindow::SettingsWindow(const AppContext& context, Parts parts, SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Settings"));
    setFixedSize(kWidth, kHeight);

    SettingsEnvironment environment;
    environment.mirrors = &parts.mirrors;
    environment.environmentModel = &parts.environment;
    environment.store = std::move(parts.store);
    environment.presenter = context.presenter;
    environment.notifier = context.notifier ? context.notifier : std::make_shared<UnavailableNotifier>();
    environment.updater = context.updater;
    environment.clock = context.clock ? context.clock : std::move(parts.clock);
    environment.defaultsChanges = context.defaultsChanges;
    assert(environment.defaultsChanges != nullptr && "the Settings window follows the session's settings watch");
    // Made before the tabs, because SettingsForm skips the check of a write when its environment
    // holds no write check.
    writeCheck_ = new SettingsWriteCheck(environment.store, environment.presenter, this);
    environment.writeCheck = writeCheck_;
    environment.diskAlerts = &parts.environment.diskAlerts();
    environment.services = filled(std::move(services));
    environment.onLowDiskSettingsChanged = environment.services.onLowDiskSettingsChanged;
    if (!environment.onLowDiskSettingsChanged) environment.onLowDiskSettingsChanged = std::move(parts.onLowDiskSettingsChanged);

    tabs_ = new SettingsTabs(this);
    tabs_->setDocumentMode(true);
    // A form tab keeps its own copy of the environment, so a field set after this loop would not
    // reach it. The tabs are added without icons, which tintTabIcons supplies.
    for (const TabItem& item : kTabItems) tabs_->addTab(item.make(environment), QString::fromUtf8(item.title));
    tabs_->setCurrentIndex(0);
    style::followPalette(tabs_, [this] { tintTabIcons(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    // Escape and Ctrl+W close the window, as they close every secondary
    // window on Linux desktops.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // The window context lets the keys work whichever control inside the window has the focus.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::tintTabIcons() {
    // The ink colour is drawn into the icons, so a palette change needs new icons and not just a
    // repaint.
    const QColor ink = style::primary(tabs_->palette());
    // Tab i is taken to be table row i, so pages must be added in table order. The second bound
    // keeps a tab added outside the table from reading past its end.
    for (int i = 0; i < tabs_->count() && i < int(kTabItems.size()); ++i) {
        tabs_->setTabIcon(i, Symbols::icon(kTabItems[std::size_t(i)].symbol, ink));
    }
    tabs_->tabBar()->update();
}

// Matching by class keeps the accessors right when table rows are reordered. The first match wins,
// so a page class should appear in one row only, and qobject_cast needs Q_OBJECT in that class.
template <typename Tab>
Tab* SettingsWindow::page() const {
    for (int i = 0; i < tabs_->count(); ++i) {
        if (auto* tab = qobject_cast<Tab*>(tabs_->widget(i))) return tab;
    }
    return nullptr;
}

GeneralSettingsTab* SettingsWindow::general() const { return page<GeneralSettingsTab>(); }
ScanningSettingsTab* SettingsWindow::scanning() const { return page<ScanningSettingsTab>(); }
CleanupSettingsTab* SettingsWindow::cleanup() const { return page<CleanupSettingsTab>(); }
AlertsSettingsTab* SettingsWindow::alerts() const { return page<AlertsSettingsTab>(); }
QuickSearchSettingsTab* SettingsWindow::quickSearch() const { return page<QuickSearchSettingsTab>(); }
UpdatesSettingsTab* SettingsWindow::updates() const { return page<UpdatesSettingsTab>(); }
AboutSettingsTab* SettingsWindow::about() const { return page<AboutSettingsTab>(); }

}  // namespace tarnwick
