#include "Tarnwick/App/AppStartup.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <memory>

#include "Tarnwick/App/IconTheme.h"
#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Intents/TarnwickActions.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Services/Autostart.h"
#include "Tarnwick/Services/CommandLineToolInstaller.h"
#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/FreedesktopDesktopServices.h"
#include "Tarnwick/Services/LocalNotifications.h"
#include "Tarnwick/MenuBar/TrayItem.h"
#include "Tarnwick/Views/Components/Appearance.h"
#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Views/Components/DialogPresenter.h"
#include "Tarnwick/Views/Components/PreviewWindow.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/ApplicationIcon.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Shell/AppMenus.h"
#include "Tarnwick/Views/Shell/ContentView.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "Tarnwick/Views/Settings/SettingsWindow.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Store/ScanHistory.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Support/Utf8.h"

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "0.0.0"
#endif

namespace tarnwick {
namespace {

// Hands the launch to the running Tarnwick and answers the exit code. Names
// that are not folders (already said on standard error) are not handed on:
// the running window is left alone and the exit says that nothing opened.
// Otherwise asks it to come to the front and to scan the folder, when there
// is one, and says why when it could not be asked.
int forwardToRunningInstance(QDBusConnection& bus, const LaunchArguments& launch) {
    if (!launch.folder && !launch.notFolders.empty()) return 1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kTarnwickBusName), QString::fromLatin1(kActionsObjectPath),
        QString::fromLatin1(kActionsInterface), QStringLiteral("OpenInTarnwick"));
    call << (launch.folder ? folderBusArgument(*launch.folder) : QString());
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ErrorMessage) return 0;
    std::fprintf(stderr, "tarnwick-app: the running Tarnwick did not answer: %s\n",
                 displayText(reply.errorMessage().toStdString()).c_str());
    return 1;
}

}  // namespace

void connectSession(MainWindow& window, AppModel& model, DefaultsChanges* defaults) {
    // The coalesced, queued signal, delivered on this thread: never the
    // store's own callback, which runs on the writing thread.
    if (defaults != nullptr) {
        QObject::connect(defaults, &DefaultsChanges::defaultsChanged, &model.mirrors(),
                         &SettingsMirrors::syncFromDefaults);
    }
    QObject::connect(
        &window, &MainWindow::shown, &model,
        [&model] {
            model.applyAppearance();
            model.environment().refreshFullDiskAccess();
        },
        Qt::QueuedConnection);
}

