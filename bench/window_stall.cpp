// Stall probe of the window as built: runs tarnwick-app's own start-up
// (`runTarnwickApp`: the application style, the session with its model,
// presenter, file actions and the real main window), in a temporary HOME
// generated with about 130,000 files (100,000 of them in one folder), scans
// that home as `tarnwick-app HOME` does, and then drives the window with
// real input events (mouse clicks and keys sent to the widgets, the
// questions answered in the application's own dialogs), recording the gaps
// of the GUI thread's event loop (GapProbe) in each gesture:
//
//   1. opening Space Savers (its sidebar row) right after the scan;
//   2. opening Duplicates (its sidebar row);
//   3. a folder of 2,000 files moved from Explore (the inspector's Move to
//      Trash, the question answered by Return) and the look after it, with
//      the refresh that the files-changed notice brings;
//   4. one file moved the same way, and its look;
//   5. that file put back as a restore tool does (a rename) while Space
//      Savers shows, and its Refresh button clicked;
//   6. the sidebar's Empty Trash, the question answered by a click on its
//      Empty Trash button, and the look after it;
//   7. a double-click (mouse) on the 100,000-item folder's row in the Table.
//
// For each gesture it prints GapProbe's table: the wall time, the largest
// gap, the GUI thread's processor time in the largest gap and at most in one
// gap, and beside a control (bench/stall_control, TARNWICK_CONTROL_GAPS) the
// largest part of a gap that the control's own stretches do not excuse. A gap
// counts whether the GUI thread worked or waited in it (blocked on a lock,
// in the raster engine or for a processor): the window did not answer.
//
// Offscreen unless --on-screen says to draw on the X server DISPLAY names.
// bench/window_stall.sh runs it under Xvfb and offscreen beside the control.
// With TARNWICK_SAMPLE_GAPS=N the N gaps of each gesture with the most GUI
// processor time are profiled (GuiSampler.h).
//
// --home DIR makes the home in DIR and keeps it, or completes the one an
// earlier run made there (what it moved and emptied is made again, its
// settings, history and Trash go), so that a series of runs writes the
// 130,000 files once.
//
//   window_stall [--big N] [--others N] [--home DIR] [--on-screen] [--markdown]
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GapProbe.h"
#include "GuiSampler.h"
#include "StallBench.h"
#include "Tarnwick/App/AppStartup.h"
#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "Tarnwick/Views/Shell/SidebarStorage.h"
#include "Tarnwick/Views/Shell/SidebarView.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

