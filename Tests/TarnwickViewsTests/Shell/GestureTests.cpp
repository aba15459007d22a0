// Every screen's gestures, made on the window as the program builds it (the
// session's composition root: the real model, the content, every screen) over
// a small home scanned for real, driven through Qt's events on the real
// widgets, with the test presenter answering the questions and the Trash a
// real one in the test's home. Each row is a gesture and what the user then
// sees; each table runs in four states of the home: a fresh scan, after a
// move, after a rescan, and after the Trash was emptied. The suite runs under
// the sanitizers: a gesture that reaches freed memory fails its row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/ModelInputs.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/LinkedFiles.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/App/AppStartup.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Applications/ApplicationsView.h"
#include "Tarnwick/Views/Duplicates/DuplicateGroupsView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesTexts.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/PreviewWindow.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Snapshots/SnapshotList.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "Tarnwick/Views/QuickSearch/QuickSearchOverlay.h"
#include "Tarnwick/Views/Settings/SettingsWindow.h"
#include "Tarnwick/Views/Shell/BreadcrumbBar.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "Tarnwick/Views/Shell/SidebarStorage.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/CleanupRule.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

enum class HomeState { fresh, afterMove, afterRescan, afterEmptyTrash };

std::string stateName(HomeState state) {
    switch (state) {
        case HomeState::fresh: return "fresh scan";
        case HomeState::afterMove: return "after a move";
        case HomeState::afterRescan: return "after a rescan";
        case HomeState::afterEmptyTrash: return "after Empty Trash";
    }
    return {};
}

class NoMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override {}
};

constexpr int kPatienceMs = 8000;

// Once armed, holds a scan where it has read the Trash's files/ folder until
// opened, so that the tree it builds keeps the items the Trash held then.
class TrashListingHold {
  public:
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        open_ = true;
        changed_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    // Called by a scan's reader after listing the Trash's files/.
    void pass() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool open_ = false;
    int waiting_ = 0;
};

// The real reader, which stops at the hold after listing a folder named
// "files" (only the Trash's, in the fixture home).
class HeldTrashListing final : public testing::ForwardingDirectorySource {
  public:
    explicit HeldTrashListing(std::shared_ptr<TrashListingHold> hold)
        : ForwardingDirectorySource(DirectoryReader::factory()()), hold_(std::move(hold)) {}
    Result<int, DirectoryReadError> openFolder(const std::string& path) override {
        auto opened = ForwardingDirectorySource::openFolder(path);
        if (opened.ok() && path.ends_with("/files")) trashFiles_ = opened.value();
        return opened;
    }
    Result<int, DirectoryReadError> openFolderAt(int parentFd, const std::string& name) override {
        auto opened = ForwardingDirectorySource::openFolderAt(parentFd, name);
        if (opened.ok() && name == "files") trashFiles_ = opened.value();
        return opened;
    }
    bool readEntries(int fd, std::uint64_t deviceID, std::vector<RawDirectoryEntry>& entries) override {
        const bool read = ForwardingDirectorySource::readEntries(fd, deviceID, entries);
        if (fd == trashFiles_) hold_->pass();
        return read;
    }
    void closeFolder(int fd) override {
        if (fd == trashFiles_) trashFiles_ = -1;
        ForwardingDirectorySource::closeFolder(fd);
    }

  private:
    std::shared_ptr<TrashListingHold> hold_;
    int trashFiles_ = -1;
};

