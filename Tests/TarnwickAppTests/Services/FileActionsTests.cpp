/*
 * Drives the file actions over fakes: moving items to the Trash, emptying it, opening, revealing,
 * copying paths and previewing. A test builds a Road, sets its script, failing names or hooks,
 * starts an action and then waits, because work runs on other threads and results come back
 * through the event loop. The recorded Trash move leaves the files on disk alone, so movedPaths()
 * tells what was handed over, while the emptying works on real files in a temporary home. The
 * wording of a question is checked both through whole requests and by giving trashConfirmation a
 * plan made by hand.
 */
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Services/FileActions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Services/FileChanges.h"
#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Platform/TrashRecords.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

using testing::FakeDesktopServices;
using testing::EnvironmentGuard;
using testing::FakePresenter;
using testing::TempDir;

// A FileActions over fakes in a temporary home whose Trash moves are recorded
// and fail for names given in `failing`. The XDG folders are the home's
// defaults, as a user's usually are.
struct Road {
    // Members are built in this order, so the home exists before the three guards point the XDG
    // folders into it. Destruction runs in reverse, which lets the home outlive everything below.
    TempDir home;
    EnvironmentGuard configHome{"XDG_CONFIG_HOME", home / ".config"};
    EnvironmentGuard dataHome{"XDG_DATA_HOME", home / ".local/share"};
    EnvironmentGuard stateHome{"XDG_STATE_HOME", home / ".local/state"};
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeDesktopServices> desktop = std::make_shared<FakeDesktopServices>();
    // The Trash service's closures hold copies of these pointers, so the recording state lives as
    // long as a worker needs it. The lock protects the list of moves; tests fill the failing names
    // and the hook before they start a move, since they write them without the lock.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> moved = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::set<std::string>> failing = std::make_shared<std::set<std::string>>();
    std::shared_ptr<std::string> emptyResult = std::make_shared<std::string>("emptied");
    // Called on the worker before each item moves, when set.
    std::shared_ptr<std::function<void()>> beforeItem = std::make_shared<std::function<void()>>();
    PreviewController preview;
    FileChanges fileChanges;
    QString clipboard;
    // Stands in for the emptying when set (set it before emptying).
    std::function<EmptyTrashOutcome(const TrashService&)> emptyOperation;
    // Stands in for examining an item when set (set it before the action).
    std::function<std::optional<platform::EntryFacts>(const std::string&)> inspect;
    // Declared last and therefore destroyed first: its services capture this and reach into the
    // members above. A test may also reset it early to play the end of a session.
    std::unique_ptr<FileActions> actions;

    Road() {
        FileActions::Services services;
        services.presenter = presenter;
        services.desktop = desktop;
        services.home = home.path();
        // Nothing writes this file, so the mounts of the machine that runs the tests are not read
        // from here.
        services.mountInfoPath = home / "no-mountinfo";
        services.preview = [this](const std::vector<FileURL>& urls) { preview.toggle(urls); };
        services.clipboard = [this](const QString& text) { clipboard = text; };
        services.fileChanges = &fileChanges;
        // Captures copies of the home path and of the shared pointers, not this, so a service
        // built here does not depend on the road itself.
        services.trashService = [home = home.path(), lock = lock, moved = moved, failing = failing,
                                 emptyResult = emptyResult, beforeItem = beforeItem] {
            return TrashService(
                home, home + "/.local/share/Trash", [] { return std::vector<std::string>{}; },
                [lock, moved, failing, beforeItem](const std::string& path) -> Result<std::optional<std::string>, std::string> {
                    // Runs before the lock is taken, so a hook could call movedPaths() without
                    // blocking on a mutex that its own thread already holds.
                    if (*beforeItem) (*beforeItem)();
                    std::lock_guard guard(*lock);
                    // Recorded before the check for failure, so the list holds every item tried,
                    // not only those that succeeded. With b.txt failing among a, b and c, all
                    // three are listed.
                    moved->push_back(path);
                    // Compares the last name only: one entry makes that name fail in whatever
                    // folder it lies.
                    if (failing->count(PathUtil::lastComponent(path)) != 0) {
                        return fail(std::string("Permission denied"));
                    }
                    // The location in the Trash is made up; no file is touched.
                    return std::optional<std::string>("/trash/" + path);
                });
        };
        // The replacement is looked up at each call, not when the services are built, so a test
        // can set it after the constructor has run. Without one, the service's own emptying runs
        // on the Trash in the temporary home.
        services.emptyOperation = [this](const TrashService& service) {
            return emptyOperation ? emptyOperation(service) : service.emptyTrash(FileActions::kEmptyTrashTimeout);
        };
        services.inspect = [this](const std::string& path) -> std::optional<platform::EntryFacts> {
            if (inspect) return inspect(path);
            auto facts = platform::inspectEntry(path, true);
            // The error itself is dropped: an entry that cannot be examined becomes nullopt, the
            // same answer a test's own hook gives for unknown facts.
            if (!facts) return std::nullopt;
            return facts.value();
        };
        actions = std::make_unique<FileActions>(std::move(services));
    }

    // Runs a request to its end and answers its result.
    TrashResult trash(std::vector<FileURL> urls, bool confirm) {
        std::optional<TrashResult> result;
        actions->moveToTrash(std::move(urls), confirm, [&](TrashResult value) {
            EXPECT_FALSE(result.has_value()) << "the result came twice";
            result = std::move(value);
        });
        // Keeps the event loop turning instead of blocking, because the completion arrives through
        // it. After ten seconds the expectation fails and the caller gets an empty result.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        // Delivers what is still queued beside the result, so that a test can count files-changed
        // signals as soon as this returns, and a second result would be noticed.
        QCoreApplication::sendPostedEvents();
        return result.value_or(TrashResult{});
    }

    // Answers a copy made under the lock, since a worker may still be adding to the list.
    std::vector<std::string> movedPaths() {
        std::lock_guard guard(*lock);
        return *moved;
    }
};

// Leaves the folder flag false whatever the path is. Tests also use it for folders such as /boot,
// so the flag is only what the caller says.
FileURL file(const std::string& path) { return FileURL{path, false}; }

// A name as a question shows it: isolated, so that it cannot reorder the
// text around it.
QString shown(const QString& name) { return QStringLiteral("\u2068") + name + QStringLiteral("\u2069"); }

