// TrashScreening: a request screened a chunk at a time on a pool gives the
// answer one thread gives, in request order, its repeated paths left out;
// a cancel or a throwing step during the screening leaves no chunk screened
// after the answer.
#include "Tarnwick/Services/TrashScreening.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using testing::TempDir;

std::optional<std::string> noVariable(const char*) { return std::nullopt; }

// A home in a temporary folder, with a personal folder, the home Trash, a
// settings folder, a database whose family lies whole on disk and another
// one, and a link that names the home otherwise.
struct Machine {
    TempDir dir;
    std::string home = dir / "home";
    PolicyContext context;

    explicit Machine(std::function<std::optional<std::string>(const std::string&)> realPath = {}) {
        dir.write("home/notes.txt", "x");
        dir.write("home/Documents/a.txt", "x");
        dir.write("home/.local/share/Trash/files/old.txt", "x");
        dir.write("home/.config/app/settings.ini", "x");
        dir.write("home/db/app.sqlite", "x");
        dir.write("home/db/app.sqlite-wal", "x");
        dir.write("home/db/c.db", "x");
        dir.write("home/db/c.db-wal", "x");
        dir.symlink(home, "otherName");
        PolicyContext::Sources sources;
        sources.environment = noVariable;
        sources.realPath = std::move(realPath);
        context = PolicyContext::forUser(home, {dir / "mnt"}, sources);
    }
};

std::vector<std::string> pathsOf(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    for (const FileURL& url : urls) paths.push_back(url.path);
    return paths;
}

// A request for `paths`, each item guarded (told apart by its inode, 100
// plus its index) where `guarded` says so for its index.
struct Request {
    std::vector<FileURL> urls;
    TrashGuards guards;
};
Request requestFor(const std::vector<std::string>& paths, const std::function<bool(std::size_t)>& guarded) {
    Request request;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        request.urls.push_back(FileURL{paths[i], false});
        if (guarded(i)) {
            request.guards.push_back(platform::TrashGuard{platform::FileIdentity{.inode = 100 + i}, nullptr});
        } else {
            request.guards.push_back(std::nullopt);
        }
    }
    return request;
}

std::vector<std::string> refusedPaths(const TrashScreening& screening) {
    std::vector<std::string> paths;
    for (const auto& [url, reason] : screening.refusals) paths.push_back(url.path);
    return paths;
}

// Two screenings agree in every field, the guards by which item they keep.
void expectSame(const TrashScreening& got, const TrashScreening& want) {
    EXPECT_EQ(got.refusals, want.refusals);
    EXPECT_EQ(got.remaining, want.remaining);
    EXPECT_EQ(got.movedPaths, want.movedPaths);
    EXPECT_EQ(got.plan.items, want.plan.items);
    ASSERT_EQ(got.guards.size(), want.guards.size());
    for (std::size_t i = 0; i < got.guards.size(); ++i) {
        ASSERT_EQ(got.guards[i].has_value(), want.guards[i].has_value()) << i;
        if (got.guards[i]) {
            EXPECT_EQ(got.guards[i]->item.inode, want.guards[i]->item.inode) << i;
        }
    }
}