// The session, its home and the gestures on its window.
class GestureSession {
  public:
    // `rules`: the cleanup rules the user saved before the session started
    // (none: the stored list stays unwritten).
    explicit GestureSession(const std::function<std::vector<CleanupRule>(const std::string& home)>& rules = {}) {
        home_ = QFile::encodeName(testing::testHome()).toStdString();
        makeHome();
        AppModel::Services services;
        services.settingsStore = std::make_shared<SettingsStore>(home_ + "/.config/tarnwick-settings.json");
        if (rules) AppSettings(services.settingsStore).setCleanupRules(rules(home_));
        services.historyStore = std::make_shared<testing::FixedHistory>();
        services.spaceMonitorFactory = [](auto) { return std::make_unique<NoMonitor>(); };
        services.fullDiskAccessProbe = [] { return FullDiskAccessStatus::granted; };
        services.presenter = presenter;
        services.scanner = DiskScanner([hold = trashHold] { return std::make_unique<HeldTrashListing>(hold); });
        services.snapshotsDirectory = home_ + "/.local/state/snapshots";
        // The home's own Trash only: never another volume's, which belongs
        // to the machine's user.
        const auto homeTrash = [home = home_] {
            const std::string folder = home + "/.local/share/Trash";
            // The freedesktop move, which tells what it found of each item,
            // as the program's own Trash does.
            return TrashService(home, folder, [] { return std::vector<std::string>{}; });
        };
        services.trashSummaryProvider = [homeTrash] { return homeTrash().summary(DiskScanner()); };
        services.spaceSaversTrash = [homeTrash](const std::string&) { return homeTrash(); };
        services.volumeProvider = [] {
            VolumeReading reading;
            reading.bootVolume = testing::volumeAt("/", 500'000'000'000, 100'000'000'000);
            reading.volumes = {*reading.bootVolume};
            return reading;
        };
        FileActions::Services actionServices;
        actionServices.trashService = homeTrash;
        actionServices.desktop = desktop;
        actionServices.clipboard = [this](const QString& text) { clipboard = text; };
        hooks_.quit = [this] { ++quitsAsked; };
        // As the program opens it: the session's one Settings window.
        hooks_.openSettings = [this](AppModel&) { session->openSettings(); };
        session = std::make_unique<AppSession>(*QCoreApplication::instance(), std::move(services), hooks_,
                                               std::move(actionServices));
        MainWindow& window = session->window();
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
    ~GestureSession() {
        trashHold->open();
        for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr;
             popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        session->model().shutDown();
        (void)testing::drainBackgroundWork();
        session.reset();
    }

    AppModel& model() { return session->model(); }
    MainWindow& window() { return session->window(); }
    const std::string& home() const { return home_; }
    std::string at(const std::string& relative) const { return home_ + "/" + relative; }

    // The fixture home: folders to drill into, files to move, an installer
    // of Space Savers' size, a pair of copies and an installed AppImage.
    void makeHome() {
        file("Projects/alpha/a1.bin", 3'000'000);
        file("Projects/alpha/a2.bin", 2'000'000);
        file("Projects/alpha/sub/a3.bin", 1'000'000);
        file("Projects/beta/b1.bin", 2'500'000);
        file("Projects/report.pdf", 4'000'000);
        file("Projects/draft.txt", 3'500'000);
        file("Projects/scratch.bin", 3'200'000);
        file("Videos/film.mkv", 3'000'000);
        file("Videos/clip.mp4", 1'500'000);
        file("Downloads/distro-12.iso", 60'000'000);
        file("Pictures/beach.jpg", 1'300'000, 'b');
        file("Pictures/Backup/beach copy.jpg", 1'300'000, 'b');
        file("Applications/Sketcher-5.2.AppImage", 2'000'000, 'k');
        ::chmod(at("Applications/Sketcher-5.2.AppImage").c_str(), 0755);
    }
    void file(const std::string& relative, std::int64_t bytes, char fill = 0) {
        const std::filesystem::path path = at(relative);
        std::filesystem::create_directories(path.parent_path());
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        if (fill == 0) {
            // Blocks taken on the disk without writing them: the size on disk
            // of a real file.
            ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0) << relative;
        } else {
            const std::string chunk(64 * 1024, fill);
            std::int64_t left = bytes;
            while (left > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size()));
                ASSERT_EQ(::write(fd, chunk.data(), n), static_cast<ssize_t>(n));
                left -= static_cast<std::int64_t>(n);
            }
        }
        ::close(fd);
    }
    // A second name for the file at `existing` (both relative to the home).
    void link(const std::string& existing, const std::string& relative) {
        const std::filesystem::path path = at(relative);
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(::link(at(existing).c_str(), path.c_str()), 0) << relative;
    }

    // --- Waiting, and answering the questions asked meanwhile ------------------

    // Answers every open question the way a user who goes ahead does: the
    // destructive button, else the first; a panel is cancelled.
    void answerQuestions() {
        while (presenter->unanswered() > 0) {
            const auto& requests = presenter->requests();
            const testing::FakePresenter::Request& asked = requests[requests.size() - presenter->unanswered()];
            using Kind = testing::FakePresenter::Request::Kind;
            if (asked.kind == Kind::confirmation) {
                ++questions;
                const int button = asked.confirmation.destructiveButton >= 0 ? asked.confirmation.destructiveButton : 0;
                presenter->answerPending(testing::FakePresenter::Answer(button));
            } else if (asked.kind == Kind::alert) {
                presenter->answerPending(testing::FakePresenter::Answer(0));
            } else {
                presenter->answerPending(testing::FakePresenter::Answer(std::optional<std::string>()));
            }
        }
    }
    bool waitFor(const std::function<bool()>& done, int patienceMs = kPatienceMs) {
        return QTest::qWaitFor(
            [&] {
                answerQuestions();
                return done();
            },
            patienceMs);
    }

    // --- The tree ------------------------------------------------------------------

    NodeRef node(const std::string& relative) const {
        const NodeRef root = session->model().scanRoad().scanRoot();
        if (!root) return nullptr;
        if (relative.empty()) return root;
        const FileNode* found = root->node(at(relative));
        return found != nullptr ? NodeRef(root, found) : nullptr;
    }
    bool removed(const std::string& relative) {
        const NodeRef n = node(relative);
        return n && session->model().cleanup().removedNodes().contains(*n);
    }
    bool inTrash(const std::string& name) const {
        return std::filesystem::exists(home_ + "/.local/share/Trash/files/" + name);
    }
    bool onDisk(const std::string& relative) const { return std::filesystem::exists(at(relative)); }
    const FileNode* focus() { return session->model().navigation().focus().get(); }
    const FileNode* selection() { return session->model().navigation().selection().get(); }

    bool scanComplete() { return session->model().scanRoad().scanState().kind() == ScanState::Kind::complete; }
    void scanHome() {
        session->model().scanRoad().scan(ScanTarget::home());
        ASSERT_TRUE(waitFor([&] { return scanComplete() && node("Projects"); }));
    }
    // Brings the home to `state`: the first move is Videos/clip.mp4, from
    // Explore's context menu in the Table.
    void enter(HomeState state) {
        scanHome();
        if (state == HomeState::fresh) return;
        showTab(WorkspaceTab::explore);
        setMode(VizMode::table);
        focusOn("Videos");
        ASSERT_TRUE(contextAction("Videos/clip.mp4", "Move to Trash…"));
        ASSERT_TRUE(waitFor([&] { return removed("Videos/clip.mp4") && !isBusy(); }));
        ASSERT_TRUE(inTrash("clip.mp4"));
        if (state == HomeState::afterRescan) {
            triggerCommand(CommandId::rescan);
            ASSERT_TRUE(waitFor([&] { return scanComplete() && node("Projects"); }));
        } else if (state == HomeState::afterEmptyTrash) {
            bool emptied = false;
            session->model().emptyTrash([&] { emptied = true; });
            ASSERT_TRUE(waitFor([&] { return emptied; }));
            ASSERT_FALSE(inTrash("clip.mp4"));
        }
        session->model().navigation().goToRoot();
    }
    bool isBusy() {
        return session->model().cleanup().isPruning();
    }

    // --- Commands, tabs and modes -------------------------------------------------

    QAction* command(CommandId id, const QString& title = {}) {
        for (const AppCommands::Entry& entry : session->commands().entries()) {
            if (entry.action != nullptr && entry.command->id == id &&
                (title.isEmpty() || entry.command->title == title)) {
                return entry.action;
            }
        }
        return nullptr;
    }
    void triggerCommand(CommandId id, const QString& title = {}) {
        QAction* action = command(id, title);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }
    // Clicks the sidebar's row of `tab`.
    void showTab(WorkspaceTab tab) {
        for (QAbstractButton* row : window().findChildren<QAbstractButton*>()) {
            if (row->property("tab").toString() == utf8Text(rawValue(tab)) && row->isVisible()) {
                QTest::mouseClick(row, Qt::LeftButton);
                break;
            }
        }
        ASSERT_EQ(session->model().navigation().tab(), tab);
    }
    void setMode(VizMode mode) {
        triggerCommand(CommandId::vizMode, utf8Text(caseInfo(mode).title));
        mode_ = mode;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void focusOn(const std::string& relative) {
        session->model().navigation().setFocus(node(relative));
        session->model().navigation().setSelection(nullptr);
    }

    template <typename T>
    T* shown() {
        for (T* widget : window().findChildren<T*>()) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // --- Where a node is drawn in the shown visualization ------------------------

    struct Spot {
        QWidget* widget = nullptr;  // what takes the mouse
        QWidget* keys = nullptr;    // what takes the keys
        QPoint point;
    };
    std::optional<Spot> spotOf(const std::string& relative) {
        const NodeRef target = node(relative);
        if (!target) return std::nullopt;
        const FileNode* wanted = target.get();
        switch (mode_) {
            case VizMode::treemap: {
                auto* view = shown<TreemapView>();
                if (view == nullptr || view->rebuildPending()) return std::nullopt;
                const auto rect = view->rectFor(wanted);
                if (!rect || rect->width() < 4 || rect->height() < 4) return std::nullopt;
                // A folder's own margin, outside its children.
                const QPointF inside = wanted->isDirectory() ? rect->topLeft() + QPointF(1.5, 1.5) : rect->center();
                return Spot{view, view, inside.toPoint()};
            }
            case VizMode::icicle: {
                auto* view = shown<IcicleView>();
                if (view == nullptr || view->canvas()->rebuildPending()) return std::nullopt;
                const auto rect = view->canvas()->rectFor(wanted);
                if (!rect) return std::nullopt;
                return Spot{view->canvas(), view->canvas(), rect->center().toPoint()};
            }
            case VizMode::sunburst: {
                auto* view = shown<SunburstView>();
                if (view == nullptr || view->rebuildPending()) return std::nullopt;
                const QPointF centre = view->currentPicture().rect.center();
                for (const auto& arc : view->currentPicture().arcs) {
                    if (arc.node.get() != wanted) continue;
                    const double angle = (arc.startAngle + arc.endAngle) / 2;
                    const double radius = (arc.innerRadius + arc.outerRadius) / 2;
                    const QPointF middle(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
                    return Spot{view, view, middle.toPoint()};
                }
                return std::nullopt;
            }
            case VizMode::bars: {
                auto* view = shown<BarsView>();
                if (view == nullptr) return std::nullopt;
                const int row = view->rowsModel()->rowOf(wanted);
                if (row < 0) return std::nullopt;
                const QRect rect = view->list()->visualRect(view->rowsModel()->index(row));
                if (rect.isEmpty()) return std::nullopt;
                return Spot{view->list()->viewport(), view->list(), rect.center()};
            }
            case VizMode::table: {
                auto* view = shown<FileTableView>();
                if (view == nullptr) return std::nullopt;
                auto* rows = qobject_cast<FileTableModel*>(view->model());
                if (rows == nullptr || rows->rowsPending()) return std::nullopt;
                for (std::size_t i = 0; i < rows->rows().size(); ++i) {
                    if (rows->rows()[i].node.get() != wanted || rows->rows()[i].namedFiles) continue;
                    const QRect rect = view->visualRect(rows->index(static_cast<int>(i), FileTableModel::name));
                    if (rect.isEmpty()) return std::nullopt;
                    return Spot{view->viewport(), view, rect.center()};
                }
                return std::nullopt;
            }
            case VizMode::folders: {
                auto* view = shown<FoldersView>();
                if (view == nullptr) return std::nullopt;
                for (FolderColumn* column : view->columns()) {
                    if (column->folder().get() != wanted->parent()) continue;
                    const int row = column->rowsModel()->rowOf(wanted);
                    if (row < 0) return std::nullopt;
                    const QRect rect = column->list()->visualRect(column->rowsModel()->index(row));
                    if (rect.isEmpty()) return std::nullopt;
                    return Spot{column->list()->viewport(), column->list(), rect.center()};
                }
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // The spot, once the view shows the node (pictures are laid out on a
    // worker).
    std::optional<Spot> waitForSpot(const std::string& relative) {
        std::optional<Spot> spot;
        waitFor([&] {
            spot = spotOf(relative);
            return spot.has_value();
        });
        return spot;
    }
    // Where the Table shows the entry of the files whose names all lie in
    // `folder` (the reclaimable mode's one row for them).
    std::optional<Spot> namedFilesSpot(const std::string& folder) {
        const NodeRef target = node(folder);
        auto* view = shown<FileTableView>();
        if (!target || view == nullptr) return std::nullopt;
        auto* rows = qobject_cast<FileTableModel*>(view->model());
        if (rows == nullptr || rows->rowsPending()) return std::nullopt;
        const int row = rowOfNamedFiles(rows->rows(), target.get());
        if (row < 0) return std::nullopt;
        const QRect rect = view->visualRect(rows->index(row, FileTableModel::name));
        if (rect.isEmpty()) return std::nullopt;
        return Spot{view->viewport(), view, rect.center()};
    }
    bool listed(const std::string& relative) { return spotOf(relative).has_value(); }
    // Whether the view comes to list `relative` (or, with `wanted` false, to
    // leave it out): a move or a focus change lays the picture out again in
    // a later turn of the event loop.
    bool comesToList(const std::string& relative, bool wanted = true) {
        return waitFor([&] { return listed(relative) == wanted; });
    }

    bool click(const std::string& relative) {
        const auto spot = waitForSpot(relative);
        if (!spot) return false;
        QTest::mouseClick(spot->widget, Qt::LeftButton, {}, spot->point);
        return true;
    }
    bool doubleClick(const std::string& relative) {
        const auto spot = waitForSpot(relative);
        if (!spot) return false;
        doubleClickAt(*spot);
        return true;
    }
    static void doubleClickAt(const Spot& spot) {
        // A double click as the system delivers it: the first click, then
        // the second press reported as a double click.
        QTest::mousePress(spot.widget, Qt::LeftButton, {}, spot.point);
        QTest::mouseRelease(spot.widget, Qt::LeftButton, {}, spot.point);
        QTest::mouseDClick(spot.widget, Qt::LeftButton, {}, spot.point);
    }
    // Selects `relative` with a click and waits for the selection (a canvas
    // waits out the double-click interval first).
    bool select(const std::string& relative) {
        if (!click(relative)) return false;
        const NodeRef wanted = node(relative);
        return waitFor([&] { return selection() == wanted.get(); });
    }
    QWidget* keyTarget() {
        // A question answered earlier took the activation with it: the
        // window's shortcuts answer only in the active window.
        if (!window().isActiveWindow()) {
            window().activateWindow();
            (void)QTest::qWaitForWindowActive(&window());
        }
        if (auto spot = spotOf("Projects/report.pdf")) return spot->keys;
        return window().focusWidget() != nullptr ? window().focusWidget() : &window();
    }
    // Opens the context menu over `relative` and triggers its entry `title`
    // (mnemonics aside). False when there is no such enabled entry.
    bool contextAction(const std::string& relative, const QString& title) {
        const auto spot = waitForSpot(relative);
        if (!spot) return false;
        QMenu* menu = openMenu(*spot);
        if (menu == nullptr) return false;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (QString(action->text()).remove(QLatin1Char('&')) == title && action->isEnabled()) chosen = action;
        }
        if (chosen == nullptr) {
            menu->close();
            return false;
        }
        // As a click on the entry does: the menu closes, then the action runs.
        menu->close();
        chosen->trigger();
        return true;
    }
    // The lines of the context menu at `spot`, each marked "(disabled)" when
    // it cannot be chosen; the menu is closed again.
    std::optional<QStringList> menuLines(const Spot& spot) {
        QMenu* menu = openMenu(spot);
        if (menu == nullptr) return std::nullopt;
        QStringList lines;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            lines << QString(action->text()).remove(QLatin1Char('&')) +
                         (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        }
        menu->close();
        return lines;
    }
    // Opens the context menu at `spot` as the pointer does; null when none
    // opens.
    QMenu* openMenu(const Spot& spot) {
        // The pointer is over the item before the button goes down: the
        // canvases open the menu of the item under the pointer.
        // (A move to where the pointer already is moves nothing: step aside
        // first, as a hand does.)
        QTest::mouseMove(spot.widget, spot.point + QPoint(1, 1));
        QTest::mouseMove(spot.widget, spot.point);
        QContextMenuEvent event(QContextMenuEvent::Mouse, spot.point, spot.widget->mapToGlobal(spot.point));
        QApplication::sendEvent(spot.widget, &event);
        QMenu* menu = nullptr;
        waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                for (QMenu* m : spot.widget->window()->findChildren<QMenu*>()) {
                    if (m->isVisible()) menu = m;
                }
            }
            return menu != nullptr;
        });
        return menu;
    }
    QPushButton* inspectorButton(const QString& text) {
        for (auto* inspector : window().findChildren<NodeInspector*>()) {
            if (!inspector->isVisible()) continue;
            for (QPushButton* button : inspector->findChildren<QPushButton*>()) {
                if (button->isVisible() && button->text() == text) return button;
            }
        }
        return nullptr;
    }
    bool clickInspector(const QString& text) {
        QPushButton* button = nullptr;
        waitFor([&] {
            button = inspectorButton(text);
            return button != nullptr && button->isEnabled();
        });
        if (button == nullptr) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    bool clickCrumb(const QString& name) {
        auto* bar = shown<BreadcrumbBar>();
        if (bar == nullptr) return false;
        for (CrumbButton* crumb : bar->findChildren<CrumbButton*>()) {
            if (crumb->isVisible() && crumb->fullText() == name) {
                QTest::mouseClick(crumb, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
    bool queued(const std::string& relative) {
        const NodeRef n = node(relative);
        return n && session->model().cleanup().isQueued(*n);
    }

    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    // Where a rescan can be held (`TrashListingHold::arm`).
    std::shared_ptr<TrashListingHold> trashHold = std::make_shared<TrashListingHold>();
    std::shared_ptr<testing::FakeDesktopServices> desktop = std::make_shared<testing::FakeDesktopServices>();
    QString clipboard;
    int questions = 0;
    int quitsAsked = 0;
    std::unique_ptr<AppSession> session;

  private:
    std::string home_;
    StartupHooks hooks_;
    VizMode mode_ = VizMode::treemap;
};

// One row of a table: the gesture, and what the user then sees.
struct GestureRow {
    const char* name;
    // Sets the screen up for the gesture (a selection, a focus): not the
    // gesture under test.
    std::function<void(GestureSession&)> before;
    std::function<void(GestureSession&)> gesture;
    std::function<void(GestureSession&)> outcome;
};

void runRows(GestureSession& s, const char* table, HomeState state, const std::vector<GestureRow>& rows) {
    for (const GestureRow& row : rows) {
        SCOPED_TRACE(std::string(table) + "/" + row.name + "/" + stateName(state));
        if (row.before) row.before(s);
        if (::testing::Test::HasFatalFailure()) return;
        row.gesture(s);
        if (::testing::Test::HasFatalFailure()) return;
        row.outcome(s);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const HomeState kStates[] = {HomeState::fresh, HomeState::afterMove, HomeState::afterRescan,
                             HomeState::afterEmptyTrash};

// ---------------------------------------------------------------------------
// Explore, in each visualization

class ExploreGestures : public ::testing::TestWithParam<std::tuple<VizMode, HomeState>> {};

TEST_P(ExploreGestures, EachGestureShowsItsOutcome) {
    const auto [mode, state] = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    s.showTab(WorkspaceTab::explore);
    s.setMode(mode);
    const bool canvas = mode == VizMode::treemap || mode == VizMode::sunburst || mode == VizMode::icicle;
    // Every row starts on Projects with nothing selected.
    const auto onProjects = [](GestureSession& g) {
        g.focusOn("Projects");
        ASSERT_EQ(g.focus(), g.node("Projects").get());
    };
    const auto focused = [](const char* relative) {
        return [relative](GestureSession& g) {
            const NodeRef wanted = g.node(relative);
            EXPECT_TRUE(g.waitFor([&] { return g.focus() == wanted.get(); })) << "focus on " << relative;
        };
    };
    const auto selected = [](const char* relative) {
        return [relative](GestureSession& g) {
            const NodeRef wanted = g.node(relative);
            EXPECT_TRUE(g.waitFor([&] { return g.selection() == wanted.get(); })) << "selection " << relative;
        };
    };
    const auto movedToTrash = [](const char* relative, const char* name) {
        return [relative, name](GestureSession& g) {
            EXPECT_TRUE(g.waitFor([&] { return g.removed(relative) && !g.isBusy(); })) << relative;
            EXPECT_TRUE(g.inTrash(name));
            EXPECT_FALSE(g.onDisk(relative));
        };
    };
    std::vector<GestureRow> rows = {
        // First, before any row moves a file.
        {"the Rescan hint", nullptr, [](GestureSession&) {},
         [state](GestureSession& g) {
             const bool moved = state == HomeState::afterMove || state == HomeState::afterEmptyTrash;
             EXPECT_EQ(g.model().scanRoad().needsRescan(), moved);
         }},
        {"click a folder", onProjects, [](GestureSession& g) { ASSERT_TRUE(g.click("Projects/alpha")); },
         selected("Projects/alpha")},
        {"click a file", onProjects, [](GestureSession& g) { ASSERT_TRUE(g.click("Projects/report.pdf")); },
         selected("Projects/report.pdf")},
        {"double-click a folder", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.doubleClick("Projects/alpha")); }, focused("Projects/alpha")},
        {"double-click a file", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.doubleClick("Projects/report.pdf")); },
         [](GestureSession& g) {
             // The focus stays; the file is never opened as a folder.
             ASSERT_TRUE(testing::drainBackgroundWork());
             EXPECT_EQ(g.focus(), g.node("Projects").get());
         }},
        {"Return on a selected folder",
         [&](GestureSession& g) {
             onProjects(g);
             ASSERT_TRUE(g.select("Projects/alpha"));
         },
         [](GestureSession& g) { QTest::keyClick(g.keyTarget(), Qt::Key_Return); }, focused("Projects/alpha")},
        {"Alt+Up", onProjects, [](GestureSession& g) { QTest::keyClick(g.keyTarget(), Qt::Key_Up, Qt::AltModifier); },
         focused("")},
        {"Alt+Left",
         [&](GestureSession& g) {
             onProjects(g);
             g.focusOn("Projects/alpha");
         },
         [](GestureSession& g) { QTest::keyClick(g.keyTarget(), Qt::Key_Left, Qt::AltModifier); },
         focused("Projects")},
        {"context menu: Drill In", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/beta", "Drill In")); },
         focused("Projects/beta")},
        {"context menu: Add to Cleanup", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/report.pdf", "Add to Cleanup")); },
         [](GestureSession& g) { EXPECT_TRUE(g.queued("Projects/report.pdf")); }},
        {"context menu: Copy Path", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/report.pdf", "Copy Path")); },
         [](GestureSession& g) { EXPECT_EQ(g.clipboard.toStdString(), g.at("Projects/report.pdf")); }},
        {"context menu: Show in File Manager", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/report.pdf", "Show in File Manager")); },
         [](GestureSession& g) {
             ASSERT_FALSE(g.desktop->calls.empty());
             EXPECT_EQ(g.desktop->calls.back(), (testing::FakeDesktopServices::Call{
                                                    "showInFileManager", {g.at("Projects/report.pdf")}}));
         }},
        {"context menu: Move to Trash", onProjects,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/draft.txt", "Move to Trash…")); },
         movedToTrash("Projects/draft.txt", "draft.txt")},
        {"the moved file leaves the picture and the lists", onProjects, [](GestureSession&) {},
         [mode](GestureSession& g) {
             ASSERT_TRUE(testing::drainBackgroundWork());
             // The Table keeps it at 0 bytes; every other view drops it.
             if (mode != VizMode::table) {
                 EXPECT_TRUE(g.comesToList("Projects/draft.txt", false));
             }
             EXPECT_TRUE(g.comesToList("Projects/report.pdf"));
         }},
        // Put back as a restore tool does, then Space Savers' Refresh: the
        // pictures, which read the removed set's shared copy, draw it again.
        {"Refresh after a restore draws the item again", onProjects,
         [](GestureSession& g) {
             const std::string trash = g.home() + "/.local/share/Trash";
             ASSERT_TRUE(g.removed("Projects/draft.txt"));
             ASSERT_EQ(std::rename((trash + "/files/draft.txt").c_str(), g.at("Projects/draft.txt").c_str()), 0);
             std::filesystem::remove(trash + "/info/draft.txt.trashinfo");
             g.showTab(WorkspaceTab::spaceSavers);
             QAbstractButton* refresh = nullptr;
             ASSERT_TRUE(g.waitFor([&] {
                 refresh = nullptr;
                 for (QAbstractButton* button : g.window().findChildren<QAbstractButton*>(QStringLiteral("refreshButton")))
                     if (button->isVisible() && button->isEnabled()) refresh = button;
                 return refresh != nullptr;
             }));
             QTest::mouseClick(refresh, Qt::LeftButton);
             ASSERT_TRUE(g.waitFor([&] { return !g.removed("Projects/draft.txt"); }));
             g.showTab(WorkspaceTab::explore);
             g.focusOn("Projects");
         },
         [](GestureSession& g) {
             ASSERT_TRUE(testing::drainBackgroundWork());
             EXPECT_TRUE(g.comesToList("Projects/draft.txt"));
             const NodeRef draft = g.node("Projects/draft.txt");
             EXPECT_EQ(g.model().size(*draft), draft->countedSize(g.model().mirrors().sizeMode()));
         }},
        {"a moved row offers no action", [](GestureSession& g) { g.focusOn("Videos"); },
         [mode, state](GestureSession& g) {
             if (mode == VizMode::table && (state == HomeState::afterMove || state == HomeState::afterEmptyTrash)) {
                 ASSERT_TRUE(g.click("Videos/clip.mp4"));
             }
         },
         [mode, state](GestureSession& g) {
             const bool moved = state == HomeState::afterMove || state == HomeState::afterEmptyTrash;
             ASSERT_TRUE(testing::drainBackgroundWork());
             if (!moved) {
                 EXPECT_TRUE(state == HomeState::afterRescan || g.comesToList("Videos/clip.mp4"));
                 return;
             }
             if (mode != VizMode::table) {
                 EXPECT_TRUE(g.comesToList("Videos/clip.mp4", false));
                 return;
             }
             // Kept in the Table at 0 bytes, with nothing to do on it.
             EXPECT_TRUE(g.comesToList("Videos/clip.mp4"));
             EXPECT_EQ(g.inspectorButton(QStringLiteral("Move to Trash")), nullptr);
             EXPECT_EQ(g.inspectorButton(QStringLiteral("Open")), nullptr);
         }},
        {"breadcrumb: the home's segment",
         [&](GestureSession& g) {
             onProjects(g);
             g.focusOn("Projects/alpha/sub");
         },
         [](GestureSession& g) {
             ASSERT_TRUE(g.waitFor([&] { return g.shown<BreadcrumbBar>() != nullptr; }));
             ASSERT_TRUE(g.clickCrumb(QStringLiteral("Projects")));
         },
         focused("Projects")},
        {"inspector: Drill In",
         [&](GestureSession& g) {
             onProjects(g);
             ASSERT_TRUE(g.select("Projects/alpha"));
         },
         [](GestureSession& g) { ASSERT_TRUE(g.clickInspector(QStringLiteral("Drill In"))); },
         focused("Projects/alpha")},
        {"inspector: Add to Cleanup",
         [&](GestureSession& g) {
             onProjects(g);
             ASSERT_TRUE(g.select("Projects/beta"));
         },
         [](GestureSession& g) { ASSERT_TRUE(g.clickInspector(QStringLiteral("Add to Cleanup"))); },
         [](GestureSession& g) { EXPECT_TRUE(g.queued("Projects/beta")); }},
        {"inspector: Move to Trash",
         [&](GestureSession& g) {
             onProjects(g);
             ASSERT_TRUE(g.select("Projects/scratch.bin"));
         },
         [](GestureSession& g) { ASSERT_TRUE(g.clickInspector(QStringLiteral("Move to Trash"))); },
         movedToTrash("Projects/scratch.bin", "scratch.bin")},
    };
    // Return drills into the selection on the canvases; the Table, the bars
    // and the folder columns leave it to the list (the Table answers only
    // the space bar itself).
    if (!canvas) {
        std::erase_if(rows, [](const GestureRow& row) {
            return std::string_view(row.name) == "Return on a selected folder";
        });
    }
    const std::string table = "explore " + std::string(caseInfo(mode).rawValue);
    runRows(s, table.c_str(), state, rows);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, ExploreGestures,
    ::testing::Combine(::testing::Values(VizMode::treemap, VizMode::sunburst, VizMode::icicle, VizMode::bars,
                                         VizMode::table, VizMode::folders),
                       ::testing::ValuesIn(kStates)),
    [](const auto& info) {
        std::string name = std::string(caseInfo(std::get<0>(info.param)).rawValue) + "_" +
                           stateName(std::get<1>(info.param));
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// ---------------------------------------------------------------------------
// The other screens, one table each

std::string stateTestName(const ::testing::TestParamInfo<HomeState>& info) {
    std::string name = stateName(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class ScreenGestures : public ::testing::TestWithParam<HomeState> {};

QAbstractButton* named(QWidget& window, const QString& name) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>(name)) {
        if (button->isVisible()) return button;
    }
    return nullptr;
}
QAbstractButton* titled(QWidget& root, const QString& text) {
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && QString(button->text()).remove(QLatin1Char('&')) == text) return button;
    }
    return nullptr;
}
// Clicks the visible, enabled button found by `find` once there is one.
bool clickWhenReady(GestureSession& g, const std::function<QAbstractButton*()>& find) {
    QAbstractButton* button = nullptr;
    g.waitFor([&] {
        button = find();
        return button != nullptr && button->isEnabled();
    });
    if (button == nullptr || !button->isEnabled()) return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
}

// Whether the button `find` finds comes to be shown and enabled.
bool comesEnabled(GestureSession& g, const std::function<QAbstractButton*()>& find) {
    return g.waitFor([&] {
        QAbstractButton* button = find();
        return button != nullptr && button->isEnabled();
    });
}

// The row after a screen's move: Explore's bars, on the moved item's
// folder, no longer list it.
GestureRow exploreNoLongerLists(const char* name, const std::string& relative) {
    const std::string folder = std::filesystem::path(relative).parent_path();
    return {name,
            [folder](GestureSession& g) {
                g.showTab(WorkspaceTab::explore);
                g.setMode(VizMode::bars);
                g.focusOn(folder);
            },
            [](GestureSession&) {},
            [relative](GestureSession& g) {
                ASSERT_TRUE(testing::drainBackgroundWork());
                EXPECT_TRUE(g.comesToList(relative, false));
            }};
}

// The cleanup bar under Explore: add to the queue, the review list, Move
// Queue to Trash.
TEST_P(ScreenGestures, CleanupBar) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    s.showTab(WorkspaceTab::explore);
    s.setMode(VizMode::table);
    const std::vector<GestureRow> rows = {
        {"add to the queue", [](GestureSession& g) { g.focusOn("Projects"); },
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Projects/report.pdf", "Add to Cleanup")); },
         [](GestureSession& g) {
             EXPECT_TRUE(g.queued("Projects/report.pdf"));
             EXPECT_TRUE(g.waitFor([&] { return g.shown<CleanupBar>() != nullptr; }));
         }},
        {"the review list", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return titled(*g.shown<CleanupBar>(), QStringLiteral("Review")); }));
         },
         [](GestureSession& g) {
             QListView* list = nullptr;
             EXPECT_TRUE(g.waitFor([&] {
                 list = g.window().findChild<QListView*>(QStringLiteral("reviewList"));
                 return list != nullptr && list->isVisible() && list->model()->rowCount() == 1;
             }));
         }},
        {"Move Queue to Trash", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(
                 clickWhenReady(g, [&] { return titled(*g.shown<CleanupBar>(), QStringLiteral("Move to Trash")); }));
         },
         [](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.removed("Projects/report.pdf") && !g.isBusy(); }));
             EXPECT_TRUE(g.inTrash("report.pdf"));
             EXPECT_TRUE(g.model().cleanup().queue().empty());
         }},
    };
    runRows(s, "cleanup bar", state, rows);
}