TEST(TrashRoad, GuardsTravelWithTheirItemsToTheTrashService) {
    Road road;
    const std::string a = road.home / "a.bin", b = road.home / "b.bin";
    // The guards run parallel to the URLs: a has one, the first b has none, the repeated b has one
    // again. If the later guard of b won, b would be kept back as well, so its move shows that the
    // first entry of a path decides.
    const platform::TrashGuard guard{platform::FileIdentity{1, 2, 3, true, 4, 5}, nullptr};
    std::optional<TrashResult> result;
    // A repeated path keeps the guard of its first URL; the service of this
    // road moves one item at a time and so keeps every guarded item.
    road.actions->moveToTrash({file(a), file(b), file(b)}, {guard, std::nullopt, guard}, false,
                              [&](TrashResult value) { result = std::move(value); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(road.movedPaths(), std::vector<std::string>{b});
    EXPECT_EQ(result->succeeded, std::vector<FileURL>{file(b)});
    // The guarded item comes back as a failure with its own reason, and the recorder above did not
    // see it: it was held back before the move function was called for it.
    ASSERT_EQ(result->failed.size(), 1u);
    EXPECT_EQ(result->failed[0], std::make_pair(file(a), std::string(platform::kKeptLastCopy)));
}

// A request cancelled before its move moves nothing, whether the cancel
// came before the screening ended or while the question was on screen.
TEST(TrashRoad, ACancelBeforeTheMoveMovesNothing) {
    // The rounds differ in where the cancel lands. In the first it precedes the request, so no
    // question is asked; in the second the question is already up and is still answered after the
    // cancel, and nothing moves all the same.
    for (const bool whileAsking : {false, true}) {
        SCOPED_TRACE(whileAsking ? "while asking" : "before the screening");
        Road road;
        const std::string a = road.home / "a.bin";
        auto progress = std::make_shared<TrashProgress>();
        if (!whileAsking) progress->cancel();
        std::optional<TrashResult> result;
        // The progress object travels with the completion. The test keeps the same object, which
        // is how it cancels the request and reads the stage it has reached.
        road.actions->moveToTrash({file(a)}, true,
                                  TrashCompletion([&](TrashResult value) { result = std::move(value); }, progress));
        if (whileAsking) {
            // No answer is scripted, so the question stays open until the test answers it. Waiting
            // for it makes sure that the screening has ended before the cancel.
            ASSERT_TRUE(QTest::qWaitFor([&] { return road.presenter->unanswered() == 1; }, 10000));
            EXPECT_EQ(progress->stage(), TrashProgress::Stage::asking);
            progress->cancel();
            road.presenter->answerPending(0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        EXPECT_TRUE(result->cancelled);
        EXPECT_TRUE(result->succeeded.empty());
        EXPECT_TRUE(road.movedPaths().empty());
        EXPECT_EQ(road.presenter->requests().size(), whileAsking ? 1u : 0u);
        // A cancelled request ends in the finished stage too, so the stage alone does not tell
        // whether anything moved; the result's cancelled flag does.
        EXPECT_EQ(progress->stage(), TrashProgress::Stage::finished);
    }
}

// Cancelled during the move, the request stops after the chunk under way
// and reports what moved; the rest is neither moved nor failed.
TEST(TrashRoad, ACancelDuringTheMoveStopsAfterTheChunkAndReportsWhatMoved) {
    Road road;
    // Taken from the constant the code itself uses, so the test follows a change of the chunk
    // size. With 40 items more than one chunk, the first chunk is full and exactly 40 are left
    // over.
    const std::size_t chunk = platform::kTrashRecordsPerSync;
    const std::size_t count = chunk + 40;
    std::vector<FileURL> urls;
    for (std::size_t i = 0; i < count; ++i) urls.push_back(file(road.home / ("f" + std::to_string(i))));
    auto progress = std::make_shared<TrashProgress>();
    // The first item moved asks to stop: the first chunk still completes.
    *road.beforeItem = [progress] { progress->cancel(); };
    std::optional<TrashResult> result;
    road.actions->moveToTrash(urls, false,
                              TrashCompletion([&](TrashResult value) { result = std::move(value); }, progress));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    // Not reported as cancelled, because items did move. What the cancel left behind is told by
    // notTried instead, so a caller has to look at both.
    EXPECT_FALSE(result->cancelled);
    // Items move in the order of the request, so those that went are the first chunk of the list
    // and not just some set of that size.
    EXPECT_EQ(result->succeeded, std::vector<FileURL>(urls.begin(), urls.begin() + chunk));
    EXPECT_TRUE(result->failed.empty());
    EXPECT_EQ(result->notTried, 40u);
    EXPECT_EQ(road.movedPaths().size(), chunk);
}

TEST(TrashRoad, TheQuestionNamesTheLinkThatMovesForAPathEndingInDot) {
    Road road;
    road.home.mkdir("real");
    road.home.symlink(road.home / "real", "link");
    road.presenter->script({1});
    // Followed to its end, link/. is the folder real. The trailing dot is dropped before that can
    // happen, so the item that would move, and the one the title names, is the link. The scripted
    // 1 is Cancel.
    const TrashResult result = road.trash({FileURL{road.home / "link/.", true}}, true);
    ASSERT_EQ(road.presenter->requests().size(), 1u);
    EXPECT_EQ(road.presenter->requests()[0].title, "Move \"" + shown("link") + "\" to Trash?");
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(road.movedPaths().empty());
}

TEST(TrashRoad, EmptyRequestAnswersEmptyWithoutAlert) {
    Road road;
    QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);
    // Confirmation is requested, yet no question appears: without items there is nothing to ask
    // about, and the answer is a default result that counts neither as cancelled nor as a change.
    EXPECT_EQ(road.trash({}, true), TrashResult{});
    EXPECT_TRUE(road.presenter->requests().empty());
    EXPECT_EQ(changes.count(), 0);
}

TEST(TrashRoad, SafeItemsWithoutConfirmMoveAtOnceAndSignalOnce) {
    Road road;
    QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);
    const std::string a = road.home / "a.txt", b = road.home / "b.txt", c = road.home / "c.txt";
    // The failure sits in the middle of the batch, which shows that the move goes on to c.txt
    // instead of stopping at the first error.
    road.failing->insert("b.txt");
    TrashResult result = road.trash({file(a), file(b), file(c)}, false);
    EXPECT_TRUE(road.presenter->requests().empty());
    EXPECT_EQ(result.succeeded, (std::vector<FileURL>{file(a), file(c)}));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0], std::make_pair(file(b), std::string("Permission denied")));
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(road.movedPaths(), (std::vector<std::string>{a, b, c}));
    // One signal for the whole batch: two items moved here, and they are not announced one by one.
    EXPECT_EQ(changes.count(), 1);
}

// The files-changed signal tells of moves only: a batch whose every item
// failed posts nothing.
TEST(TrashRoad, NothingMovedPostsNoFilesChangedSignal) {
    Road road;
    QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);
    const std::string a = road.home / "a.txt", b = road.home / "b.txt";
    road.failing->insert("a.txt");
    road.failing->insert("b.txt");
    TrashResult result = road.trash({file(a), file(b)}, false);
    EXPECT_TRUE(result.succeeded.empty());
    EXPECT_EQ(result.failed.size(), 2u);
    // A post made before the answer would be delivered by now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.count(), 0);
}

TEST(TrashRoad, RepeatedPathsAreHandledOnce) {
    Road road;
    const std::string a = road.home / "x/a.txt";
    const std::string dotted = road.home.path() + "/x/./a.txt";
    // Three URLs, one path: x/./a.txt equals x/a.txt once the dot part is gone, and the third
    // repeats the first. The result carries the first spelling. The file is not created, which
    // does not matter to the recording move.
    TrashResult result = road.trash({file(a), file(dotted), file(a)}, false);
    EXPECT_EQ(result.succeeded, (std::vector<FileURL>{file(a)}));
    EXPECT_EQ(road.movedPaths(), (std::vector<std::string>{a}));
}