TEST(TrashScreening, ThePoolGivesTheAnswerOfOneThreadInRequestOrder) {
    Machine machine;
    const std::string& h = machine.home;
    const std::string other = machine.dir / "otherName";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        // The refused items, then the others, each in request order.
        std::vector<std::string> refused;
        std::vector<std::string> remaining;
    };
    const std::vector<Case> cases = {
        {"home items and a personal folder",
         {h + "/notes.txt", h + "/Documents", h + "/Documents/a.txt"},
         {},
         {h + "/notes.txt", h + "/Documents", h + "/Documents/a.txt"}},
        {"items in the home Trash and in the settings",
         {h + "/.local/share/Trash/files/old.txt", h + "/.config/app/settings.ini", h + "/.config/app"},
         {},
         {h + "/.local/share/Trash/files/old.txt", h + "/.config/app/settings.ini", h + "/.config/app"}},
        {"items named otherwise, through a link to the home",
         {other + "/notes.txt", other + "/Documents", other},
         {},
         {other + "/notes.txt", other + "/Documents", other}},
        {"refused and protected items among the others",
         {h + "/notes.txt", "/", h, h + "/Documents/a.txt", "/usr", machine.dir / "mnt",
          h + "/Library/Application Support/com.crowdstrike.falcon", h + "/db/c.db"},
         {"/", h, "/usr", machine.dir / "mnt", h + "/Library/Application Support/com.crowdstrike.falcon"},
         {h + "/notes.txt", h + "/Documents/a.txt", h + "/db/c.db"}},
        {"a database family whole across chunks, another one split",
         {h + "/db/app.sqlite", h + "/notes.txt", h + "/db/c.db-wal", h + "/Documents/a.txt",
          h + "/db/app.sqlite-wal"},
         {},
         {h + "/db/app.sqlite", h + "/notes.txt", h + "/db/c.db-wal", h + "/Documents/a.txt",
          h + "/db/app.sqlite-wal"}},
        {"nothing", {}, {}, {}},
    };
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // Every other item carries a guard.
        const auto [urls, guards] = requestFor(item.paths, [](std::size_t i) { return i % 2 == 0; });
        const std::optional<TrashScreening> alone =
            screenTrashRequest(urls, guards, machine.context, nullptr, {.chunk = 256});
        ASSERT_TRUE(alone);
        EXPECT_EQ(refusedPaths(*alone), item.refused);
        EXPECT_EQ(pathsOf(alone->remaining), item.remaining);
        // The plan is the one the policy makes of what remains.
        EXPECT_EQ(alone->plan.items, trashPlan(alone->remaining, machine.context).items);
        for (std::size_t chunk : {1, 2, 3}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const std::optional<TrashScreening> split =
                screenTrashRequest(urls, guards, machine.context, nullptr, {.chunk = chunk, .pool = &pool});
            ASSERT_TRUE(split);
            expectSame(*split, *alone);
        }
    }
}

// A repeated path, in another chunk or the same one, written otherwise or
// refused: the request screens as the one without its repeats, each kept
// item with its own guard.
TEST(TrashScreening, ARepeatedPathIsLeftOutWhereverItsChunkIs) {
    Machine machine;
    const std::string& h = machine.home;
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        // The indices of `paths` that stay.
        std::vector<std::size_t> kept;
    };
    const std::vector<Case> cases = {
        {"the same path again", {h + "/notes.txt", h + "/Documents/a.txt", h + "/notes.txt"}, {0, 1}},
        {"a path written otherwise",
         {h + "/Documents//a.txt", h + "/notes.txt", h + "/Documents/./a.txt", h + "/x/../notes.txt"},
         {0, 1}},
        {"a refused path again", {"/usr", h + "/notes.txt", "/usr/", "/"}, {0, 1, 3}},
        {"a database file again beside its family", {h + "/db/app.sqlite", h + "/db/app.sqlite", h + "/notes.txt"}, {0, 2}},
        {"no repeat", {h + "/notes.txt", h + "/Documents"}, {0, 1}},
    };
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const auto [urls, guards] = requestFor(item.paths, [](std::size_t) { return true; });
        std::vector<FileURL> keptURLs;
        TrashGuards keptGuards;
        for (std::size_t index : item.kept) {
            keptURLs.push_back(urls[index]);
            keptGuards.push_back(guards[index]);
        }
        const std::optional<TrashScreening> want =
            screenTrashRequest(keptURLs, keptGuards, machine.context, nullptr, {.chunk = 256});
        ASSERT_TRUE(want);
        std::vector<bool> repeats(urls.size(), true);
        for (std::size_t index : item.kept) repeats[index] = false;
        EXPECT_EQ(repeatedPaths(urls), repeats);
        for (std::size_t chunk : {1, 2, 256}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const std::optional<TrashScreening> got =
                screenTrashRequest(urls, guards, machine.context, nullptr, {.chunk = chunk, .pool = &pool});
            ASSERT_TRUE(got);
            expectSame(*got, *want);
        }
    }
}