// Explore in the reclaimable size, in the Table: a file with one name in
// Music and one in Music/Live is freed by Music alone, which shows it as one
// entry of its own. A click or a double click selects the entry and opens
// nothing; its menu only names it; the inspector lists the file's names.
TEST_P(ScreenGestures, ReclaimableNamedFiles) {
    const HomeState state = GetParam();
    GestureSession s;
    s.file("Music/song.flac", 2'600'000);
    s.link("Music/song.flac", "Music/Live/song.flac");
    ASSERT_FALSE(HasFatalFailure());
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    s.showTab(WorkspaceTab::explore);
    s.setMode(VizMode::table);
    const QString title = QStringLiteral("1 file with all its names here");
    // Every row starts on Music with nothing selected.
    const auto onMusic = [](GestureSession& g) {
        g.focusOn("Music");
        g.model().navigation().setNamedFilesSelection(nullptr);
        ASSERT_EQ(g.focus(), g.node("Music").get());
    };
    const auto entry = [](GestureSession& g) {
        std::optional<GestureSession::Spot> spot;
        g.waitFor([&] {
            spot = g.namedFilesSpot("Music");
            return spot.has_value();
        });
        return spot;
    };
    const auto entrySelected = [](GestureSession& g) {
        const NodeRef music = g.node("Music");
        EXPECT_TRUE(g.waitFor([&] { return g.model().navigation().namedFilesSelection().get() == music.get(); }))
            << "the entry is selected";
        ASSERT_TRUE(testing::drainBackgroundWork());
        EXPECT_EQ(g.focus(), music.get()) << "the entry opens nothing";
        EXPECT_EQ(g.selection(), nullptr);
    };
    QStringList menu;
    const std::vector<GestureRow> rows = {
        {"the size menu", nullptr,
         [](GestureSession& g) { g.triggerCommand(CommandId::sizeMode, QStringLiteral("Reclaimable")); },
         [](GestureSession& g) { EXPECT_EQ(g.model().mirrors().sizeMode(), SizeMode::reclaimable); }},
        {"the entry is listed", onMusic, [](GestureSession&) {},
         [&](GestureSession& g) {
             const auto spot = entry(g);
             ASSERT_TRUE(spot.has_value()) << "the Table lists the entry";
             auto* view = g.shown<FileTableView>();
             const QModelIndex cell = view->indexAt(spot->point);
             EXPECT_EQ(cell.siblingAtColumn(FileTableModel::name).data().toString().toStdString(), title.toStdString());
         }},
        {"click it", onMusic,
         [&](GestureSession& g) {
             const auto spot = entry(g);
             ASSERT_TRUE(spot.has_value());
             QTest::mouseClick(spot->widget, Qt::LeftButton, {}, spot->point);
         },
         entrySelected},
        {"double-click it", onMusic,
         [&](GestureSession& g) {
             const auto spot = entry(g);
             ASSERT_TRUE(spot.has_value());
             GestureSession::doubleClickAt(*spot);
         },
         entrySelected},
        {"its context menu", onMusic,
         [&](GestureSession& g) {
             const auto spot = entry(g);
             ASSERT_TRUE(spot.has_value());
             const auto lines = g.menuLines(*spot);
             ASSERT_TRUE(lines.has_value()) << "a menu opens";
             menu = *lines;
         },
         [&](GestureSession&) {
             // One line that names it, and nothing to do: it is no item to
             // move.
             EXPECT_EQ(menu.join(QLatin1Char('|')).toStdString(), (title + QStringLiteral(" (disabled)")).toStdString());
         }},
        {"the inspector",
         [&](GestureSession& g) {
             onMusic(g);
             const auto spot = entry(g);
             ASSERT_TRUE(spot.has_value());
             QTest::mouseClick(spot->widget, Qt::LeftButton, {}, spot->point);
         },
         [](GestureSession&) {},
         [&](GestureSession& g) {
             NamedFilesInspector* shown = nullptr;
             EXPECT_TRUE(g.waitFor([&] {
                 shown = nullptr;
                 for (auto* inspector : g.window().findChildren<InspectorView*>()) {
                     if (inspector->isVisible() && inspector->namedFilesInspector() != nullptr) {
                         shown = inspector->namedFilesInspector();
                     }
                 }
                 return shown != nullptr;
             })) << "the inspector shows the entry";
             if (shown == nullptr) return;
             EXPECT_EQ(shown->title().toStdString(), title.toStdString());
             ASSERT_EQ(shown->files().size(), 1u);
             QStringList names = shown->files().front();
             names.sort();
             EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(), "Live/song.flac|song.flac");
         }},
    };
    runRows(s, "reclaimable named files", state, rows);
}