TEST(TrashRoad, SettingsFolderBringsUpTheWarningEvenWithoutConfirm) {
    Road road;
    road.home.mkdir(".mozilla");
    road.presenter->script({1});
    QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);
    // Mixes two grades: .mozilla may move after a warning, while the home folder and /boot are
    // refused outright. Since confirm is false, the question is due to the warning alone.
    TrashResult result = road.trash(
        {FileURL{road.home / ".mozilla", true}, FileURL{road.home.path(), true}, file("/boot")}, false);
    ASSERT_EQ(road.presenter->requests().size(), 1u);
    const auto& request = road.presenter->requests()[0];
    EXPECT_EQ(request.title, "System File Warning");
    // The reason names its item, and the list names everything that moves
    // (the refused items are not asked about).
    EXPECT_EQ(request.message, "This is a folder of your settings and application data. \u2014 " + shown(".mozilla") +
                                   "\n\n" + shown(".mozilla") +
                                   "\n\nNothing is deleted permanently. Items go to the Trash.");
    EXPECT_EQ(request.buttons, (QStringList{"Delete Anyway", "Cancel"}));
    // Overriding the warning is never the default: Return answers Cancel.
    EXPECT_EQ(request.defaultButton, 1);
    EXPECT_EQ(request.confirmation.destructiveButton, 0);
    // Declined: cancelled, the refusals kept, nothing moved, no signal.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.succeeded.empty());
    ASSERT_EQ(result.failed.size(), 2u);
    EXPECT_EQ(result.failed[0].second, "This is your home folder.");
    EXPECT_EQ(result.failed[1].second, "\"/boot\" is a critical system location.");
    EXPECT_TRUE(road.movedPaths().empty());
    EXPECT_EQ(changes.count(), 0);
}

// The move acts on the path that was graded: the folder resolved, the last
// name as written. What is refused never reaches the Trash, even after
// "Delete Anyway".
TEST(TrashRoad, MovesThePathsAsGradedAndNothingCritical) {
    Road road;
    // A link to the root makes alias/etc another spelling of /etc, and alias followed by the
    // home's path another spelling of the home. Comparing the paths as text would miss both.
    road.home.symlink("/", "alias");
    road.home.write(".mozilla/prefs.js", "p");
    road.home.symlink(".mozilla", "profile");
    road.home.write("notes.txt", "n");
    // The link's target is critical, the link is not. Only the folder that holds an item is
    // resolved, so the link itself moves and /etc stays where it is.
    road.home.symlink("/etc", "etc-link");
    road.presenter->script({0});
    const FileURL etc = file(road.home / "alias/etc");
    const FileURL home = file(road.home.path() + "/alias" + road.home.path());
    const FileURL prefs = file(road.home / "profile/prefs.js");
    const FileURL notes = file(road.home / "notes.txt");
    const FileURL link = file(road.home / "etc-link");

    TrashResult result = road.trash({etc, home, prefs, notes, link}, false);

    ASSERT_EQ(road.presenter->requests().size(), 1u);
    EXPECT_TRUE(road.presenter->requests()[0].message.startsWith(
        "This is inside your settings and application data and may be needed by an app or by the system. "
        "\u2014 " + shown("prefs.js")));
    ASSERT_EQ(result.failed.size(), 2u);
    // The reason speaks of the resolved /etc, while the URL beside it is the one passed in, so a
    // caller can match each failure to its own request.
    EXPECT_EQ(result.failed[0], std::make_pair(etc, std::string("\"/etc\" is a critical system location.")));
    EXPECT_EQ(result.failed[1], std::make_pair(home, std::string("This is your home folder.")));
    EXPECT_EQ(result.succeeded, (std::vector<FileURL>{prefs, notes, link}));
    // The mover receives .mozilla/prefs.js because the profile link was resolved on the way,
    // although the result above reports the item as profile/prefs.js.
    EXPECT_EQ(road.movedPaths(), (std::vector<std::string>{road.home / ".mozilla/prefs.js",
                                                           road.home / "notes.txt",
                                                           road.home / "etc-link"}));
}

TEST(TrashRoad, ProtectedApplicationsAreRefusedWithoutAlert) {
    Road road;
    road.home.mkdir("Apps/Falcon.app/Contents");
    // Only the application is written to disk, with the identifier in its property list. The two
    // Library paths exist in name only and are refused all the same.
    road.home.write("Apps/Falcon.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.crowdstrike.falcon</string></dict></plist>");
    const std::string app = road.home / "Apps/Falcon.app";
    const std::string support = road.home / "Library/Application Support/com.crowdstrike.falcon";
    const std::string group = road.home / "Library/Group Containers/TEAM.com.crowdstrike.x";
    TrashResult result = road.trash({file(app), file(support), file(group)}, true);
    // Confirmation was requested, but once every item is refused nothing is left to ask about. The
    // outcome is three failures and not a cancellation.
    EXPECT_TRUE(road.presenter->requests().empty());
    EXPECT_FALSE(result.cancelled);
    ASSERT_EQ(result.failed.size(), 3u);
    EXPECT_EQ(result.failed[0].first, file(app));
    EXPECT_EQ(result.failed[2].first, file(group));
    EXPECT_EQ(result.failed[1].second, ProtectedApplications::endpointSecurityReason);
    EXPECT_TRUE(road.movedPaths().empty());
}

TEST(TrashRoad, DatabaseWithoutItsWalAsksEvenWithoutConfirm) {
    Road road;
    road.home.write("data/app.db", "x");
    // SQLite's write-ahead log can hold committed data that has not reached the database file yet,
    // so moving app.db alone would part the two. The request names only the database, and that is
    // what brings up the question.
    road.home.write("data/app.db-wal", "x");
    road.presenter->script({0});
    TrashResult result = road.trash({file(road.home / "data/app.db")}, false);
    ASSERT_EQ(road.presenter->requests().size(), 1u);
    EXPECT_EQ(road.presenter->requests()[0].title, "System File Warning");
    EXPECT_EQ(road.presenter->requests()[0].message,
              QString::fromUtf8(SQLiteSidecarFiles::reviewReason.data(), SQLiteSidecarFiles::reviewReason.size()) +
                  " \u2014 " + shown("app.db") + "\n\n" + shown("app.db") +
                  "\n\nNothing is deleted permanently. Items go to the Trash.");
    // Button 0 overrides the warning and the database moves. The log is not added to the request:
    // one item was asked for and one is reported.
    EXPECT_EQ(result.succeeded.size(), 1u);
}