// A cancel while the chunks are screened on the pool: no answer, and once
// the call returns no thread screens a chunk of the request any more.
TEST(TrashScreening, ACancelDuringTheScreeningLeavesNothingScreenedAfterTheAnswer) {
    auto progress = std::make_shared<TrashProgress>();
    auto resolved = std::make_shared<std::atomic<int>>(0);
    // Each item lies in a folder of its own, resolved when its chunk is
    // screened; the 20th folder resolved cancels the request.
    Machine machine([progress, resolved](const std::string& path) -> std::optional<std::string> {
        if (path.find("/items/") != std::string::npos && ++*resolved == 20) progress->cancel();
        return path;
    });
    std::vector<FileURL> urls;
    for (int i = 0; i < 200; ++i) {
        urls.push_back(FileURL{machine.home + "/items/" + std::to_string(i) + "/file", false});
    }
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const std::optional<TrashScreening> screened =
        screenTrashRequest(urls, {}, machine.context, progress.get(), {.chunk = 1, .pool = &pool});
    EXPECT_FALSE(screened);
    const int resolvedAtAnswer = resolved->load();
    const std::int64_t countedAtAnswer = progress->done();
    EXPECT_LT(countedAtAnswer, 200);
    pool.waitForDone();
    EXPECT_EQ(resolved->load(), resolvedAtAnswer);
    EXPECT_EQ(progress->done(), countedAtAnswer);
}

// A step that throws while other threads screen chunks of the request, on
// the calling thread or on a helper: the call throws it, only once no thread
// screens a chunk any more, and nothing reads the request afterwards (the
// sanitizers see a read of the freed request).
TEST(TrashScreening, AThrowingStepLeavesNothingScreenedAfterTheCall) {
    enum class Thrower { caller, helper };
    for (const Thrower thrower : {Thrower::caller, Thrower::helper}) {
        SCOPED_TRACE(thrower == Thrower::caller ? "thrown on the calling thread" : "thrown on a helper");
        struct Steps {
            std::thread::id caller;
            std::mutex mutex;
            std::condition_variable changed;
            bool helperIn = false;
            bool thrown = false;
            std::atomic<int> resolved{0};

            // Waits for `flag`; long enough only when the screening is wrong.
            void waitFor(const bool& flag) {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(5), [&flag] { return flag; });
            }
            void set(bool& flag) {
                const std::lock_guard lock(mutex);
                flag = true;
                changed.notify_all();
            }
        };
        auto steps = std::make_shared<Steps>();
        // Each item lies in a folder of its own, resolved when its chunk is
        // screened. The thrower throws at its first item once the others
        // screen one of theirs; they go on only after the throw.
        Machine machine([steps, thrower](const std::string& path) -> std::optional<std::string> {
            if (path.find("/items/") == std::string::npos) return path;
            ++steps->resolved;
            const bool onCaller = std::this_thread::get_id() == steps->caller;
            if (onCaller == (thrower == Thrower::caller)) {
                if (thrower == Thrower::caller) steps->waitFor(steps->helperIn);
                bool first = false;
                {
                    const std::lock_guard lock(steps->mutex);
                    first = !steps->thrown;
                }
                if (first) {
                    steps->set(steps->thrown);
                    throw std::runtime_error("unreadable folder");
                }
            } else {
                if (!onCaller) steps->set(steps->helperIn);
                steps->waitFor(steps->thrown);
            }
            return path;
        });
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        steps->caller = std::this_thread::get_id();
        // The request lives in this frame alone.
        const auto screen = [&machine, &pool] {
            std::vector<FileURL> urls;
            for (int i = 0; i < 400; ++i) {
                urls.push_back(FileURL{machine.home + "/items/" + std::to_string(i) + "/file", false});
            }
            const TrashGuards guards(urls.size());
            screenTrashRequest(urls, guards, machine.context, nullptr, {.chunk = 50, .pool = &pool});
        };
        std::string message;
        try {
            screen();
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        const int resolvedAtAnswer = steps->resolved.load();
        EXPECT_EQ(message, "unreadable folder");
        EXPECT_LT(resolvedAtAnswer, 400);
        pool.waitForDone();
        EXPECT_EQ(steps->resolved.load(), resolvedAtAnswer);
    }
}

}  // namespace
}  // namespace tarnwick
