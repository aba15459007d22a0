#include "Tarnwick/Views/Settings/SettingsWindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/Autostart.h"
#include "Tarnwick/Services/CommandLineToolInstaller.h"
#include "Tarnwick/Services/DefaultsChanges.h"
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

QPointer<SettingsWindow>& instance() {
    static QPointer<SettingsWindow> window;
    return window;
}

// The tabs' titles and symbols, in order.
struct TabItem {
    const char* title;
    const char* symbol;
};
constexpr std::array<TabItem, 7> kTabItems = {{
    {"General", "gearshape"},
    {"Scanning", "magnifyingglass"},
    {"Cleanup", "trash"},
    {"Alerts", "bell"},
    {"Quick Search", "command"},
    {"Updates", "arrow.down.circle"},
    {"About", "info.circle"},
}};

// Fills every empty member with the program's own.
SettingsServices filled(SettingsServices services) {
    if (services.applicationFolder.empty()) {
        services.applicationFolder = QCoreApplication::applicationDirPath().toStdString();
    }
    if (!services.installTool) {
        services.installTool = [installer = std::make_shared<CommandLineToolInstaller>()](
                                   const CommandLineToolLocation& location, QObject* context,
                                   std::function<void(std::string)> done) {
            installer->installInBackground(location, context, std::move(done));
        };
    }
    if (!services.autostart) {
        services.autostart = std::make_shared<XdgAutostart>(XdgAutostart::defaultConfigHome(),
                                                            QCoreApplication::applicationFilePath().toStdString());
    }
    if (!services.projectVersion) services.projectVersion = QCoreApplication::applicationVersion();
    return services;
}

}  // namespace

SettingsWindow::SettingsWindow(const AppContext& context, SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Settings"));
    setFixedSize(kWidth, kHeight);
    AppModel* model = context.model;

    SettingsEnvironment environment;
    environment.model = model;
    // The model's own store, so that its subscription sees every write.
    environment.store = model->settings().store();
    environment.presenter = context.presenter;
    environment.notifier = context.notifier ? context.notifier : std::make_shared<UnavailableNotifier>();
    environment.updater = context.updater;
    environment.clock = context.clock ? context.clock : model->clock();
    environment.defaultsChanges = context.defaultsChanges;
    if (!environment.defaultsChanges) {
        ownDefaultsChanges_ = std::make_unique<DefaultsChanges>(environment.store);
        environment.defaultsChanges = ownDefaultsChanges_.get();
    }
    writeCheck_ = new SettingsWriteCheck(environment.store, environment.presenter, this);
    environment.writeCheck = writeCheck_;
    environment.diskAlerts = &model->diskAlerts();
    environment.services = filled(std::move(services));
    environment.onLowDiskSettingsChanged = environment.services.onLowDiskSettingsChanged;
    if (!environment.onLowDiskSettingsChanged) {
        environment.onLowDiskSettingsChanged = [model = QPointer<AppModel>(model)] {
            if (model) onLowDiskSettingsChanged(*model);
        };
    }

    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // A smaller title keeps most of the seven tabs in view; the bar scrolls
    // for the rest.
    tabs_->setIconSize(QSize(14, 14));
    tabs_->tabBar()->setFont(style::font(style::TextStyle::callout));
    general_ = new GeneralSettingsTab(environment);
    scanning_ = new ScanningSettingsTab(environment);
    cleanup_ = new CleanupSettingsTab(environment);
    alerts_ = new AlertsSettingsTab(environment);
    quickSearch_ = new QuickSearchSettingsTab(environment);
    updates_ = new UpdatesSettingsTab(environment);
    about_ = new AboutSettingsTab(*environment.services.projectVersion);
    const std::array<QWidget*, 7> pages = {general_, scanning_, cleanup_, alerts_, quickSearch_, updates_, about_};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        tabs_->addTab(pages[i], QString::fromUtf8(kTabItems[i].title));
    }
    tabs_->setCurrentIndex(0);
    style::followPalette(tabs_, [this] { tintTabIcons(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::tintTabIcons() {
    const QColor ink = style::primary(tabs_->palette());
    for (int i = 0; i < tabs_->count() && i < int(kTabItems.size()); ++i) {
        tabs_->setTabIcon(i, Symbols::icon(kTabItems[std::size_t(i)].symbol, ink));
    }
}

SettingsWindow* SettingsWindow::open(const AppContext& context, SettingsServices services) {
    QPointer<SettingsWindow>& window = instance();
    if (!window) {
        window = new SettingsWindow(context, std::move(services));
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SettingsWindow* SettingsWindow::current() { return instance(); }

}  // namespace tarnwick