// The warning names every item that "Delete Anyway" moves: each under its
// reason, and all of them (those without a reason too) in the list below.
TEST(TrashRoad, WarningNamesEveryItemItMoves) {
    struct Case {
        const char* name;
        std::vector<std::string> items;  // below the home
        QString message;
    };
    const QString settings =
        "This is inside your settings and application data and may be needed by an app or by the system.";
    const QString shared = "This is data that your desktop and its programs share.";
    const QString tail = "\n\nNothing is deleted permanently. Items go to the Trash.";
    // Each message has a line per reason with the names it covers, then a list of all the items,
    // then the closing sentence. Items with a reason come first: Documents precedes Downloads
    // although it was given second. In the last case seven items share a reason, so five are named
    // and 2 counted; the list below names eight of the nine, a to g and x.bin, and counts y.bin as
    // 1 more.
    const Case cases[] = {
        {"settings, keyrings and a download",
         {".local/share/old-app", ".local/share/keyrings", "Downloads/big.iso"},
         shared + " \u2014 " + shown("keyrings") + "\n" + settings + " \u2014 " + shown("old-app") + "\n\n" +
             shown("keyrings") + "\n" + shown("old-app") + "\n" + shown("big.iso") + tail},
        {"Downloads with Documents",
         {"Downloads/", "Documents/"},
         "This is your Documents folder. \u2014 " + shown("Documents") + "\n\n" + shown("Documents") + "\n" +
             shown("Downloads") + tail},
        {"more than five items under one reason, nine in all",
         {".local/share/a", ".local/share/b", ".local/share/c", ".local/share/d", ".local/share/e",
          ".local/share/f", ".local/share/g", "x.bin", "y.bin"},
         settings + " \u2014 " + shown("a") + ", " + shown("b") + ", " + shown("c") + ", " + shown("d") + ", " +
             shown("e") + " \u2026and 2 more\n\n" + shown("a") + "\n" + shown("b") + "\n" + shown("c") + "\n" +
             shown("d") + "\n" + shown("e") + "\n" + shown("f") + "\n" + shown("g") + "\n" + shown("x.bin") +
             "\n\u2026and 1 more" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        std::vector<FileURL> urls;
        for (const std::string& item : c.items) {
            // A name ending in "/" is a folder.
            const bool folder = item.back() == '/';
            // The slash only marks the kind in the table. "Downloads/" becomes the path Downloads
            // with the folder flag set, so the URL itself has no trailing slash.
            const std::string name = folder ? item.substr(0, item.size() - 1) : item;
            if (folder) {
                road.home.mkdir(name);
            } else {
                road.home.write(name, "x");
            }
            urls.push_back(FileURL{road.home / name, folder});
        }
        // The answer is Cancel throughout, so a round checks the wording and ends as cancelled.
        road.presenter->script({1});
        TrashResult result = road.trash(urls, false);
        ASSERT_EQ(road.presenter->requests().size(), 1u);
        const auto& request = road.presenter->requests()[0];
        EXPECT_EQ(request.title, "System File Warning");
        EXPECT_EQ(request.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(request.buttons, (QStringList{"Delete Anyway", "Cancel"}));
        EXPECT_EQ(request.defaultButton, 1);
        EXPECT_TRUE(result.cancelled);
    }
}

// Lines of names as a question shows them.
QString lines(const QStringList& names) { return names.join(QLatin1Char('\n')); }

// The questions of requests made to hide what moves: what is the user's own
// is named first and never only counted; the whole list is in the details
// whenever the message leaves an item out; no name reorders itself or its
// neighbours; long names read apart.
TEST(TrashRoad, TheQuestionNamesWhatMattersFirstAndNoNameDisguisesItself) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // below the home
        bool confirm;
        QString title;
        QString message;
        // The expected detail lines joined into one text; empty when the message already names
        // every item.
        QString detail;
    };
    const QString settings =
        "This is inside your settings and application data and may be needed by an app or by the system.";
    const QString shared = "This is data that your desktop and its programs share.";
    const QString tail = "\n\nNothing is deleted permanently. Items go to the Trash.";
    const QString warning = "System File Warning";

    QStringList apps, appPaths;
    std::vector<std::string> keyringNinth;
    // Puts eight ordinary settings folders in front and the keyrings ninth, just where a list of
    // eight names kept in the order of the request would only count them.
    for (int i = 1; i <= 8; ++i) {
        apps << shown(QStringLiteral("app%1").arg(i));
        appPaths << shown(QStringLiteral("~/.config/app%1").arg(i));
        keyringNinth.push_back(".config/app" + std::to_string(i));
    }
    keyringNinth.push_back(".local/share/keyrings");

    // "\u202Enoitacilppa-dlo" would read "old-application" and turn "dconf"
    // after it into "fnocd"; a name of right-to-left letters is text.
    const QString disguised = shown("\uFFFDnoitacilppa-dlo");
    const QString hebrew = shown("\u05E9\u05DC\u05D5\u05DD");

    // Five names of 255 bytes that differ at their end.
    std::vector<std::string> longWarned, longPlain;
    QStringList longShown;
    for (char last = '1'; last <= '5'; ++last) {
        // 250 letters, the four characters "-000" and one digit make 255 bytes, the usual limit
        // for a file name on Linux. The five names are equal in their first 254 characters.
        const std::string name = std::string(250, 'n') + "-000" + last;
        longWarned.push_back(".local/share/" + name);
        longPlain.push_back("Downloads/" + name);
        // The short form keeps 24 characters from the front and 18 + 5 = 23 from the end, which
        // with the ellipsis makes 48. Cutting off the end alone would leave five equal names.
        longShown << shown(QString(24, 'n') + "\u2026" + QString(18, 'n') + "-000" + last);
    }

    // In the first case the keyrings rise from ninth to first. The settings reason names five of
    // its eight folders and counts 3; the list shows the keyrings and seven folders, then counts
    // app8 as 1 more, and because an item is left out the details list all nine. In the second,
    // dconf was given third and leads for the same reason. The last two show that shortened names
    // alone do not bring up the details: all five items are in the message.
    const Case cases[] = {
        {"eight settings folders, then the keyrings",
         keyringNinth,
         false,
         warning,
         shared + " \u2014 " + shown("keyrings") + "\n" + settings + " \u2014 " + apps.mid(0, 5).join(", ") +
             " \u2026and 3 more\n\n" + lines(QStringList{shown("keyrings")} + apps.mid(0, 7)) + "\n\u2026and 1 more" +
             tail,
         lines(QStringList{shown("~/.local/share/keyrings")} + appPaths)},
        {"a name that overrides its direction, beside others",
         {".config/\u202Enoitacilppa-dlo", ".config/\u05E9\u05DC\u05D5\u05DD", ".config/dconf", ".config/app"},
         false,
         warning,
         shared + " \u2014 " + shown("dconf") + "\n" + settings + " \u2014 " + disguised + ", " + hebrew + ", " +
             shown("app") + "\n\n" + lines({shown("dconf"), disguised, hebrew, shown("app")}) + tail,
         ""},
        {"five long names in the warning",
         longWarned,
         false,
         warning,
         settings + " \u2014 " + longShown.join(", ") + "\n\n" + lines(longShown) + tail,
         ""},
        {"five long names asked plainly",
         longPlain,
         true,
         "Move 5 items to Trash?",
         lines(longShown) + tail,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        std::vector<FileURL> urls;
        for (const std::string& folder : c.folders) {
            road.home.mkdir(folder);
            urls.push_back(FileURL{road.home / folder, true});
        }
        road.presenter->script({1});
        const TrashResult result = road.trash(urls, c.confirm);
        ASSERT_EQ(road.presenter->requests().size(), 1u);
        const Confirmation& question = road.presenter->requests()[0].confirmation;
        EXPECT_EQ(question.title.toStdString(), c.title.toStdString());
        EXPECT_EQ(question.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(question.detailLines.join('\n').toStdString(), c.detail.toStdString());
        // Nothing but the isolates of the names steers the direction, and
        // each isolate is closed.
        for (const QString& text : {question.title, question.message, question.detailLines.join('\n')}) {
            for (QChar control : text) {
                const char16_t u = control.unicode();
                // These are the Unicode direction marks, embeddings, overrides and the two
                // isolates with a fixed direction. U+2068 and U+2069 are missing from the check
                // because the question itself puts them around each name.
                EXPECT_FALSE(u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || u == 0x2066 ||
                             u == 0x2067)
                    << "U+" << std::hex << int(u);
            }
            // An isolate left open would carry its direction on into the text after the name, so
            // openings and closings must balance in each text.
            EXPECT_EQ(text.count(QChar(0x2068)), text.count(QChar(0x2069)));
        }
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(road.movedPaths().empty());
    }
}

TEST(TrashRoad, PlainConfirmationListsEightNamesAtMost) {
    struct Case {
        int count;
        QString title;
        QString lastLine;
    };
    // The counts sit on the edges of the rules: a single item is named in the title, eight just
    // fill the list, and the ninth is counted instead of named.
    for (const Case& item : {Case{1, "Move \"" + shown("f0") + "\" to Trash?", shown("f0")},
                             Case{8, "Move 8 items to Trash?", shown("f7")},
                             Case{9, "Move 9 items to Trash?", "\u2026and 1 more"}}) {
        std::vector<FileURL> urls;
        for (int i = 0; i < item.count; ++i) urls.push_back(file("/d/f" + std::to_string(i)));
        TrashPlan plan;
        // The plan is made by hand with each item graded safe and without a reason, so the
        // question is the plain one and no warning mixes into the lines.
        for (const FileURL& url : urls) plan.items.push_back({url, CleanupSafety::safe, std::nullopt});
        Confirmation question = FileActions::trashConfirmation(urls, plan);
        EXPECT_EQ(question.title, item.title);
        QStringList lines = question.message.split('\n');
        // At most eight names, a count line from nine items on, then a blank line and the closing
        // sentence: 1 + 0 + 2 = 3 lines for one item and 8 + 1 + 2 = 11 for nine. The third line
        // from the end is therefore the last name or the count.
        ASSERT_EQ(lines.size(), std::min(item.count, 8) + (item.count >= 9 ? 1 : 0) + 2);
        EXPECT_EQ(lines[lines.size() - 3], item.lastLine);
        EXPECT_EQ(lines.last(), "Nothing is deleted permanently. Items go to the Trash.");
        EXPECT_EQ(question.buttons, (QStringList{"Move to Trash", "Cancel"}));
        // No button is marked as destructive here, unlike the system file warning and the question
        // before emptying, where button 0 is.
        EXPECT_EQ(question.destructiveButton, -1);
        // Only a list that leaves items out brings the details.
        EXPECT_EQ(question.detailLines.isEmpty(), item.count <= 8);
    }
}

// The details list every item of a request the message cannot name in full,
// one a line and each by its whole path, however long.
TEST(TrashRoad, TheDetailsListEveryItemWithItsWholePath) {
    // Again 255 bytes, long enough to be shortened in a message. The details must show it whole.
    const std::string longName = std::string(250, 'n') + "-0009";
    std::vector<FileURL> urls;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        // Only the first folder carries a file count. The others leave it unknown, and their lines
        // get no note.
        urls.push_back(FileURL{"/d/f" + std::to_string(i), true, i == 0 ? std::optional<std::int64_t>(3) : std::nullopt});
        expected << shown(QStringLiteral("/d/f%1").arg(i)) + (i == 0 ? QStringLiteral(" (a folder holding 3 files)") : "");
    }
    urls.push_back(file("/d/" + longName));
    expected << shown(QString::fromStdString("/d/" + longName));
    TrashPlan plan;
    for (const FileURL& url : urls) plan.items.push_back({url, CleanupSafety::safe, std::nullopt});
    const Confirmation question = FileActions::trashConfirmation(urls, plan);
    EXPECT_EQ(question.detailLines, expected);
    // The paths, in the lines' order, carry neither the marks nor the note.
    QStringList paths;
    for (const FileURL& url : urls) paths << QString::fromStdString(url.path);
    EXPECT_EQ(question.detailPaths, paths);
    // The long name is the ninth item, so the message counts it without naming it. Only the
    // details tell the user that it goes too.
    EXPECT_TRUE(question.message.endsWith("\u2026and 1 more" + QStringLiteral("\n\nNothing is deleted permanently. Items go to the Trash.")));
}

// Items of one name in different folders ("git" in ~/.cargo and in
// ~/.config) are told apart in the details by their paths, the home folder
// as "~" in the form the request names it and in its resolved form.
TEST(TrashRoad, TheDetailsNameEachItemByItsPathFromTheHome) {
    const KnownFolder home{"/home/ann", "/data/ann"};
    struct Case {
        std::string path;
        QString line;
    };
    // The home is matched by whole path parts: /home/anna starts with the letters of /home/ann and
    // is still another folder. A trailing slash on the home does not show in its line. The
    // zero-width space becomes U+FFFD and the line break U+240A, so neither can hide in a line or
    // split it.
    const std::vector<Case> cases = {
        {"/home/ann/.cargo/git", shown("~/.cargo/git")},
        {"/home/ann/.config/git", shown("~/.config/git")},
        {"/data/ann/.npm/_cacache", shown("~/.npm/_cacache")},
        {"/home/ann", shown("~")},
        {"/home/ann/", shown("~")},
        {"/home/anna/caches", shown("/home/anna/caches")},
        {"/srv/caches", shown("/srv/caches")},
        {"/home/ann/.local/share/keyrings\u200B", shown("~/.local/share/keyrings\uFFFD")},
        {"/home/ann/two\nlines", shown("~/two\u240Alines")},
    };
    std::vector<FileURL> urls;
    QStringList expected;
    TrashPlan plan;
    for (const Case& c : cases) {
        urls.push_back(FileURL{c.path, true});
        plan.items.push_back({urls.back(), CleanupSafety::safe, std::nullopt});
        expected << c.line;
    }
    // Nine items, one more than the message names, so the details are filled in at all.
    const Confirmation question = FileActions::trashConfirmation(urls, plan, home);
    EXPECT_EQ(question.detailLines, expected);
    // Each line's item travels with it by its path as Copy Path writes it:
    // no "~", no isolates, the raw line break kept.
    QStringList paths;
    for (const Case& c : cases) paths << QString::fromStdString(c.path);
    // Even the trailing slash of /home/ann/ is kept here, though its line reads the same as that
    // of /home/ann.
    EXPECT_EQ(question.detailPaths, paths);
    // The question's own list keeps the names.
    EXPECT_TRUE(question.message.startsWith(shown("git") + "\n" + shown("git") + "\n" +
                                            shown("_cacache") + "\n"));
}

// On real files: the folder beside the keyrings whose name adds a zero-width
// space reads as another name in the question and in its details; the
// details give every path from the home folder.
TEST(TrashRoad, ALookAlikeOfTheKeyringsReadsApartInTheQuestion) {
    Road road;
    // The first two names differ only by a character that draws nothing, and without a visible
    // mark they would look like one entry given twice. Nine folders are one more than the message
    // lists, which brings up the details.
    const std::vector<std::string> folders = {".local/share/keyrings",
                                              ".local/share/keyrings\u200B",
                                              ".cargo/git",
                                              ".cache/pip",
                                              ".npm/_cacache",
                                              ".cache/thumbnails",
                                              ".cache/fontcache",
                                              ".cache/go-build",
                                              ".cache/yarn"};
    std::vector<FileURL> urls;
    for (const std::string& folder : folders) {
        road.home.mkdir(folder);
        urls.push_back(FileURL{road.home / folder, true});
    }
    road.presenter->script({1});
    const TrashResult result = road.trash(urls, true);
    ASSERT_EQ(road.presenter->requests().size(), 1u);
    const Confirmation& question = road.presenter->requests()[0].confirmation;
    const QStringList message = question.message.split('\n');
    EXPECT_TRUE(message.contains(shown("keyrings")));
    EXPECT_TRUE(message.contains(shown("keyrings\uFFFD")));
    const QStringList details = question.detailLines;
    EXPECT_TRUE(details.contains(shown("~/.local/share/keyrings")));
    EXPECT_TRUE(details.contains(shown("~/.local/share/keyrings\uFFFD")));
    EXPECT_TRUE(details.contains(shown("~/.cargo/git")));
    // One line for each folder: the look-alike is a path of its own and is not dropped as a repeat
    // of the keyrings.
    EXPECT_EQ(details.size(), static_cast<qsizetype>(folders.size()));
    for (const QString& line : details)
        EXPECT_TRUE(line.startsWith(QStringLiteral("\u2068~/."))) << line.toStdString();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(road.movedPaths().empty());
    // The folders themselves keep their names, and so does a copied path.
    EXPECT_TRUE(std::filesystem::is_directory(road.home / ".local/share/keyrings\u200B"));
    // The replacement mark belongs to the question's text only. A copied path has to keep the raw
    // character, or it would no longer lead to the folder.
    road.actions->copyPath({urls[1]});
    EXPECT_EQ(road.clipboard.toStdString(), road.home / ".local/share/keyrings\u200B");
}

TEST(TrashRoad, NamesInTheQuestionAreOneLineEach) {
    // A name holding a line break stays one item of the list; markup is text.
    const std::vector<FileURL> urls = {file("/d/<b>bold name.bin"), file("/d/two\nlines")};
    TrashPlan plan;
    for (const FileURL& url : urls) plan.items.push_back({url, CleanupSafety::safe, std::nullopt});
    const Confirmation both = FileActions::trashConfirmation(urls, plan);
    // Splitting at line breaks gives just two names, a blank line and the closing sentence, so the
    // break inside the second name adds no entry. It appears as the symbol U+240A, and the markup
    // of the first name stays as typed.
    EXPECT_EQ(both.message.split('\n'), (QStringList{shown("<b>bold name.bin"), shown("two\u240Alines"), "",
                                                     "Nothing is deleted permanently. Items go to the Trash."}));
    TrashPlan single;
    single.items.push_back({urls[1], CleanupSafety::safe, std::nullopt});
    const Confirmation one = FileActions::trashConfirmation({urls[1]}, single);
    EXPECT_EQ(one.title, "Move \"" + shown("two\u240Alines") + "\" to Trash?");
}

TEST(TrashRoad, AFolderWithKnownFilesSaysHowManyGoWithIt) {
    // The last value is the number of files known to be in the folder. The count 1 takes the
    // singular, and a folder without a count gets no note.
    const std::vector<FileURL> urls{FileURL{"/d/Downloads", true, 1204}, FileURL{"/d/one", true, 1},
                                    FileURL{"/d/plain", true}};
    TrashPlan plan;
    for (const FileURL& url : urls) plan.items.push_back({url, CleanupSafety::safe, std::nullopt});
    const QStringList lines = FileActions::trashConfirmation(urls, plan).message.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], shown("Downloads") + " (a folder holding 1204 files)");
    EXPECT_EQ(lines[1], shown("one") + " (a folder holding 1 file)");
    EXPECT_EQ(lines[2], shown("plain"));
    const std::vector<FileURL> single{urls[0]};
    // With a single item the title gives the bare name, and the message repeats the name with its
    // count, so the number is not lost.
    const Confirmation question = FileActions::trashConfirmation(single, TrashPlan{{plan.items[0]}});
    EXPECT_EQ(question.title, "Move \"" + shown("Downloads") + "\" to Trash?");
    EXPECT_TRUE(question.message.startsWith(shown("Downloads") + " (a folder holding 1204 files)\n"));

    // The count reaches the question the Trash road asks, also when the
    // folder is named through a link.
    Road road;
    road.home.mkdir("Videos");
    road.home.symlink(road.home / "Videos", "clips");
    road.presenter->script({1});
    // Videos and the link clips lead to the same folder but are two items, so there are two lines,
    // each with the count of its own URL. As before, the dot after the link is dropped.
    const TrashResult result =
        road.trash({FileURL{road.home / "Videos", true, 3}, FileURL{road.home / "clips/.", true, 2}}, true);
    ASSERT_EQ(road.presenter->requests().size(), 1u);
    EXPECT_EQ(road.presenter->requests()[0].message.split('\n').mid(0, 2).join('\n').toStdString(),
              (shown("Videos") + " (a folder holding 3 files)\n" + shown("clips") + " (a folder holding 2 files)")
                  .toStdString());
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(road.movedPaths().empty());
}