// Space Savers: tick a card, its section; Move to Trash; Refresh.
TEST_P(ScreenGestures, SpaceSavers) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    const auto installerCheck = [](GestureSession& g) -> QCheckBox* {
        for (QCheckBox* box : g.window().findChildren<QCheckBox*>()) {
            if (box->isVisible() && box->objectName().startsWith(QStringLiteral("findingCheck:installer"))) return box;
        }
        return nullptr;
    };
    const auto sectionOf = [](GestureSession& g, QWidget* finding) -> QCheckBox* {
        for (QCheckBox* box : g.window().findChildren<QCheckBox*>()) {
            if (!box->isVisible() || !box->objectName().startsWith(QStringLiteral("sectionCheck:"))) continue;
            for (QWidget* up = box->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (up->isAncestorOf(finding)) {
                    if (up->findChildren<QCheckBox*>().size() < 20) return box;
                    break;
                }
            }
        }
        return nullptr;
    };
    // The screen builds its cards again as its figures land: a card is
    // looked for each time, never kept.
    const auto checkedWhenShown = [&](GestureSession& g) {
        return g.waitFor([&] {
            QCheckBox* card = installerCheck(g);
            return card != nullptr && card->isChecked();
        });
    };
    const std::vector<GestureRow> rows = {
        {"the screen", nullptr, [](GestureSession& g) { g.showTab(WorkspaceTab::spaceSavers); },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return installerCheck(g) != nullptr; })) << "the installer's card";
         }},
        {"tick a card", nullptr,
         [&](GestureSession& g) { ASSERT_TRUE(clickWhenReady(g, [&] { return installerCheck(g); })); },
         [&](GestureSession& g) {
             EXPECT_TRUE(checkedWhenShown(g));
             EXPECT_TRUE(comesEnabled(g, [&] { return named(g.window(), QStringLiteral("moveToTrashButton")); }));
         }},
        {"tick its section",
         [&](GestureSession& g) { ASSERT_TRUE(clickWhenReady(g, [&] { return installerCheck(g); })); },
         [&](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&]() -> QAbstractButton* {
                 QCheckBox* card = installerCheck(g);
                 return card != nullptr ? sectionOf(g, card) : nullptr;
             }));
         },
         [&](GestureSession& g) { EXPECT_TRUE(checkedWhenShown(g)); }},
        {"Move to Trash", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("moveToTrashButton")); }));
         },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.inTrash("distro-12.iso") && g.removed("Downloads/distro-12.iso"); }));
             EXPECT_TRUE(g.waitFor([&] { return installerCheck(g) == nullptr; })) << "the card leaves";
         }},
        {"Refresh", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("refreshButton")); }));
         },
         [&](GestureSession& g) {
             ASSERT_TRUE(g.waitFor([&] {
                 QAbstractButton* refresh = named(g.window(), QStringLiteral("refreshButton"));
                 return refresh != nullptr && refresh->isEnabled();
             }));
             ASSERT_TRUE(testing::drainBackgroundWork());
             EXPECT_EQ(installerCheck(g), nullptr) << "a moved installer is not offered again";
         }},
        // The Trash card's own button takes the sidebar's road: the window
        // tells the emptying, the Trash reads 0 everywhere, and what the
        // shown tree held of the Trash leaves it.
        {"Empty Trash", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("emptyTrashButton")); }));
         },
         [](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return !g.inTrash("distro-12.iso"); }));
             EXPECT_TRUE(g.waitFor([&] {
                 const TrashSummary& trash = g.model().environment().trashSummary();
                 return trash.itemCount == 0 && trash.allocatedSize == 0 && trash.reclaimableSize == 0;
             })) << "the sidebar's and the tray's Trash";
             EXPECT_TRUE(g.waitFor([&] {
                 const std::optional<std::string> banner = g.model().cleanup().banner();
                 return banner && banner->starts_with("Trash emptied");
             })) << "the window's banner";
             EXPECT_TRUE(g.waitFor([&] { return named(g.window(), QStringLiteral("emptyTrashButton")) == nullptr; }))
                 << "the Trash card leaves";
             ASSERT_TRUE(testing::drainBackgroundWork());
             // A rescan read the first move's item in the Trash.
             const std::string trashed = ".local/share/Trash/files/clip.mp4";
             if (g.node(trashed)) {
                 EXPECT_TRUE(g.removed(trashed));
                 EXPECT_TRUE(g.model().scanRoad().needsRescan());
             }
         }},
    };
    runRows(s, "space savers", state, rows);
}