AppSession::AppSession(QCoreApplication& application, AppModel::Services services, const StartupHooks& hooks,
                       FileActions::Services actionServices)
    : settings_(services.settingsStore),
      fileChanges_(std::make_unique<FileChanges>()),
      icons_(std::make_unique<IconCache>()),
      preview_(std::make_unique<PreviewController>()),
      linkIndexBuilds_(services.linkIndexBuilds ? services.linkIndexBuilds
                                                : std::make_shared<LinkIndexBuilds>()) {
    // One files-changed signal: the file actions post it, the model listens.
    if (services.fileChanges == nullptr) services.fileChanges = fileChanges_.get();
    if (actionServices.fileChanges == nullptr) actionServices.fileChanges = services.fileChanges;
    services.linkIndexBuilds = linkIndexBuilds_;
    std::shared_ptr<Presenter> presenter = services.presenter;
    std::shared_ptr<Notifier> notifier = services.notifier;
    if (!actionServices.presenter) actionServices.presenter = presenter;
    if (!actionServices.desktop) actionServices.desktop = std::make_shared<FreedesktopDesktopServices>();
    if (!actionServices.preview) {
        actionServices.preview = [preview = preview_.get()](const std::vector<FileURL>& urls) {
            preview->toggle(urls);
        };
    }
    auto fileActions = std::make_shared<FileActions>(std::move(actionServices));
    // The Preview window follows the session's controller: Go ▸ Preview, Space
    // in a view and the inspector's Preview all show it.
    previewWindow_ = std::make_unique<PreviewWindow>(*preview_);
    // The model's default Trash actions go through the session's file actions.
    if (!services.trashAction) {
        services.trashAction = [actions = fileActions](std::vector<FileURL> urls, bool confirm,
                                                       TrashCompletion done) {
            actions->moveToTrash(std::move(urls), confirm, std::move(done));
        };
    }
    if (!services.emptyTrashAction) {
        services.emptyTrashAction = [actions = fileActions](std::function<void(EmptyTrashResult)> done) {
            actions->emptyTrash(std::move(done));
        };
    }
    if (!services.guardedTrashAction) {
        services.guardedTrashAction = [actions = fileActions](std::vector<FileURL> urls, TrashGuards guards,
                                                              bool confirm, TrashCompletion done) {
            actions->moveToTrash(std::move(urls), std::move(guards), confirm, std::move(done));
        };
    }
    model_ = std::make_unique<AppModel>(std::move(services));
    AppModel* model = model_.get();
    defaultsChanges_ = std::make_unique<DefaultsChanges>(settings_);
    context_.model = model;
    context_.fileActions = fileActions;
    context_.icons = icons_.get();
    context_.preview = preview_.get();
    context_.fileChanges = model->services().fileChanges;
    context_.clock = model->clock();
    context_.presenter = presenter;
    context_.desktop = fileActions->desktop();
    context_.notifier = notifier;
    context_.settingsStore = settings_;
    context_.defaultsChanges = defaultsChanges_.get();
    context_.updater = std::make_shared<InertUpdaterService>(settings_, presenter);

    // The command table over the context, made here and handed to the
    // window, the toolbar, the sidebar and the tray.
    CommandContext commandContext;
    commandContext.app = &context_;
    commandContext.quit = hooks.quit ? hooks.quit : [] { QCoreApplication::quit(); };
    // No update framework is present on Linux: the service says so.
    commandContext.checkForUpdates = [updater = context_.updater] { updater->checkForUpdates(); };
    commandContext.showAbout = [this] {
        // Opened window-modal without a nested event loop.
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tarnwick"),
                                    QStringLiteral("Tarnwick %1").arg(QCoreApplication::applicationVersion()),
                                    QMessageBox::Ok, window_.get());
        box->setIconPixmap(applicationIcon().pixmap(QSize(64, 64), box->devicePixelRatioF()));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    if (hooks.openSettings) {
        commandContext.openSettings = [open = hooks.openSettings, model] { open(*model); };
    }
    editFocusedWidget(commandContext);
    commands_ = std::make_unique<AppCommands>(std::move(commandContext));
    context_.commands = commands_.get();

    // The shared date formatters load the locale's data the first time a
    // date is written as text (the sidebar's recent scans once a scan is
    // kept, a screen's "scanned 2 minutes ago"): several milliseconds that
    // would otherwise land in one turn of the GUI thread. They are safe on
    // any thread, so they are built on the pool now; a GUI-thread caller that
    // comes first waits for the same build, never a second one.
    runInBackground([] { DateFormatters::shared(); });

    window_ = std::make_unique<MainWindow>(commands_.get());
    window_->setLaunchBridge(hooks.launch);
    // Preview opens over the main window, in front of it.
    previewWindow_->setAnchorWindow(window_.get());
    ContentView::Services content;
    content.updater = context_.updater;
    installMainContent(*window_, context_, std::move(content));
    connectSession(*window_, *model, defaultsChanges_.get());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, model, [model] { model->shutDown(); });
    if (hooks.windowCreated) hooks.windowCreated(*window_);

    tray_ = std::make_unique<TrayItem>(model->environment(), *commands_,
                                       [window = window_.get()] { window->bringToFront(); });
    applyTraySetting();
    QObject::connect(defaultsChanges_.get(), &DefaultsChanges::defaultsChanged, tray_.get(),
                     [this] { applyTraySetting(); });
    // A tray that comes or goes later: the last window's close quits only
    // while there is no icon to reopen it from.
    QObject::connect(tray_.get(), &TrayItem::shownChanged, tray_.get(),
                     [](bool shown) { QApplication::setQuitOnLastWindowClosed(!shown); });
}