// Writes `bytes` bytes of `fill` to a new file at `path`; a file already
// there (a home made by an earlier run) is kept.
void writeFile(const std::string& path, std::size_t bytes, char fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return;
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static std::string block;
    std::size_t left = bytes;
    while (left > 0) {
        const std::size_t piece = std::min<std::size_t>(left, 1 << 20);
        block.assign(piece, fill);
        if (::write(fd, block.data(), piece) != static_cast<ssize_t>(piece)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        left -= piece;
    }
    ::close(fd);
}

// The generated home: `big` files in big/, and about `others` more in the
// places a home has them: documents in nested folders, pairs of duplicates,
// caches, node_modules folders, two films (one with a second name) and a
// large download. Answers the number of files made.
long makeHome(const std::string& home, long big, long others) {
    long made = 0;
    fs::create_directories(home + "/big");
    for (long i = 0; i < big; ++i) {
        writeFile(home + "/big/f" + std::to_string(i), static_cast<std::size_t>(1 + i % 200), 'b');
        ++made;
    }
    // Two thirds documents in 100 × 10 folders, the rest duplicates, caches
    // and packages.
    const long documents = others * 2 / 3;
    for (long i = 0; i < documents; ++i) {
        const std::string folder =
            home + "/Documents/p" + std::to_string(i % 100) + "/d" + std::to_string((i / 100) % 10);
        if (i < 1000) fs::create_directories(folder);
        writeFile(folder + "/f" + std::to_string(i) + ".txt", static_cast<std::size_t>(512 + (i * 7919) % 20000), 'd');
        ++made;
    }
    const long pairs = others / 10;
    for (long i = 0; i < pairs; ++i) {
        const std::string folder = home + "/Pictures/set" + std::to_string(i % 50);
        if (i < 50) fs::create_directories(folder);
        const auto bytes = static_cast<std::size_t>(4096 + (i % 977) * 64);
        const char fill = static_cast<char>('A' + i % 26);
        // Same size and contents in pairs: duplicates.
        writeFile(folder + "/img" + std::to_string(i) + ".jpg", bytes, fill);
        fs::create_directories(home + "/Backup/set" + std::to_string(i % 50));
        writeFile(home + "/Backup/set" + std::to_string(i % 50) + "/img" + std::to_string(i) + ".jpg", bytes, fill);
        made += 2;
    }
    const long rest = std::max(0L, others - documents - 2 * pairs);
    for (long i = 0; i < rest; ++i) {
        const std::string folder = i % 2 == 0
                                       ? home + "/.cache/app" + std::to_string(i % 20)
                                       : home + "/Projects/web" + std::to_string(i % 10) + "/node_modules/pkg" +
                                             std::to_string(i % 100);
        fs::create_directories(folder);
        writeFile(folder + "/c" + std::to_string(i), static_cast<std::size_t>(2048 + i % 3000), 'c');
        ++made;
    }
    fs::create_directories(home + "/Videos");
    fs::create_directories(home + "/Downloads");
    writeFile(home + "/Videos/film.mkv", 60u << 20, 'v');
    if (!fs::exists(home + "/Backup/film.mkv")) fs::create_hard_link(home + "/Videos/film.mkv", home + "/Backup/film.mkv");
    writeFile(home + "/Videos/other.mkv", 70u << 20, 'w');
    writeFile(home + "/Downloads/disk.iso", 80u << 20, 'i');
    return made + 4;
}

// HOME and the XDG folders inside `home`, set before anything reads them;
// what an earlier run left in them (settings, history, the Trash) goes.
void useHome(const std::string& home) {
    for (const char* left : {"/.config", "/.local", "/.runtime"}) fs::remove_all(home + left);
    useHomeFolders(home);
}

// The widget of type T inside `top` for which `fits` holds, visible; null
// when there is none.
template <typename T>
T* findShown(QWidget& top, const std::function<bool(T*)>& fits = {}) {
    for (T* widget : top.findChildren<T*>()) {
        if (widget->isVisible() && (!fits || fits(widget))) return widget;
    }
    return nullptr;
}

// A left click at the middle of `widget`, as the mouse makes it.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }

// A double-click at `at` in `widget` as the window system delivers one: a
// press and release, then 80 ms later a press, the double-click and a
// release, with the event loop running between them as it does for a user.
void doubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    settle(80);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &twice);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Answers the application's questions as a user at the keyboard and mouse
// would: a moment after a modal dialog shows, presses the button titled
// `answer` with the mouse, or Return when `answer` is empty. Counts the
// questions answered.
class QuestionAnswerer {
  public:
    QuestionAnswerer() {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
        poll_.start();
    }
    void expect(QString answer) {
        answer_ = std::move(answer);
        seen_ = nullptr;
    }
    int answered() const { return answered_; }
    // The last answer's time on CLOCK_MONOTONIC; 0 before.
    std::int64_t answeredNs() const { return answeredNs_; }