// Space Savers: a cleanup rule's row (films in Videos): tick it, Move to
// Trash; the row leaves, and Explore no longer lists the film.
TEST_P(ScreenGestures, SpaceSaversRule) {
    const HomeState state = GetParam();
    GestureSession s([](const std::string& home) {
        return std::vector<CleanupRule>{CleanupRule::make("gesture.films", "Films in Videos", true, home + "/Videos", {},
                                                          {"mkv"}, std::nullopt, std::nullopt, std::nullopt)};
    });
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    // The screen builds its rows again as its figures land: the row is
    // looked for each time, never kept.
    const auto ruleCheck = [](GestureSession& g) -> QCheckBox* {
        for (QCheckBox* box :
             g.window().findChildren<QCheckBox*>(QStringLiteral("findingCheck:autopilot.gesture.films"))) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    };
    const std::vector<GestureRow> rows = {
        {"the rule's row", nullptr, [](GestureSession& g) { g.showTab(WorkspaceTab::spaceSavers); },
         [&](GestureSession& g) { EXPECT_TRUE(g.waitFor([&] { return ruleCheck(g) != nullptr; })) << "the rule's row"; }},
        {"tick it", nullptr, [&](GestureSession& g) { ASSERT_TRUE(clickWhenReady(g, [&] { return ruleCheck(g); })); },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return ruleCheck(g) != nullptr && ruleCheck(g)->isChecked(); }));
             EXPECT_TRUE(comesEnabled(g, [&] { return named(g.window(), QStringLiteral("moveToTrashButton")); }));
         }},
        {"Move to Trash", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("moveToTrashButton")); }));
         },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.inTrash("film.mkv") && g.removed("Videos/film.mkv") && !g.isBusy(); }));
             EXPECT_FALSE(g.onDisk("Videos/film.mkv"));
             EXPECT_TRUE(g.waitFor([&] { return ruleCheck(g) == nullptr; })) << "the rule's row leaves";
             // Only what was ticked moved: not the installer, nor the clip
             // beside the film (the states but the first moved it before).
             EXPECT_TRUE(g.onDisk("Downloads/distro-12.iso"));
             EXPECT_EQ(g.onDisk("Videos/clip.mp4"), state == HomeState::fresh);
         }},
        exploreNoLongerLists("Explore no longer lists the film", "Videos/film.mkv"),
    };
    runRows(s, "space savers rule", state, rows);
}

// The Duplicates list shown, or null.
DuplicateGroupsView* duplicateGroups(GestureSession& g) { return g.shown<DuplicateGroupsView>(); }

// The row of the shown Duplicates list whose file `wanted` accepts; invalid
// while the list shows none.
QModelIndex duplicateRow(GestureSession& g, const std::function<bool(const FileNode&)>& wanted) {
    DuplicateGroupsView* view = duplicateGroups(g);
    if (view == nullptr) return {};
    DuplicateGroupsModel* model = view->groupsModel();
    for (int group = 0; group < model->rowCount(); ++group) {
        const QModelIndex header = model->index(group, 0);
        for (int row = 0; row < model->rowCount(header); ++row) {
            const QModelIndex file = model->index(row, 0, header);
            const FileNode* node = model->fileAt(file);
            if (node != nullptr && wanted(*node)) return file;
        }
    }
    return {};
}

// The row that opens Duplicates and clicks Find; `outcome` then looks at
// what the search found.
GestureRow searchDuplicates(std::function<void(GestureSession&)> outcome) {
    return {"search", [](GestureSession& g) { g.showTab(WorkspaceTab::duplicates); },
            [](GestureSession& g) {
                ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("readyFindButton")); }));
            },
            std::move(outcome)};
}

// The row that ticks the box of the file `file` finds (again after each
// change of the list), its group opened first when closed.
GestureRow tickDuplicate(const char* name, std::function<QModelIndex(GestureSession&)> file,
                         std::function<void(GestureSession&)> outcome) {
    return {name,
            [file](GestureSession& g) {
                DuplicateGroupsView* view = duplicateGroups(g);
                ASSERT_NE(view, nullptr);
                const QModelIndex row = file(g);
                if (!view->isExpanded(row.parent())) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row.parent()).center());
                }
                ASSERT_TRUE(g.waitFor([&] { return !view->visualRect(file(g)).isEmpty(); }));
            },
            [file](GestureSession& g) {
                DuplicateGroupsView* view = duplicateGroups(g);
                const QModelIndex row = file(g);
                const bool last = row.row() == view->model()->rowCount(row.parent()) - 1;
                const QRect box =
                    DuplicateRowDelegate::partRect(view->visualRect(row), last, DuplicateRowDelegate::Part::checkBox);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
            },
            std::move(outcome)};
}

// Duplicates: search, tick a copy, move it; the moved copy leaves Explore.
TEST_P(ScreenGestures, Duplicates) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    const auto copyIndex = [](GestureSession& g) {
        return duplicateRow(g, [](const FileNode& node) { return node.name() == "beach copy.jpg"; });
    };
    const std::vector<GestureRow> rows = {
        searchDuplicates([&](GestureSession& g) {
            EXPECT_TRUE(g.waitFor([&] { return copyIndex(g).isValid(); })) << "the pair is found";
        }),
        tickDuplicate("tick a copy", copyIndex,
                      [&](GestureSession& g) {
                          EXPECT_TRUE(g.waitFor([&] {
                              const QModelIndex file = copyIndex(g);
                              DuplicateGroupsModel* model = duplicateGroups(g)->groupsModel();
                              return file.isValid() && model->isSelected(*model->fileAt(file));
                          }));
                      }),
        {"move it", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("trashButton")); }));
         },
         [](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.inTrash("beach copy.jpg") && !g.isBusy(); }));
             // What the tree shows knows it moved: Explore and Space Savers
             // offer it no more.
             EXPECT_TRUE(g.waitFor([&] { return g.removed("Pictures/Backup/beach copy.jpg"); }))
                 << "the moved copy is still offered";
         }},
        exploreNoLongerLists("Explore no longer lists the moved copy", "Pictures/Backup/beach copy.jpg"),
    };
    runRows(s, "duplicates", state, rows);
}

// The Duplicates footer says what moving the ticked files frees, as the
// queue says it for the same items. The state's moved clip is the second
// name of a film that has a plain copy: until Empty Trash deletes the clip,
// the film's name left is marked, frees nothing and stays out of "Stage all
// extras"; after it, the name frees the film and is staged. A rescan meets
// the clip in the Trash first and counts the film's bytes under that name:
// the film is still found under its name outside the Trash, which reads as
// it did before the rescan.
TEST_P(ScreenGestures, DuplicatesFooter) {
    const HomeState state = GetParam();
    const bool emptied = state == HomeState::afterEmptyTrash;
    GestureSession s;
    std::filesystem::remove(s.at("Videos/clip.mp4"));
    s.file("Films/film.mkv", 2'000'000, 'f');
    s.link("Films/film.mkv", "Videos/clip.mp4");
    s.file("Archive/film copy.mkv", 2'000'000, 'f');
    ASSERT_FALSE(HasFatalFailure());
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    if (state == HomeState::afterRescan) {
        ASSERT_TRUE(s.node("Films/film.mkv")->isHardlinkDuplicate()) << "the rescan counts the film in the Trash";
    }
    const auto filmIndex = [](GestureSession& g) {
        const FileNode* film = g.node("Films/film.mkv").get();
        return duplicateRow(g, [film](const FileNode& node) { return &node == film; });
    };
    const auto footer = [](GestureSession& g) {
        auto* label = g.window().findChild<QLabel*>(QStringLiteral("footerSummary"));
        return label != nullptr ? label->text() : QString();
    };
    const std::vector<GestureRow> rows = {
        searchDuplicates([&](GestureSession& g) {
            EXPECT_TRUE(g.waitFor([&] { return filmIndex(g).isValid(); })) << "the film and its copy are found";
            const QString spoken = filmIndex(g).data(Qt::AccessibleTextRole).toString();
            EXPECT_EQ(spoken.contains(QStringLiteral("1 other name keeps this file")), !emptied)
                << spoken.toStdString();
        }),
        tickDuplicate("tick the film's name", filmIndex,
                      [&](GestureSession& g) {
                          // Its move frees the film only once no other name keeps it.
                          const std::int64_t frees = emptied ? g.node("Films/film.mkv")->reclaimableSize() : 0;
                          EXPECT_TRUE(g.waitFor([&] { return footer(g) == duplicates::footerText(1, frees); }))
                              << footer(g).toStdString();
                      }),
        {"Stage all extras", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("stageButton")); }));
         },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.queued("Pictures/beach.jpg") && !g.model().cleanup().isTakingIn(); }));
             EXPECT_EQ(g.queued("Films/film.mkv"), emptied) << "a name that frees nothing stays out";
             EXPECT_EQ(g.queued("Archive/film copy.mkv"), !emptied);
             // The film's name ticked by hand stays ticked; it frees what
             // the queue says it frees.
             const QString queue = utf8Text(g.model().cleanup().queueSizeSummary());
             EXPECT_TRUE(g.waitFor([&] { return footer(g).section(QStringLiteral(" \u00b7 "), 1) == queue; }))
                 << footer(g).toStdString() << " against " << queue.toStdString();
         }},
    };
    runRows(s, "duplicates footer", state, rows);
}

// Applications: select the installed AppImage, Uninstall Completely.
TEST_P(ScreenGestures, Applications) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    const auto list = [](GestureSession& g) {
        return g.window().findChild<QListView*>(QStringLiteral("applicationsList"));
    };
    const auto sketcherRow = [&](GestureSession& g) -> QModelIndex {
        QListView* view = list(g);
        if (view == nullptr || !view->isVisible()) return {};
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data().toString() == QStringLiteral("Sketcher")) return index;
        }
        return {};
    };
    const std::vector<GestureRow> rows = {
        {"select", [](GestureSession& g) { g.showTab(WorkspaceTab::applications); },
         [&](GestureSession& g) {
             ASSERT_TRUE(g.waitFor([&] { return sketcherRow(g).isValid(); })) << "the AppImage is listed";
             QTest::mouseClick(list(g)->viewport(), Qt::LeftButton, {}, list(g)->visualRect(sketcherRow(g)).center());
         },
         [](GestureSession& g) {
             EXPECT_TRUE(comesEnabled(g, [&] { return titled(g.window(), QStringLiteral("Uninstall Completely")); }));
         }},
        {"Uninstall Completely", nullptr,
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return titled(g.window(), QStringLiteral("Uninstall Completely")); }));
         },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return g.inTrash("Sketcher-5.2.AppImage"); }));
             EXPECT_TRUE(g.waitFor([&] { return !sketcherRow(g).isValid(); })) << "it leaves the list";
             // The tree knows it moved: Explore offers it no more.
             EXPECT_TRUE(g.waitFor([&] { return g.removed("Applications/Sketcher-5.2.AppImage"); }))
                 << "the uninstalled AppImage is still offered";
         }},
    };
    runRows(s, "applications", state, rows);
}