AppSession::~AppSession() {
    // The Settings window reaches the model and the settings watch: it goes
    // first; the Preview window goes before the controller it follows.
    delete settingsWindow_.data();
    previewWindow_.reset();
    // Screens the window retired with `deleteLater` still point into the
    // model: they go with the window, before the model, even when no event
    // loop runs again to delete them.
    tray_.reset();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

SettingsWindow* AppSession::openSettings() {
    if (!settingsWindow_) {
        SettingsServices services;
        services.installTool = [installer = std::make_shared<CommandLineToolInstaller>()](
                                   const CommandLineToolLocation& location, QObject* context,
                                   std::function<void(std::string)> done) {
            installer->installInBackground(location, context, std::move(done));
        };
        services.autostart = std::make_shared<XdgAutostart>(XdgAutostart::defaultConfigHome(),
                                                            QCoreApplication::applicationFilePath().toStdString());
        AppModel* model = context_.model;
        SettingsWindow::Parts parts{model->mirrors(), model->environment(), model->settings().store(), model->clock(),
                                    [model = QPointer<AppModel>(model)] {
                                        if (model) onLowDiskSettingsChanged(*model);
                                    }};
        settingsWindow_ = new SettingsWindow(context_, std::move(parts), std::move(services));
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The quick-search panel lies over the main window and would stay there,
    // holding the keys, behind the window the user turned to.
    context_.model->navigation().setShowQuickSearch(false);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
    return settingsWindow_;
}

SettingsWindow* AppSession::settingsWindow() const { return settingsWindow_; }

void AppSession::applyTraySetting() {
    QApplication::setQuitOnLastWindowClosed(!tray_->setShown(showMenuBarItemSetting(*settings_)));
}

bool startedByBus(const QStringList& arguments) {
    return arguments.mid(1).contains(QString::fromLatin1(kBusActivationArgument));
}

LaunchArguments launchArguments(const std::vector<std::string>& arguments) {
    LaunchArguments launch;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& given = arguments[i];
        if (given == kBusActivationArgument || given.empty()) continue;
        const std::string path = canonicalPath(given);
        const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
        if (metadata && metadata->isDirectory) {
            launch.folder = path;
            launch.notFolders.clear();
            return launch;
        }
        launch.notFolders.push_back(given);
    }
    return launch;
}

int runTarnwickApp(int& argc, char** argv, const StartupHooks& hooks) {
    QApplication::setStyle(new ApplicationStyle);
    QApplication app(argc, argv);
    keepSharedPoolThreads();
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.app"));
    setUpIconTheme();
    QApplication::setWindowIcon(applicationIcon());

    // The window is made after the name is ours; the actions reach it through
    // this pointer.
    QPointer<MainWindow> window;
    bool windowShown = false;
    // Where the window hands the model to the actions; it outlives both.
    AppLaunchBridge launch;
    const bool byBus = startedByBus(QCoreApplication::arguments());
    // The arguments as the system passed them: QApplication has taken its own
    // options out of argv, and a name that is not UTF-8 keeps its bytes here
    // (the decoded arguments would have replaced them).
    const LaunchArguments launchArgs = launchArguments(std::vector<std::string>(argv, argv + argc));
    for (const std::string& path : launchArgs.notFolders) {
        std::fprintf(stderr, "tarnwick-app: not a folder: %s\n", displayText(path).c_str());
    }
    // A folder from the command line waits for the window, as an action's does.
    if (launchArgs.folder) launch.setPendingScanPath(*launchArgs.folder);

    QDBusConnection bus = QDBusConnection::sessionBus();
    std::unique_ptr<TarnwickActions> actions;
    if (bus.isConnected()) {
        TarnwickActions::Services services;
        services.activate = [&window] {
            if (window) window->bringToFront();
        };
        services.answered = [&] {
            // A process the bus started for an answer-only action, with no
            // window shown and no tray to keep it, ends once it has answered.
            if (byBus && !windowShown && QApplication::quitOnLastWindowClosed() && actions &&
                actions->pendingCalls() == 0) {
                QApplication::quit();
            }
        };
        services.launch = &launch;
        actions = std::make_unique<TarnwickActions>(std::move(services));
        actions->registerOn(bus);
        const auto claimed = bus.interface()->registerService(
            QString::fromLatin1(kTarnwickBusName), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
            actions.reset();
            return forwardToRunningInstance(bus, launchArgs);
        }
    }

    auto notifier = std::make_shared<LocalNotifications>(bus, bus.isConnected());
    AppModel::Services services;
    // The run's one settings store, over the file of the moment.
    services.settingsStore = std::make_shared<SettingsStore>(SettingsStore::defaultFilePath());
    services.historyStore = std::make_shared<ScanHistoryFile>(ScanHistoryStore::defaultDirectory(), 200);
    auto presenter = std::make_shared<DialogPresenter>();
    services.presenter = presenter;
    services.notifier = notifier;
    // Asks the desktop for light or dark at once (without waiting); the model
    // hands it the `theme` setting now and whenever the setting changes.
    AppearanceFollower::Options appearanceOptions;
    appearanceOptions.bus = bus;
    AppearanceFollower appearance(std::move(appearanceOptions));
    services.appearanceHook = [&appearance](AppTheme theme) { appearance.setTheme(theme); };

    // Edit ▸ Settings… opens the Settings window over the session's context.
    StartupHooks runHooks = hooks;
    runHooks.launch = &launch;
    AppSession* running = nullptr;
    if (!runHooks.openSettings) {
        runHooks.openSettings = [&running](AppModel&) {
            if (running) running->openSettings();
        };
    }
    AppSession session(app, std::move(services), runHooks);
    running = &session;
    window = &session.window();
    QObject::connect(window, &MainWindow::shown, [&windowShown] { windowShown = true; });

    // Only an open action brings the window up in a process the bus started.
    if (!byBus) session.window().show();

    // The delegate's launch work: start the schedule when a model is known.
    if (AppModel* launched = launch.model()) launched->startScheduledSnapshots();

    const int code = app.exec();
    actions.reset();
    // The model stopped its work when the application was about to quit; what
    // is still ending (a picture drawn with the application's fonts, a move to
    // the Trash) ends before the application goes.
    longWorkPool().waitForDone(5'000);
    return code;
}

}  // namespace tarnwick