  private:
    void look() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == seen_) return;
        seen_ = dialog;
        QTimer::singleShot(150, dialog, [this, dialog] {
            answeredNs_ = monotonicNanoseconds();
            ++answered_;
            if (!answer_.isEmpty()) {
                if (QPushButton* button = findShown<QPushButton>(
                        *dialog, [this](QPushButton* b) { return b->text().remove(QLatin1Char('&')) == answer_; })) {
                    click(button);
                    return;
                }
                std::fprintf(stderr, "window_stall: no \"%s\" button in the question\n", answer_.toUtf8().constData());
            }
            QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, Qt::Key_Return);
        });
    }

    QTimer poll_;
    QString answer_;
    QWidget* seen_ = nullptr;
    int answered_ = 0;
    std::int64_t answeredNs_ = 0;
};

class Gestures {
  public:
    Gestures(MainWindow& window, const std::string& home) : window_(window), home_(home) {}

    // Runs every gesture; false (said on standard error) when one could not
    // be made.
    bool run() {
        model_ = window_.commands()->context().model();
        sidebar_ = window_.findChild<SidebarView*>();
        if (model_ == nullptr || sidebar_ == nullptr) return fail("no model or sidebar");
        ScanRoad& scans = model_->scanRoad();
        if (!waitUntil([&] { return scans.scanState().kind() == ScanState::Kind::scanning ||
                                    scans.scanState().kind() == ScanState::Kind::complete; },
                       60'000)) {
            return fail("the scan did not start");
        }
        probe_.begin();
        if (!waitUntil([&] { return scans.scanState().kind() == ScanState::Kind::complete; }, 300'000)) {
            return fail("the scan did not complete");
        }
        probe_.end();
        const NodeRef root = scans.scanRoot();
        notes_ = std::to_string(root ? root->fileCount() : 0) + " files scanned";
        benchSampler();

        // 1. Space Savers right after the scan.
        gesture("1. open Space Savers right after a scan", [&] {
            click(sidebar_->tabRow(WorkspaceTab::spaceSavers));
            waitFor([&] { return savers() != nullptr && savers()->isShowingList(); }, "Space Savers' list");
        }, 1500);
        // 2. Duplicates.
        gesture("2. open Duplicates", [&] { click(sidebar_->tabRow(WorkspaceTab::duplicates)); }, 1500);

        // 3. and 4. Moves from Explore's inspector, with the look after.
        click(sidebar_->tabRow(WorkspaceTab::explore));
        settle(1500);
        const NodeRef folder = find(root, {"Documents", "p7"});
        const NodeRef file = find(root, {"Documents", "p3", "d3", "f303.txt"});
        if (!folder || !file) return fail("no Documents/p7 or its file in the tree");
        if (!moveFromInspector("3. move a folder of " + std::to_string(folder->fileCount()) +
                                   " files from Explore, and the look after",
                               folder)) {
            return false;
        }
        if (!moveFromInspector("4. move one file from Explore, and the look after", file)) return false;

        // 5. The file put back as a restore tool does, then Space Savers' Refresh.
        click(sidebar_->tabRow(WorkspaceTab::spaceSavers));
        if (!waitUntil([&] { return savers() != nullptr && savers()->isShowingList(); }, 120'000)) {
            return fail("Space Savers' list did not show");
        }
        settle(1500);
        QPushButton* refresh = findShown<QPushButton>(
            *savers(), [](QPushButton* b) { return b->text().remove(QLatin1Char('&')) == QStringLiteral("Refresh"); });
        if (refresh == nullptr) return fail("no Refresh button on Space Savers");
        const std::string trashed = home_ + "/.local/share/Trash/files/" + std::string(file->name());
        const std::size_t removedBefore = model_->cleanup().removedNodes().count();
        gesture("5. restore a moved file (rename) + Space Savers' Refresh", [&] {
            fs::rename(trashed, file->path());
            fs::remove(home_ + "/.local/share/Trash/info/" + std::string(file->name()) + ".trashinfo");
            click(refresh);
            waitFor([&] { return model_->cleanup().removedNodes().count() < removedBefore; }, "the take-back");
        }, 2000);

        // 6. Empty Trash from the sidebar, and the look after.
        StorageSummary* storage = sidebar_->storage();
        if (storage == nullptr || storage->emptyButton() == nullptr || !storage->emptyButton()->isEnabled()) {
            return fail("no enabled Empty button in the sidebar");
        }
        answers_.expect(QStringLiteral("Empty Trash"));
        const int answeredBefore = answers_.answered();
        gesture("6. Empty Trash (sidebar) and the look after", [&] {
            click(storage->emptyButton());
            waitFor([&] { return answers_.answered() > answeredBefore && !sidebar_->isEmptyingTrash(); },
                    "the emptying");
        }, 4000);

        // 7. The Table's double-click into big/.
        click(sidebar_->tabRow(WorkspaceTab::explore));
        model_->navigation().setFocus(scans.scanRoot());
        model_->navigation().setVizMode(VizMode::table);
        settle(1500);
        auto* table = findShown<FileTableView>(window_);
        if (table == nullptr) return fail("no Table");
        int row = -1;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            if (table->model()->index(r, 0).data().toString() == QStringLiteral("big")) row = r;
        }
        if (row < 0) return fail("no row for big/ in the Table");
        table->scrollTo(table->model()->index(row, 0));
        settle(300);
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        gesture("7. double-click into the 100,000-item folder (Table)", [&] {
            doubleClick(table->viewport(), at);
            waitFor([&] { return model_->navigation().focus() && model_->navigation().focus()->name() == "big"; },
                    "the focus on big/");
        }, 1500);
        return failure_.empty();
    }

    const std::vector<PhaseFigures>& phases() const { return phases_; }
    const std::string& notes() const { return notes_; }

  private:
    bool fail(const std::string& why) {
        std::fprintf(stderr, "window_stall: %s\n", why.c_str());
        failure_ = why;
        return false;
    }
    SpaceSaversView* savers() { return findShown<SpaceSaversView>(window_); }

    // Waits for `done` within a gesture; a wait that gives up fails the run.
    void waitFor(const std::function<bool()>& done, const char* what) {
        if (!waitUntil(done, 120'000)) fail(std::string("gave up waiting for ") + what);
    }

    // Times `work` and then `settleMs` of the event loop under the probe.
    void gesture(const std::string& name, const std::function<void()>& work, int settleMs) {
        QElapsedTimer wall;
        probe_.begin();
        wall.start();
        work();
        const double ms = elapsedMs(wall);
        settle(settleMs);
        phases_.push_back({name, ms, probe_.end(), {}});
        reportLargestGaps(phases_.back().gaps, name);
        // The longest gap's place in time (CLOCK_MONOTONIC), so that a
        // profile taken with `perf record -k CLOCK_MONOTONIC` can be cut to it.
        if (std::getenv("TARNWICK_GAP_TRACE") != nullptr && !phases_.back().gaps.empty()) {
            const auto& gaps = phases_.back().gaps;
            const Gap& longest =
                *std::max_element(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.wallMs < b.wallMs; });
            std::fprintf(stderr, "longest gap of %s: %.1f ms wall, %.1f ms GUI CPU, %.6f to %.6f\n", name.c_str(),
                         longest.wallMs, longest.cpuMs, static_cast<double>(longest.endNs) / 1e9 - longest.wallMs / 1e3,
                         static_cast<double>(longest.endNs) / 1e9);
        }
        // The longest gap too: a wait shows there, not in the processor time.
        if (GuiSampler* sampler = benchSampler(); sampler != nullptr && !phases_.back().gaps.empty()) {
            const auto& gaps = phases_.back().gaps;
            const Gap& longest =
                *std::max_element(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.wallMs < b.wallMs; });
            sampler->report(longest.endNs - static_cast<std::int64_t>(longest.wallMs * 1e6), longest.endNs,
                            (name + ": the longest gap").c_str());
            sampler->start();
        }
    }

    // The node at `names` below `root`; null when there is none.
    static NodeRef find(NodeRef node, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            NodeRef next;
            for (const FileNode* child : node->children()) {
                if (child->name() == name) next = NodeRef(node, child);
            }
            if (!next) return {};
            node = next;
        }
        return node;
    }

    // Selects `node` in Explore, then clicks the inspector's Move to Trash,
    // answers the question with Return and watches the look after it, with
    // the refresh that the files-changed notice brings a moment later.
    bool moveFromInspector(const std::string& name, const NodeRef& node) {
        model_->navigation().setFocus(node->parent() ? NodeRef(node, node->parent()) : node);
        model_->navigation().setSelection(node);
        settle(1000);
        NodeInspector* inspector = findShown<NodeInspector>(
            window_, [&](NodeInspector* shown) { return shown->node() && shown->node().get() == node.get(); });
        QPushButton* trash = inspector ? inspector->actionButton(QStringLiteral("Move to Trash")) : nullptr;
        if (trash == nullptr) return fail("no Move to Trash button in the inspector");
        answers_.expect({});
        gesture(name, [&] {
            click(trash);
            waitFor([&] { return model_->cleanup().removedNodes().contains(*node) && !model_->cleanup().isPruning(); },
                    "the move");
        }, 5000);
        phases_.back().note = std::string(node->name());
        return failure_.empty();
    }

    MainWindow& window_;
    std::string home_;
    AppModel* model_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    GapProbe probe_;
    QuestionAnswerer answers_;
    std::vector<PhaseFigures> phases_;
    std::string notes_;
    std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool pinned = pinThreads();
    long big = 100'000;
    long others = 30'000;
    bool onScreen = false;
    bool markdown = false;
    std::string home;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--on-screen") {
            onScreen = true;
        } else if (flag == "--markdown") {
            markdown = true;
        } else if (flag == "--home" && i + 1 < argc) {
            home = fs::absolute(argv[++i]).string();
        } else if (flag == "--big" && i + 1 < argc) {
            big = std::atol(argv[++i]);
        } else if (flag == "--others" && i + 1 < argc) {
            others = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: window_stall [--big N] [--others N] [--home DIR] [--on-screen] [--markdown]\n");
            return 2;
        }
    }
    // In /tmp, not /var/tmp: the Trash question of items below /var is the
    // system-location warning.
    const bool keepHome = !home.empty();
    if (keepHome) {
        fs::create_directories(home);
    } else {
        home = (fs::temp_directory_path() / "tarnwick-window-XXXXXX").string();
        if (mkdtemp(home.data()) == nullptr) return 1;
    }
    useHome(home);
    if (!onScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "window_stall: generating the home in %s ...\n", home.c_str());
    const long files = makeHome(home, big, others);
    const std::string loadBefore = loadAverage();

    std::vector<std::string> arguments = {argv[0], home};
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(arguments.size());

    std::vector<PhaseFigures> phases;
    std::string notes;
    bool succeeded = false;
    StartupHooks hooks;
    hooks.windowCreated = [&](MainWindow& window) {
        // Once the loop runs and the window shows (its scan starts then); the
        // probe and its timer go before the application does.
        QTimer::singleShot(0, &window, [&] {
            {
                Gestures gestures(window, home);
                succeeded = gestures.run();
                phases = gestures.phases();
                notes = gestures.notes();
            }
            QCoreApplication::exit(succeeded ? 0 : 1);
        });
    };
    const int code = runTarnwickApp(count, pointers.data(), hooks);
    if (succeeded) {
        std::printf("%s%ld files generated, %s; load average %s before, %s after; platform %s%s\n",
                    markdown ? "\n" : "", files, notes.c_str(), loadBefore.c_str(), loadAverage().c_str(),
                    onScreen ? "xcb" : "offscreen", pinned ? "; GUI thread and workers on processors apart" : "");
        if (markdown) std::printf("\n");
        printTable(phases, markdown);
    }
    if (!keepHome) fs::remove_all(home);
    return code != 0 ? code : (succeeded ? 0 : 1);
}