// Snapshots: save one, compare it with the scan.
TEST_P(ScreenGestures, Snapshots) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    const auto list = [](GestureSession& g) { return g.window().findChild<QListView*>(QStringLiteral("snapshotList")); };
    const std::vector<GestureRow> rows = {
        {"save", [](GestureSession& g) { g.showTab(WorkspaceTab::snapshots); },
         [](GestureSession& g) {
             ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("captureButton")); }));
         },
         [&](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] { return list(g) != nullptr && list(g)->isVisible() && list(g)->model()->rowCount() == 1; }));
         }},
        {"compare", nullptr,
         [&](GestureSession& g) {
             QListView* view = list(g);
             ASSERT_NE(view, nullptr);
             const QRect row = view->visualRect(view->model()->index(0, 0));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
             const QRect link = SnapshotRowDelegate::compareLinkRect(view->visualRect(view->model()->index(0, 0)));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link.center());
         },
         [](GestureSession& g) {
             EXPECT_TRUE(g.waitFor([&] {
                 QWidget* total = g.window().findChild<QWidget*>(QStringLiteral("totalChange"));
                 return total != nullptr && total->isVisible();
             }));
         }},
    };
    runRows(s, "snapshots", state, rows);
}

// Quick search: type, open a hit, Reveal.
// Quick search's field, once the window has made it.
QLineEdit* quickSearchField(GestureSession& g) { return g.window().findChild<QLineEdit*>(QStringLiteral("QuickSearchField")); }

// The scope chip "Home": the search looks in the fixture home only, never
// through the whole disk (which runs to its time budget).
Chip* homeChip(GestureSession& g) {
    auto* overlay = g.shown<QuickSearchOverlay>();
    if (overlay == nullptr) return nullptr;
    for (Chip* chip : overlay->findChildren<Chip*>()) {
        if (chip->isVisible() && chip->text() == QStringLiteral("Home")) return chip;
    }
    return nullptr;
}

TEST_P(ScreenGestures, QuickSearch) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    const auto results = [](GestureSession& g) {
        return g.window().findChild<QListView*>(QStringLiteral("QuickSearchResults"));
    };
    const auto typeReport = [&](GestureSession& g) {
        g.triggerCommand(CommandId::find);
        ASSERT_TRUE(g.waitFor([&] { return quickSearchField(g) != nullptr && quickSearchField(g)->isVisible(); }));
        // The chip toggles: it is clicked only while the scope is elsewhere.
        ASSERT_TRUE(g.waitFor([&] { return homeChip(g) != nullptr; }));
        if (!homeChip(g)->isSelected()) QTest::mouseClick(homeChip(g), Qt::LeftButton);
        ASSERT_TRUE(g.waitFor([&] { return homeChip(g) != nullptr && homeChip(g)->isSelected(); }));
        quickSearchField(g)->clear();
        QTest::keyClicks(quickSearchField(g), QStringLiteral("report"));
    };
    const auto hits = [&](GestureSession& g) {
        // The hits of the typed text, not the whole home the chip alone
        // lists: the report is the row Return opens.
        return g.waitFor([&] {
            auto* overlay = g.shown<QuickSearchOverlay>();
            if (overlay == nullptr || results(g) == nullptr || results(g)->model()->rowCount() == 0) return false;
            const QuickSearchModel& search = overlay->model();
            const auto selected = static_cast<std::size_t>(search.selectedIndex());
            return search.text() == "report" && selected < search.results().size() &&
                   search.results()[selected].id == g.at("Projects/report.pdf");
        });
    };
    const auto lastCall = [](const char* operation) {
        return [operation](GestureSession& g) {
            EXPECT_TRUE(g.waitFor([&] { return !g.desktop->calls.empty(); }));
            ASSERT_FALSE(g.desktop->calls.empty());
            EXPECT_EQ(g.desktop->calls.back().operation, operation);
            EXPECT_EQ(g.desktop->calls.back().arguments, std::vector<std::string>{g.at("Projects/report.pdf")});
        };
    };
    const std::vector<GestureRow> rows = {
        {"type", nullptr, typeReport, [&](GestureSession& g) { EXPECT_TRUE(hits(g)); }},
        {"open a hit", nullptr, [&](GestureSession& g) { QTest::keyClick(quickSearchField(g), Qt::Key_Return); }, lastCall("open")},
        {"Reveal",
         [&](GestureSession& g) {
             typeReport(g);
             ASSERT_TRUE(hits(g));
         },
         [&](GestureSession& g) { QTest::keyClick(quickSearchField(g), Qt::Key_Return, Qt::ControlModifier); },
         lastCall("showInFileManager")},
    };
    runRows(s, "quick search", state, rows);
}

// The sidebar: every workspace row, and Empty Trash.
TEST_P(ScreenGestures, Sidebar) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<GestureRow> rows;
    for (const auto& info : caseTable<WorkspaceTab>()) {
        const WorkspaceTab tab = info.value;
        rows.push_back({info.title.data(), nullptr, [tab](GestureSession& g) { g.showTab(tab); },
                        [tab](GestureSession& g) {
                            EXPECT_EQ(g.model().navigation().tab(), tab);
                            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        }});
    }
    rows.push_back({"Empty Trash",
                    [](GestureSession& g) {
                        g.showTab(WorkspaceTab::explore);
                        g.setMode(VizMode::table);
                        g.focusOn("Projects");
                        ASSERT_TRUE(g.contextAction("Projects/draft.txt", "Move to Trash…"));
                        ASSERT_TRUE(g.waitFor([&] { return g.inTrash("draft.txt") && !g.isBusy(); }));
                    },
                    [](GestureSession& g) {
                        ASSERT_TRUE(clickWhenReady(g, [&] { return titled(g.window(), QStringLiteral("Empty")); }));
                    },
                    [](GestureSession& g) {
                        EXPECT_TRUE(g.waitFor([&] { return !g.inTrash("draft.txt"); }));
                        EXPECT_TRUE(g.waitFor([&] { return g.model().environment().trashSummary().itemCount == 0; }));
                    }});
    runRows(s, "sidebar", state, rows);
}

// --- What a move and an emptying leave, against a fresh scan ----------------

// A fresh scan of the home with the Trash left out, as the figures after a
// move are judged.
NodeRef freshScanOf(GestureSession& g) {
    ScanOptions options;
    options.excludedPaths.insert(g.at(".local/share/Trash"));
    auto result = ScanEngine(g.home(), options, true).run();
    EXPECT_TRUE(result.ok());
    return result.ok() ? result->root : NodeRef();
}

// Points at `relative` in the shown picture, as the hand does.
void hoverOver(GestureSession& g, const std::string& relative) {
    const auto spot = g.waitForSpot(relative);
    ASSERT_TRUE(spot.has_value()) << relative;
    QTest::mouseMove(spot->widget, spot->point + QPoint(1, 1));
    QTest::mouseMove(spot->widget, spot->point);
}

// The row's outcome: the treemap's hover card over `relative` reads what a
// fresh scan reads for it in the size mode shown.
std::function<void(GestureSession&)> cardReadsAFreshScan(const std::string& relative) {
    return [relative](GestureSession& g) {
        auto* view = g.shown<TreemapView>();
        ASSERT_NE(view, nullptr);
        const NodeTooltip* card = view->interaction()->tooltip();
        ASSERT_TRUE(g.waitFor([&] { return card->isVisible() && card->pathText().toStdString() == g.at(relative); }))
            << "the card of " << relative;
        const NodeRef fresh = freshScanOf(g);
        ASSERT_TRUE(fresh);
        const FileNode* node = fresh->node(g.at(relative));
        ASSERT_NE(node, nullptr);
        const SizeMode mode = g.model().mirrors().sizeMode();
        EXPECT_EQ(card->sizeText().toStdString(), ByteFormatter::string(node->countedSize(mode), "0 bytes"));
        // The counts lead the detail line; the modification date follows.
        const QString counts = QStringLiteral("%1 files · %2 folders").arg(node->fileCount()).arg(node->directoryCount());
        EXPECT_TRUE(card->detailText().startsWith(counts))
            << card->detailText().toStdString() << ", a fresh scan " << counts.toStdString();
    };
}

// The row's outcome: the folder columns' column of `relative` comes to read
// in its header what a fresh scan reads for the folder.
std::function<void(GestureSession&)> columnReadsAFreshScan(const std::string& relative) {
    return [relative](GestureSession& g) {
        ASSERT_TRUE(testing::drainBackgroundWork());
        const NodeRef fresh = freshScanOf(g);
        ASSERT_TRUE(fresh);
        const FileNode* node = fresh->node(g.at(relative));
        ASSERT_NE(node, nullptr);
        const std::string expected = ByteFormatter::compact(node->countedSize(g.model().mirrors().sizeMode()));
        FolderColumn* column = nullptr;
        EXPECT_TRUE(g.waitFor([&] {
            auto* view = g.shown<FoldersView>();
            column = nullptr;
            for (FolderColumn* shown : view != nullptr ? view->columns() : std::vector<FolderColumn*>()) {
                if (shown->folder().get() == g.node(relative).get()) column = shown;
            }
            return column != nullptr && column->headerSizeText().toStdString() == expected;
        })) << relative << "'s column reads " << (column ? column->headerSizeText().toStdString() : "nothing")
            << ", a fresh scan " << expected;
    };
}

// The sidebar's Trash, as it reads now.
QString sidebarTrash(GestureSession& g) {
    auto* storage = g.shown<StorageSummary>();
    return storage != nullptr ? storage->trashText() : QString();
}

// Space Savers' Refresh, once the screen is shown and idle; returns once the
// refresh has landed.
void refreshSpaceSavers(GestureSession& g) {
    g.showTab(WorkspaceTab::spaceSavers);
    ASSERT_TRUE(clickWhenReady(g, [&] { return named(g.window(), QStringLiteral("refreshButton")); }));
    auto* savers = g.model().screens().find<SpaceSaversModel>();
    ASSERT_NE(savers, nullptr);
    ASSERT_TRUE(g.waitFor([&] {
        QAbstractButton* refresh = named(g.window(), QStringLiteral("refreshButton"));
        return savers->state() == SpaceSaversModel::LoadState::loaded && refresh != nullptr && refresh->isEnabled();
    }));
    ASSERT_TRUE(testing::drainBackgroundWork());
}