// Starts the emptying and keeps the event loop turning until the result arrives. Script an answer
// first: an unanswered question runs into the ten seconds, which fails the expectation and returns
// cancelled().
EmptyTrashResult runEmpty(Road& road) {
    std::optional<EmptyTrashResult> result;
    road.actions->emptyTrash([&](EmptyTrashResult value) { result = value; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    return result.value_or(EmptyTrashResult::cancelled());
}

TEST(EmptyTrash, AsksThenCountsAndEmpties) {
    Road road;
    road.home.write(".local/share/Trash/files/a", "x");
    road.home.write(".local/share/Trash/info/a.trashinfo", "[Trash Info]\n");
    // Has no info record beside it and is counted all the same: the result below is two items, not
    // one.
    road.home.write(".local/share/Trash/files/b", "x");
    QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);

    // The first run is declined with Cancel, and the item must still be on disk after it. The
    // second run then finds the Trash as it was.
    road.presenter->script({1});
    EXPECT_EQ(runEmpty(road), EmptyTrashResult::cancelled());
    EXPECT_TRUE(platform::inspectEntry(road.home / ".local/share/Trash/files/a").ok());

    road.presenter->script({0});
    EXPECT_EQ(runEmpty(road), EmptyTrashResult::emptied(2));
    ASSERT_EQ(road.presenter->requests().size(), 2u);
    const auto& request = road.presenter->requests()[1];
    EXPECT_EQ(request.title, "Empty Trash?");
    EXPECT_EQ(request.message, "This empties the Trash across every mounted volume. This cannot be undone.");
    EXPECT_EQ(request.buttons, (QStringList{"Empty Trash", "Cancel"}));
    EXPECT_EQ(request.confirmation.destructiveButton, 0);
    // Emptying cannot be undone: Return answers Cancel.
    EXPECT_EQ(request.defaultButton, 1);
    QCoreApplication::sendPostedEvents();
    // Two runs but one signal: the declined one changed nothing and posts nothing.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(platform::inspectEntry(road.home / ".local/share/Trash/files/a").ok());
}

TEST(EmptyTrash, AnEmptyingCutShortTellsOfChangesOnlyWhenItemsWentAway) {
    struct Case {
        const char* name;
        int answer;           // the confirmation's button
        int removedFirst;     // items the emptying removes before it ends
        EmptyTrashOutcome outcome;
        EmptyTrashResult result;
        int posts;
    };
    // The timed out and failed rows come in pairs that differ only in whether an item went away.
    // Outcome and result are equal within a pair, so the signal cannot be derived from them; the
    // removal has to be noticed in the Trash itself. In the declined row the outcome says emptied,
    // but the expected result is cancelled, as the emptying is not to run.
    const Case cases[] = {
        {"declined", 1, 0, EmptyTrashOutcome::emptied(), EmptyTrashResult::cancelled(), 0},
        {"timed out, nothing removed", 0, 0, EmptyTrashOutcome::timedOut(), EmptyTrashResult::timedOut(), 0},
        {"timed out, one removed", 0, 1, EmptyTrashOutcome::timedOut(), EmptyTrashResult::timedOut(), 1},
        {"failed, nothing removed", 0, 0, EmptyTrashOutcome::failed("x"), EmptyTrashResult::failed("x"), 0},
        {"failed, one removed", 0, 1, EmptyTrashOutcome::failed("x"), EmptyTrashResult::failed("x"), 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Road road;
        for (const char* name : {"a", "b"}) {
            road.home.write(std::string(".local/share/Trash/files/") + name, "x");
            road.home.write(std::string(".local/share/Trash/info/") + name + ".trashinfo", "[Trash Info]\n");
        }
        // Deletes the file and its record directly, past the service it is given, so nothing
        // reports the removal. Path and case are captured by value and do not hang on this frame.
        road.emptyOperation = [trash = road.home / ".local/share/Trash", item](const TrashService&) {
            if (item.removedFirst > 0) {
                std::remove((trash + "/files/a").c_str());
                std::remove((trash + "/info/a.trashinfo").c_str());
            }
            return item.outcome;
        };
        QSignalSpy changes(&road.fileChanges, &FileChanges::tarnwickDidChangeFiles);
        road.presenter->script({item.answer});
        EXPECT_EQ(runEmpty(road), item.result);
        // The post, when there is one, was queued before the result came.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(changes.count(), item.posts);
    }
}

TEST(FileActionsTest, TerminalFolderForFileFolderAndMissingPath) {
    TempDir dir;
    dir.write("d/f.txt", "x");
    dir.symlink("d", "link");
    // A file answers its folder and a folder answers itself, without its trailing slash. A link to
    // a folder counts as a folder and keeps its own name, not its target's. A missing path answers
    // its parent, here even though that parent does not exist either.
    EXPECT_EQ(FileActions::terminalFolder(file(dir / "d/f.txt")), dir / "d");
    EXPECT_EQ(FileActions::terminalFolder(FileURL{dir / "d/", true}), dir / "d");
    EXPECT_EQ(FileActions::terminalFolder(file(dir / "link")), dir / "link");
    EXPECT_EQ(FileActions::terminalFolder(file(dir / "gone/x")), dir / "gone");
    // The root has no parent to fall back on and answers itself.
    EXPECT_EQ(FileActions::terminalFolder(file("/")), "/");

    Road road;
    road.actions->openInTerminal(file(dir / "d/f.txt"));
    // The item is examined on a pool thread first, so the request to the desktop can be relied on
    // only after the drain.
    ASSERT_TRUE(testing::drainBackgroundWork());
    ASSERT_EQ(road.desktop->calls.size(), 1u);
    EXPECT_EQ(road.desktop->calls[0], (FakeDesktopServices::Call{"openInTerminal", {dir / "d"}}));
}

TEST(FileActionsTest, ProgramsAndLaunchersOpenOnlyAfterAsking) {
    Road road;
    road.home.write("notes.txt", "x");
    road.home.write("run.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((road.home / "run.sh").c_str(), 0755), 0);
    // This file is not made executable here and still brings up the question: a launcher is asked
    // about in its own right.
    road.home.write("app.desktop", "[Desktop Entry]\n");

    road.actions->open(file(road.home / "notes.txt"));
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_TRUE(road.presenter->requests().empty());
    ASSERT_EQ(road.desktop->calls.size(), 1u);

    // The answers are used in the order of the questions: 1 cancels run.sh and 0 opens
    // app.desktop. Draining between the two calls keeps that order, because two examinations on
    // pool threads could otherwise end in either order.
    road.presenter->script({1, 0});
    road.actions->open(file(road.home / "run.sh"));
    ASSERT_TRUE(testing::drainBackgroundWork());
    road.actions->open(file(road.home / "app.desktop"));
    ASSERT_TRUE(testing::drainBackgroundWork());
    // Hands over answers that are still queued, so that the accepted launcher has reached the
    // desktop before its calls are checked.
    FakePresenter::deliver();
    ASSERT_EQ(road.presenter->requests().size(), 2u);
    const auto& request = road.presenter->requests()[0];
    EXPECT_EQ(request.title, "Open \"" + shown("run.sh") + "\"?");
    EXPECT_EQ(request.message, "This is a program or an application launcher. Opening it runs it.");
    EXPECT_EQ(request.buttons, (QStringList{"Open", "Cancel"}));
    EXPECT_EQ(request.defaultButton, 1);
    // Cancelled the program, accepted the launcher.
    ASSERT_EQ(road.desktop->calls.size(), 2u);
    EXPECT_EQ(road.desktop->calls[1], (FakeDesktopServices::Call{"open", {road.home / "app.desktop"}}));
}

// Examining the item (is it a folder, a program?) may hang on a slow mount:
// it runs on a pool thread, and the desktop still gets each request.
TEST(FileActionsTest, OpeningExaminesTheItemOffTheGuiThread) {
    struct Case {
        const char* name;
        // A pointer to the member function lets both actions go through the same steps below.
        void (FileActions::*action)(const FileURL&);
        FakeDesktopServices::Call expected;
    };
    const std::string path = "/nowhere/d/notes.txt";
    const Case cases[] = {
        {"open", &FileActions::open, {"open", {path}}},
        {"openInTerminal", &FileActions::openInTerminal, {"openInTerminal", {"/nowhere/d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road;
        // The two requests may be examined at once on different pool threads, so the list of
        // threads needs its own lock.
        std::mutex lock;
        std::vector<QThread*> threads;
        road.inspect = [&](const std::string&) -> std::optional<platform::EntryFacts> {
            std::lock_guard guard(lock);
            threads.push_back(QThread::currentThread());
            // With the facts unknown the actions still go ahead: open passes the path on without a
            // question, and the terminal gets the parent, /nowhere/d.
            return std::nullopt;
        };
        ((*road.actions).*c.action)(file(path));
        ((*road.actions).*c.action)(file(path));
        // The hook refers to the lock and the list of this round, so the work has to end before
        // the round does. It also makes the list below complete.
        ASSERT_TRUE(testing::drainBackgroundWork());
        ASSERT_EQ(threads.size(), 2u);
        for (QThread* thread : threads) EXPECT_NE(thread, QCoreApplication::instance()->thread());
        // The same request made twice reaches the desktop twice; repeated requests are not merged
        // into one.
        EXPECT_EQ(road.desktop->calls, (std::vector<FakeDesktopServices::Call>{c.expected, c.expected}));
    }
}

// An examination still running when the actions go away (the session ended)
// ends on its own, and nothing opens then.
TEST(FileActionsTest, AnExaminationEndingAfterTheActionsAreGoneOpensNothing) {
    for (auto action : {&FileActions::open, &FileActions::openInTerminal}) {
        Road road;
        // Holds the examination back until the actions are gone. Without it the pool thread might
        // finish first, and the test would pass or fail by chance.
        std::promise<void> release;
        // Shared because std::function needs a callable that can be copied, and a lambda that owns
        // a plain std::future cannot be.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> examined{0};
        road.inspect = [released, &examined](const std::string&) -> std::optional<platform::EntryFacts> {
            released.wait();
            ++examined;
            return std::nullopt;
        };
        ((*road.actions).*action)(file("/nowhere/notes.txt"));
        // The examination cannot end yet, as it waits for the promise below. A destructor that
        // waited for it would therefore hang at this point.
        road.actions.reset();
        release.set_value();
        // The road must still be there: the examination goes through it to find the hook, and the
        // hook counts into a local of this round.
        ASSERT_TRUE(testing::drainBackgroundWork());
        // Shows that the examination did run to its end, so the empty lists below mean that its
        // result was dropped and not that the work had never begun.
        EXPECT_EQ(examined.load(), 1);
        EXPECT_TRUE(road.desktop->calls.empty());
        EXPECT_TRUE(road.presenter->requests().empty());
    }
}

TEST(FileActionsTest, UniqueURLsKeepTheFirstOfEachPathUnchanged) {
    // Four URLs, two paths: neither the dot part nor the trailing slash makes a new one. The last
    // URL also differs in its folder flag, which does not count for the comparison.
    const std::vector<FileURL> urls = {file("/a/b"), file("/a/./b"), file("/a/c"), FileURL{"/a/c/", true}};
    EXPECT_EQ(FileActions::uniqueURLs(urls), (std::vector<FileURL>{file("/a/b"), file("/a/c")}));
}

TEST(FileActionsTest, CopyPathJoinsLinesAndSkipsAnEmptyList) {
    Road road;
    road.clipboard = "before";
    road.actions->copyPath({});
    EXPECT_EQ(road.clipboard, "before");
    // The byte 0xFF cannot occur in UTF-8, so it arrives in the text as U+FFFD. The paths are
    // joined by a line break, with none after the last.
    road.actions->copyPath({file("/a/one"), file(std::string("/a/b\xff"))});
    EXPECT_EQ(road.clipboard, QString::fromUtf8("/a/one\n/a/b\uFFFD"));
}

TEST(FileActionsTest, RevealSkipsAnEmptyList) {
    Road road;
    road.actions->revealInFileManager({});
    road.actions->revealInFileManager({file("/a"), file("/b")});
    // The empty list makes no call, and the two files go to the file manager together in one.
    ASSERT_EQ(road.desktop->calls.size(), 1u);
    EXPECT_EQ(road.desktop->calls[0], (FakeDesktopServices::Call{"showInFileManager", {"/a", "/b"}}));
}

TEST(Preview, ToggleAndIndexRules) {
    Road road;
    const std::vector<FileURL> three = {file("/a"), file("/b"), file("/c")};
    // The action hands its list to the controller's toggle through the service set up in the road,
    // so what is visible is asked of the controller.
    road.actions->preview({});
    EXPECT_FALSE(road.preview.isVisible());
    road.actions->preview(three);
    EXPECT_TRUE(road.preview.isVisible());
    EXPECT_EQ(road.preview.numberOfPreviewItems(), 3);
    EXPECT_EQ(road.preview.previewItem(2), file("/c"));
    // Valid indexes here run from 0 to 2. One past the end or below zero answers nullopt instead
    // of reaching outside the list.
    EXPECT_EQ(road.preview.previewItem(5), std::nullopt);
    EXPECT_EQ(road.preview.previewItem(-1), std::nullopt);
    // An empty list leaves it open; another list closes it instead of switching.
    road.actions->preview({});
    EXPECT_TRUE(road.preview.isVisible());
    road.actions->preview({file("/other")});
    EXPECT_FALSE(road.preview.isVisible());
    // The request that closed the preview does not leave its own list behind: the three earlier
    // files are still the current ones.
    EXPECT_EQ(road.preview.urls(), three);
}

TEST(Preview, LoadsTextAndDescribesSpecialFilesWithoutBlocking) {
    TempDir dir;
    dir.write("notes.txt", "hello\nworld\n");
    dir.fifo("pipe");
    PreviewContent text = PreviewController::load(file(dir / "notes.txt"), QSize(100, 100));
    EXPECT_EQ(text.kind, PreviewContent::Kind::text);
    EXPECT_EQ(text.text, "hello\nworld\n");
    // A FIFO without a writer would block a plain open; this returns at once.
    PreviewContent pipe = PreviewController::load(file(dir / "pipe"), QSize(100, 100));
    EXPECT_EQ(pipe.kind, PreviewContent::Kind::details);
    EXPECT_EQ(pipe.typeDescription, "Special file");

    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(dir / "wide.png")));
    // An image is scaled to fit the given size and keeps its shape. At 400 by 200 the width
    // decides: 100 / 400 is a quarter, so the result is 100 by 50.
    PreviewContent picture = PreviewController::load(file(dir / "wide.png"), QSize(100, 100));
    EXPECT_EQ(picture.kind, PreviewContent::Kind::image);
    EXPECT_EQ(picture.image.size(), QSize(100, 50));

    dir.writeSize("big.txt", 300 * 1024);
    PreviewContent big = PreviewController::load(file(dir / "big.txt"), QSize(100, 100));
    // A file of 300 KiB exceeds the limit, so the text stops at exactly kTextLimit characters, and
    // the flag tells that the file goes on.
    EXPECT_EQ(big.text.size(), static_cast<qsizetype>(PreviewController::kTextLimit));
    EXPECT_TRUE(big.textTruncated);
}

}  // namespace
}  // namespace tarnwick