// The row's outcome: the sidebar's Trash reads what Space Savers' refresh
// measured of the Trash for its card (shown or not, by its threshold), `items`
// items.
std::function<void(GestureSession&)> sidebarReadsTheTrashCard(std::int64_t items) {
    return [items](GestureSession& g) {
        auto* savers = g.model().screens().find<SpaceSaversModel>();
        ASSERT_NE(savers, nullptr);
        const TrashSummary measured =
            TrashService(g.home(), g.home() + "/.local/share/Trash", [] { return std::vector<std::string>{}; })
                .summary(DiskScanner());
        if (const std::optional<SpaceSaverFinding> card = savers->trashFinding()) {
            EXPECT_EQ(card->reclaimableSize, measured.reclaimableSize);
        }
        EXPECT_EQ(measured.itemCount, items);
        EXPECT_TRUE(g.waitFor([&] { return sidebarTrash(g) == trashCaption(measured); }))
            << "the sidebar reads " << sidebarTrash(g).toStdString() << ", the Trash card "
            << trashCaption(measured).toStdString();
    };
}

// Puts every item of the home's Trash back where it was, as a restore tool
// does (renamed to the path its .trashinfo names).
void restoreEverything(GestureSession& g) {
    const std::string trash = g.at(".local/share/Trash");
    for (const auto& entry : std::filesystem::directory_iterator(trash + "/info")) {
        const std::string info = testing::readWhole(entry.path());
        const std::size_t at = info.find("\nPath=");
        ASSERT_NE(at, std::string::npos) << entry.path();
        const std::string path = QByteArray::fromPercentEncoding(
                                     QByteArray::fromStdString(info.substr(at + 6, info.find('\n', at + 6) - at - 6)))
                                     .toStdString();
        const std::string name = entry.path().stem();
        ASSERT_EQ(std::rename((trash + "/files/" + name).c_str(), path.c_str()), 0) << path;
        std::filesystem::remove(entry.path());
    }
}

// After the state's move and after Empty Trash: the hover card and the
// folder columns read a fresh scan's figures, for a folder that lost a file
// and for one whose name of a linked file took the file over; the sidebar's
// Trash reads the Trash card after a restore and Refresh; and an emptying
// while a rescan is held reaches the tree that scan builds. Media/A/film.mkv
// (the name that carries the bytes: the smaller path) has a second name in
// Media/B.
TEST_P(ScreenGestures, WhatMovesAndEmptyingsLeave) {
    const HomeState state = GetParam();
    GestureSession s;
    s.file("Media/A/film.mkv", 2'000'000);
    s.link("Media/A/film.mkv", "Media/B/film.mkv");
    s.file("Media/B/notes.txt", 40'000);
    ASSERT_FALSE(HasFatalFailure());
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    s.showTab(WorkspaceTab::explore);
    const auto inPicture = [](const char* focus) {
        return [focus](GestureSession& g) {
            g.showTab(WorkspaceTab::explore);
            g.setMode(VizMode::treemap);
            g.focusOn(focus);
        };
    };
    // The folder columns on Media, with B's column open.
    const auto columnOfB = [](GestureSession& g) {
        g.showTab(WorkspaceTab::explore);
        g.setMode(VizMode::folders);
        g.focusOn("Media");
        ASSERT_TRUE(g.click("Media/B"));
        ASSERT_TRUE(g.waitFor([&] {
            auto* view = g.shown<FoldersView>();
            return view != nullptr && view->chain().size() == 2 && view->chain().back().get() == g.node("Media/B").get();
        }));
    };
    const auto moveFromExplore = [](std::vector<std::string> items) {
        return [items](GestureSession& g) {
            g.showTab(WorkspaceTab::explore);
            g.setMode(VizMode::table);
            for (const std::string& item : items) {
                g.focusOn(std::filesystem::path(item).parent_path());
                ASSERT_TRUE(g.contextAction(item, "Move to Trash…")) << item;
                ASSERT_TRUE(g.waitFor([&] { return g.removed(item) && !g.isBusy(); })) << item;
            }
        };
    };
    const auto emptyFromTheSidebar = [](GestureSession& g) {
        ASSERT_TRUE(clickWhenReady(g, [&]() -> QAbstractButton* {
            auto* storage = g.shown<StorageSummary>();
            return storage != nullptr ? storage->emptyButton() : nullptr;
        }));
        ASSERT_TRUE(g.waitFor([&] {
            const std::optional<std::string> banner = g.model().cleanup().banner();
            return banner && banner->starts_with("Trash emptied") && !g.isBusy();
        }));
    };
    const std::vector<GestureRow> rows = {
        {"the hover card over the folder of the state's move", inPicture(""),
         [](GestureSession& g) { hoverOver(g, "Videos"); }, cardReadsAFreshScan("Videos")},
        {"a name moved from the folder columns: B's column", columnOfB,
         [](GestureSession& g) { ASSERT_TRUE(g.contextAction("Media/A", "Move to Trash…")); },
         [](GestureSession& g) {
             ASSERT_TRUE(g.waitFor([&] { return g.removed("Media/A") && !g.isBusy(); }));
             columnReadsAFreshScan("Media/B")(g);
         }},
        {"the hover card over B, which took the file over", inPicture("Media"),
         [](GestureSession& g) { hoverOver(g, "Media/B"); }, cardReadsAFreshScan("Media/B")},
        {"Empty Trash: B's column in the reclaimable size",
         [&](GestureSession& g) {
             g.triggerCommand(CommandId::sizeMode, QStringLiteral("Reclaimable"));
             columnOfB(g);
         },
         emptyFromTheSidebar, columnReadsAFreshScan("Media/B")},
        {"the hover card over B after Empty Trash", inPicture("Media"),
         [](GestureSession& g) { hoverOver(g, "Media/B"); }, cardReadsAFreshScan("Media/B")},
        {"the sidebar's Trash after a restore and Refresh",
         moveFromExplore({"Projects/draft.txt", "Projects/scratch.bin"}),
         [](GestureSession& g) {
             const std::string trash = g.at(".local/share/Trash");
             ASSERT_EQ(std::rename((trash + "/files/draft.txt").c_str(), g.at("Projects/draft.txt").c_str()), 0);
             std::filesystem::remove(trash + "/info/draft.txt.trashinfo");
             refreshSpaceSavers(g);
         },
         sidebarReadsTheTrashCard(1)},
        {"the sidebar's Trash after the last restore and Refresh", nullptr,
         [](GestureSession& g) {
             restoreEverything(g);
             ASSERT_FALSE(::testing::Test::HasFatalFailure());
             refreshSpaceSavers(g);
         },
         sidebarReadsTheTrashCard(0)},
        {"Empty Trash during a rescan", moveFromExplore({"Projects/report.pdf"}),
         [&](GestureSession& g) {
             g.trashHold->arm();
             g.triggerCommand(CommandId::rescan);
             ASSERT_TRUE(g.waitFor([&] { return g.trashHold->holding(); })) << "the rescan reads the Trash";
             emptyFromTheSidebar(g);
             g.trashHold->open();
             ASSERT_TRUE(g.waitFor([&] { return g.scanComplete() && g.node("Projects") && !g.isBusy(); }));
         },
         [](GestureSession& g) {
             ASSERT_TRUE(testing::drainBackgroundWork());
             EXPECT_FALSE(g.inTrash("report.pdf"));
             // The new tree read the item in the Trash; the emptying that
             // answered meanwhile took it out and asks for a rescan.
             const std::string trashed = ".local/share/Trash/files/report.pdf";
             ASSERT_TRUE(g.node(trashed)) << "the held rescan read the Trash";
             EXPECT_TRUE(g.waitFor([&] { return g.removed(trashed) && !g.isBusy(); }));
             EXPECT_EQ(g.model().size(*g.node(trashed)), 0);
             EXPECT_TRUE(g.model().scanRoad().needsRescan());
             EXPECT_TRUE(g.waitFor([&] { return sidebarTrash(g) == trashCaption(TrashSummary::empty()); }))
                 << sidebarTrash(g).toStdString();
         }},
    };
    runRows(s, "what moves and emptyings leave", state, rows);
}

INSTANTIATE_TEST_SUITE_P(Gestures, ScreenGestures, ::testing::ValuesIn(kStates), stateTestName);

// ---------------------------------------------------------------------------
// The menu bar: each command chosen from its menu as the user does (a click
// on the menu's title, a hover over a submenu, a click on the entry), and
// what the user then sees.

QString plainText(const QAction* action) { return QString(action->text()).remove(QLatin1Char('&')); }

// The visible entry titled `title` (mnemonics aside) among `actions`.
QAction* entryTitled(const QList<QAction*>& actions, const QString& title) {
    for (QAction* action : actions) {
        if (!action->isSeparator() && action->isVisible() && plainText(action) == title) return action;
    }
    return nullptr;
}

// Every entry of the menu bar that does something, as "Menu/Entry" or
// "Menu/Submenu/Entry".
QStringList menuBarEntries(QMenuBar& bar) {
    QStringList entries;
    std::function<void(const QString&, const QList<QAction*>&)> walk = [&](const QString& prefix,
                                                                         const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            if (action->isSeparator() || !action->isVisible()) continue;
            const QString path = prefix.isEmpty() ? plainText(action) : prefix + QLatin1Char('/') + plainText(action);
            if (action->menu() != nullptr) {
                walk(path, action->menu()->actions());
            } else {
                entries << path;
            }
        }
    };
    walk({}, bar.actions());
    return entries;
}

// Opens the menus of `path` ("View/Size/Reclaimable") from the window's menu
// bar and clicks the entry. False, with the menus closed, when an entry is
// missing or the last one is disabled once its menu shows.
bool chooseFromMenuBar(GestureSession& g, const QString& path) {
    if (!g.window().isActiveWindow()) {
        g.window().activateWindow();
        (void)QTest::qWaitForWindowActive(&g.window());
    }
    const QStringList names = path.split(QLatin1Char('/'));
    QMenuBar* bar = g.window().menuBar();
    QAction* title = entryTitled(bar->actions(), names.front());
    if (title == nullptr || title->menu() == nullptr) return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* menu = title->menu();
    const auto closeMenus = [&] {
        for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr;
             popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    };
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, kPatienceMs)) return false;
    for (qsizetype i = 1; i < names.size(); ++i) {
        QAction* entry = entryTitled(menu->actions(), names[i]);
        if (entry == nullptr) {
            closeMenus();
            return false;
        }
        const QPoint centre = menu->actionGeometry(entry).center();
        if (entry->menu() != nullptr) {
            // The pointer rests on the submenu's entry until it opens.
            QTest::mouseMove(menu, centre);
            if (!QTest::qWaitFor([&] { return entry->menu()->isVisible(); }, kPatienceMs)) {
                closeMenus();
                return false;
            }
            menu = entry->menu();
            continue;
        }
        if (!entry->isEnabled()) {
            closeMenus();
            return false;
        }
        QTest::mouseMove(menu, centre);
        QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
        return true;
    }
    closeMenus();
    return false;
}

// The row of the menu command at `path`: the gesture is choosing it. Its
// name is kept in `names`, which outlives the table.
GestureRow menuRow(std::deque<std::string>& names, const QString& path, std::function<void(GestureSession&)> before,
                   std::function<void(GestureSession&)> outcome) {
    names.push_back(path.toStdString());
    return {names.back().c_str(), std::move(before),
            [path](GestureSession& g) { ASSERT_TRUE(chooseFromMenuBar(g, path)) << path.toStdString(); },
            std::move(outcome)};
}

class MenuBarGestures : public ::testing::TestWithParam<HomeState> {};

TEST_P(MenuBarGestures, EachCommandShowsItsOutcome) {
    const HomeState state = GetParam();
    GestureSession s;
    s.enter(state);
    ASSERT_FALSE(HasFatalFailure());
    using Answer = testing::FakePresenter::Answer;
    using Kind = testing::FakePresenter::Request::Kind;
    std::deque<std::string> names;
    // The tree shown before a scan row, so that its outcome waits for a new one.
    std::shared_ptr<const ScanResult> previous;
    const auto noteTree = [&previous](GestureSession& g) { previous = g.model().scanRoad().scanState().result(); };
    const auto scanned = [state, &previous](GestureSession& g) {
        EXPECT_TRUE(g.waitFor([&] {
            return g.scanComplete() && g.model().scanRoad().scanState().result() != previous && g.node("Projects");
        })) << "a new scan completes";
        previous.reset();
        EXPECT_EQ(g.node("")->path(), g.home());
        EXPECT_FALSE(g.model().scanRoad().needsRescan());
        // What moved before is gone from the new tree.
        EXPECT_EQ(g.node("Videos/clip.mp4") != nullptr, state == HomeState::fresh);
    };
    const auto lastRequest = [](GestureSession& g, Kind kind) {
        return !g.presenter->requests().empty() && g.presenter->requests().back().kind == kind;
    };
    const auto desktopCall = [](const char* operation, const char* relative) {
        return [operation, relative](GestureSession& g) {
            EXPECT_TRUE(g.waitFor([&] { return !g.desktop->calls.empty(); }));
            ASSERT_FALSE(g.desktop->calls.empty());
            EXPECT_EQ(g.desktop->calls.back(),
                      (testing::FakeDesktopServices::Call{operation, {g.at(relative)}}));
        };
    };
    const auto onReport = [](GestureSession& g) {
        g.showTab(WorkspaceTab::explore);
        g.focusOn("Projects");
        g.model().navigation().setSelection(g.node("Projects/report.pdf"));
        g.desktop->calls.clear();
    };
    // The quick search's own field, with the focus.
    const auto inField = [&](GestureSession& g) {
        QLineEdit* edit = quickSearchField(g);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        ASSERT_TRUE(g.waitFor([&] { return edit->hasFocus(); }));
    };
    const auto fieldHolds = [&](const char* text, const char* selected = "") {
        return [text, selected](GestureSession& g) {
            EXPECT_EQ(quickSearchField(g)->text().toStdString(), text);
            EXPECT_EQ(quickSearchField(g)->selectedText().toStdString(), selected);
        };
    };
    const std::string exported = s.at("exported.csv");
    std::vector<GestureRow> rows = {
        // File
        menuRow(names, QStringLiteral("File/New Scan…"), noteTree,
                [&](GestureSession& g) {
                    // The folder panel asks; the user picks the home.
                    ASSERT_TRUE(lastRequest(g, Kind::folderPanel));
                    ASSERT_EQ(g.presenter->unanswered(), 1u);
                    g.presenter->answerPending(Answer(std::optional<std::string>(g.home())));
                    scanned(g);
                }),
        menuRow(names, QStringLiteral("File/Scan Full Computer"), nullptr,
                [](GestureSession& g) {
                    // Asked for, and stopped there: the whole disk is the
                    // machine's, not the test's.
                    const auto& target = g.model().scanRoad().scanTarget();
                    EXPECT_TRUE(target && target->kind() == ScanTarget::Kind::fullMac);
                    g.model().scanRoad().cancelScan();
                    ASSERT_TRUE(testing::drainBackgroundWork());
                }),
        menuRow(names, QStringLiteral("File/Scan Home"), noteTree, scanned),
        menuRow(names, QStringLiteral("File/Rescan"), noteTree, scanned),
        menuRow(names, QStringLiteral("File/Export CSV…"), [](GestureSession& g) { g.model().navigation().goToRoot(); },
                [&](GestureSession& g) {
                    ASSERT_TRUE(lastRequest(g, Kind::savePanel));
                    ASSERT_EQ(g.presenter->unanswered(), 1u);
                    g.presenter->answerPending(Answer(std::optional<std::string>(exported)));
                    EXPECT_TRUE(g.waitFor([&] { return g.model().cleanup().banner() == "Exported to exported.csv."; }));
                    EXPECT_NE(testing::readWhole(exported).find("Projects"), std::string::npos);
                }),
        menuRow(names, QStringLiteral("File/Copy Summary"), nullptr,
                [](GestureSession& g) {
                    EXPECT_EQ(g.model().cleanup().banner(), std::optional<std::string>("Summary copied."));
                    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
                }),
        menuRow(names, QStringLiteral("File/Quit"), nullptr, [](GestureSession& g) { EXPECT_EQ(g.quitsAsked, 1); }),
        // Edit: the quick search's field takes the editing commands.
        menuRow(names, QStringLiteral("Edit/Find…"), nullptr,
                [&](GestureSession& g) {
                    EXPECT_TRUE(g.model().navigation().showQuickSearch());
                    ASSERT_TRUE(g.waitFor([&] { return quickSearchField(g) != nullptr && quickSearchField(g)->isVisible(); }));
                    // The scope chip "Home", so that the text the next rows
                    // edit searches the fixture home only, never the disk.
                    ASSERT_TRUE(g.waitFor([&] { return homeChip(g) != nullptr; }));
                    if (!homeChip(g)->isSelected()) QTest::mouseClick(homeChip(g), Qt::LeftButton);
                    EXPECT_TRUE(g.waitFor([&] { return homeChip(g) != nullptr && homeChip(g)->isSelected(); }));
                }),
        menuRow(names, QStringLiteral("Edit/Select All"),
                [&](GestureSession& g) {
                    inField(g);
                    quickSearchField(g)->setText(QStringLiteral("report"));
                },
                fieldHolds("report", "report")),
        menuRow(names, QStringLiteral("Edit/Copy"), inField,
                [](GestureSession&) { EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "report"); }),
        menuRow(names, QStringLiteral("Edit/Cut"), inField, fieldHolds("")),
        menuRow(names, QStringLiteral("Edit/Paste"), inField, fieldHolds("report")),
        menuRow(names, QStringLiteral("Edit/Undo"), inField, fieldHolds("")),
        menuRow(names, QStringLiteral("Edit/Redo"), inField, fieldHolds("report")),
        menuRow(names, QStringLiteral("Edit/Settings…"),
                [](GestureSession& g) { g.model().navigation().setShowQuickSearch(false); },
                [](GestureSession& g) {
                    SettingsWindow* settings = g.session->settingsWindow();
                    ASSERT_NE(settings, nullptr);
                    EXPECT_TRUE(g.waitFor([&] { return settings->isVisible(); }));
                    settings->close();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }),
    };
    // View: each mode, each size, the labels, the inspector, each tab.
    for (const auto& info : caseTable<VizMode>()) {
        const VizMode mode = info.value;
        rows.push_back(menuRow(names, QStringLiteral("View/") + utf8Text(info.title),
                               [](GestureSession& g) { g.showTab(WorkspaceTab::snapshots); },
                               [mode](GestureSession& g) {
                                   EXPECT_EQ(g.model().navigation().tab(), WorkspaceTab::explore);
                                   EXPECT_EQ(g.model().navigation().vizMode(), mode);
                                   QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                               }));
    }
    for (const SizeModeTexts& texts : sizeModeTextTable()) {
        const SizeMode mode = texts.mode;
        rows.push_back(menuRow(names, QStringLiteral("View/Size/") + utf8Text(texts.menuTitle), nullptr,
                               [mode](GestureSession& g) { EXPECT_EQ(g.model().mirrors().sizeMode(), mode); }));
    }
    const bool labels = s.model().mirrors().showLabels();
    rows.push_back(menuRow(names, QStringLiteral("View/Draw Labels"), nullptr, [labels](GestureSession& g) {
        EXPECT_EQ(g.model().mirrors().showLabels(), !labels);
    }));
    const bool inspector = s.model().navigation().inspectorVisible();
    rows.push_back(menuRow(names, QStringLiteral("View/Toggle Inspector"), nullptr, [inspector](GestureSession& g) {
        EXPECT_EQ(g.model().navigation().inspectorVisible(), !inspector);
    }));
    for (const auto& info : caseTable<WorkspaceTab>()) {
        const WorkspaceTab tab = info.value;
        rows.push_back(menuRow(names, QStringLiteral("View/") + utf8Text(info.title), nullptr, [tab](GestureSession& g) {
            EXPECT_EQ(g.model().navigation().tab(), tab);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }));
    }
    // Go, then Help.
    const std::vector<GestureRow> goAndHelp = {
        menuRow(names, QStringLiteral("Go/Back"),
                [](GestureSession& g) {
                    g.showTab(WorkspaceTab::explore);
                    g.focusOn("Projects");
                    g.focusOn("Projects/alpha");
                },
                [](GestureSession& g) { EXPECT_EQ(g.focus(), g.node("Projects").get()); }),
        menuRow(names, QStringLiteral("Go/Parent Folder"),
                [](GestureSession& g) {
                    g.focusOn("");
                    g.model().navigation().setSelection(g.node("Projects/alpha/sub"));
                },
                [](GestureSession& g) { EXPECT_EQ(g.focus(), g.node("Projects/alpha").get()); }),
        menuRow(names, QStringLiteral("Go/Scan Root"), [](GestureSession& g) { g.focusOn("Projects/alpha"); },
                [](GestureSession& g) { EXPECT_EQ(g.focus(), g.node("").get()); }),
        menuRow(names, QStringLiteral("Go/Show in File Manager"), onReport,
                desktopCall("showInFileManager", "Projects/report.pdf")),
        menuRow(names, QStringLiteral("Go/Preview"), onReport,
                [](GestureSession& g) {
                    EXPECT_TRUE(g.waitFor([&] { return g.session->previewWindow().isVisible(); }));
                    g.session->previewWindow().close();
                }),
        menuRow(names, QStringLiteral("Go/Open in Terminal"), onReport, desktopCall("openInTerminal", "Projects")),
        menuRow(names, QStringLiteral("Help/About Tarnwick"), nullptr,
                [](GestureSession& g) {
                    QMessageBox* about = nullptr;
                    EXPECT_TRUE(g.waitFor([&] {
                        for (QMessageBox* box : g.window().findChildren<QMessageBox*>()) {
                            if (box->isVisible() && box->windowTitle() == QStringLiteral("About Tarnwick")) about = box;
                        }
                        return about != nullptr;
                    }));
                    if (about != nullptr) about->close();
                }),
        menuRow(names, QStringLiteral("Help/Check for Updates…"), [](GestureSession& g) { g.answerQuestions(); },
                [&](GestureSession& g) { EXPECT_TRUE(lastRequest(g, Kind::alert)); }),
    };
    rows.insert(rows.end(), goAndHelp.begin(), goAndHelp.end());

    // Every command of the menu bar has its row.
    QStringList missing = menuBarEntries(*s.window().menuBar());
    for (const GestureRow& row : rows) missing.removeAll(QString::fromUtf8(row.name));
    EXPECT_TRUE(missing.isEmpty()) << "no row for: " << missing.join(QStringLiteral(", ")).toStdString();

    runRows(s, "menu bar", state, rows);
}

INSTANTIATE_TEST_SUITE_P(Gestures, MenuBarGestures, ::testing::ValuesIn(kStates), stateTestName);

}  // namespace
}  // namespace tarnwick
