#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/HomeFolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Services/DesktopServices.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/TrashScreening.h"
#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

// A name among other text: one line (a line break shows as a mark, never as
// a second item of the list it stands in), nothing that hides itself,
// reorders it or its neighbours, and shortened in the middle, so that names
// of 255 bytes that differ at their end still read apart.
QString nameOf(const FileURL& url) {
    return utf8Text(utf8NameInLine(PathUtil::lastComponent(url.path)));
}

// `shown`, and for a folder whose files are known how many it holds, so that
// a folder never passes as one item.
QString withFileCount(const QString& shown, const FileURL& url) {
    if (!url.fileCount) return shown;
    return QStringLiteral("%1 (a folder holding %2 %3)")
        .arg(shown, QString::number(*url.fileCount),
             *url.fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

// One item of a Trash question: its name, with its files' count.
QString itemLine(const FileURL& url) {
    return withFileCount(nameOf(url), url);
}

// One item of the details: its whole path, the home folder as "~" (in
// either form a move can name it), so that "git" reads as ~/.cargo/git and
// never as ~/.config/git; with its files' count as in the list.
QString detailLine(const FileURL& url, const KnownFolder& home) {
    std::string path = url.path;
    for (const std::string& form : {home.asMoved, home.resolved}) {
        if (form.empty() || form == "/" || !PathUtil::isAtOrUnder(path, form)) continue;
        // Appended, not `"~" + rest`, which GCC 12 at -O3 takes for an
        // overlapping copy (a known false -Wrestrict).
        path = std::string("~").append(PathUtil::normalizedPathKey(path),
                                       PathUtil::normalizedPathKey(form).size());
        break;
    }
    return withFileCount(utf8Text(utf8NameInLine(path, std::numeric_limits<std::size_t>::max())), url);
}

// A path as Copy Path writes it: the path's own text, nothing added.
QString copiedPath(const std::string& path) { return utf8Text(utf8Lossy(path)); }

const QString kNothingDeleted = QStringLiteral("\n\nNothing is deleted permanently. Items go to the Trash.");

// Asks through `presenter`; a missing presenter declines. `answer` gets true
// for the first button.
void ask(const std::shared_ptr<Presenter>& presenter, const Confirmation& confirmation,
         std::function<void(bool)> answer) {
    if (!presenter) {
        postToGuiThread([answer = std::move(answer)] { answer(false); });
        return;
    }
    presenter->confirm(confirmation, [answer = std::move(answer)](int index) { answer(index == 0); });
}

// The folder a terminal opens in for `url`, examined through `inspect`.
std::string folderForTerminal(
    const FileURL& url, const std::function<std::optional<platform::EntryFacts>(const std::string&)>& inspect) {
    const std::optional<platform::EntryFacts> facts = inspect(url.path);
    const bool isFolder = facts && facts->type == platform::EntryFacts::Type::directory;
    if (!isFolder) return parentPath(url.path);
    std::string path = url.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Examines an item as a file manager's existence test does: links followed.
std::optional<platform::EntryFacts> inspectFollowingLinks(const std::string& path) {
    auto facts = platform::inspectEntry(path, true);
    if (!facts) return std::nullopt;
    return facts.value();
}

// What the worker of a Trash request found before the confirmation.
struct Screening : TrashScreening {
    // The question to ask before the move; absent when it goes ahead
    // without one.
    std::optional<Confirmation> question;
};

}  // namespace

FileActions::FileActions(Services services) : services_(std::move(services)) {
    if (services_.home.empty()) services_.home = homeFolderOrRoot();
    if (!services_.trashService) {
        services_.trashService = [home = services_.home] { return TrashService(home); };
    }
    if (!services_.emptyOperation) {
        services_.emptyOperation = [](const TrashService& service) {
            return service.emptyTrash(kEmptyTrashTimeout);
        };
    }
    if (!services_.inspect) services_.inspect = inspectFollowingLinks;
    if (!services_.clipboard) {
        services_.clipboard = [](const QString& value) {
            if (QGuiApplication::instance() != nullptr) QGuiApplication::clipboard()->setText(value);
        };
    }
}

// ---------------------------------------------------------------------------
// The Trash road

void FileActions::moveToTrash(std::vector<FileURL> urls, bool confirm, TrashCompletion done) {
    moveToTrash(std::move(urls), {}, confirm, std::move(done));
}

void FileActions::moveToTrash(std::vector<FileURL> urls, TrashGuards guards, bool confirm, TrashCompletion done) {
    // Everything the later steps need travels with them, so the request never
    // depends on this object staying alive.
    auto presenter = services_.presenter;
    auto makeService = services_.trashService;
    // The progress, when the caller follows the request; it says "finished"
    // just before the answer.
    std::shared_ptr<TrashProgress> progress = done.progress();
    auto finish = std::make_shared<std::function<void(TrashResult)>>(
        [done = std::move(done), progress](TrashResult result) {
            if (progress) progress->enter(TrashProgress::Stage::finished, 0);
            done(std::move(result));
        });
    QPointer<FileChanges> changes(services_.fileChanges);
    const std::string home = services_.home;
    const std::string mountInfo = services_.mountInfoPath;

    // Every request answers exactly once, so none replaces another: each step
    // that reads or moves on the disk is long work of its own (a move across
    // volumes copies). The move acts on the paths as they were graded.
    auto move = [makeService, finish, changes, progress](std::vector<FileURL> remaining,
                                                         std::vector<std::string> paths, TrashGuards guards,
                                                         std::vector<std::pair<FileURL, std::string>> refusals) {
        runLongWork([makeService, finish, changes, progress, remaining = std::move(remaining),
                     paths = std::move(paths), guards = std::move(guards), refusals = std::move(refusals)]() mutable {
            std::vector<platform::TrashRequest> request;
            request.reserve(paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i) {
                request.push_back({std::move(paths[i]), i < guards.size() ? std::move(guards[i]) : std::nullopt});
            }
            std::vector<TrashOutcome> outcomes;
            if (progress) {
                // Counted a chunk at a time; a cancel stops the request
                // after the chunk under way.
                progress->enter(TrashProgress::Stage::moving, static_cast<std::int64_t>(request.size()));
                outcomes = makeService().moveToTrash(request, [&progress](std::size_t handled) {
                    progress->advance(static_cast<std::int64_t>(handled) - progress->done());
                    return !progress->isCancelled();
                });
            } else {
                outcomes = makeService().moveToTrash(request);
            }
            TrashResult result;
            result.failed = std::move(refusals);
            for (std::size_t i = 0; i < remaining.size(); ++i) {
                const TrashOutcome* outcome = i < outcomes.size() ? &outcomes[i] : nullptr;
                if (outcome != nullptr && outcome->succeeded()) {
                    result.succeeded.push_back(std::move(remaining[i]));
                    result.movedItems.push_back(outcome->moved);
                } else if (outcome != nullptr && outcome->failure == platform::kNotTried) {
                    ++result.notTried;
                } else {
                    std::string message = outcome != nullptr ? outcome->failure.value_or("") : "";
                    result.failed.emplace_back(remaining[i], message.empty() ? "Unknown error" : message);
                }
            }
            // The result is handed on whole: a large batch is never copied
            // on the GUI thread.
            postToGuiThread([finish, changes, result = std::move(result)]() mutable {
                if (!result.succeeded.empty() && changes) changes->post();
                (*finish)(std::move(result));
            });
        });
    };

    // Everything that grows with the request (repeated paths, the screening,
    // the question's text) is made on the worker; the GUI thread only asks
    // and hands on.
    runLongWork([urls = std::move(urls), guards = std::move(guards), home, mountInfo, confirm, presenter, finish,
                 move, progress]() mutable {
        if (urls.empty()) {
            postToGuiThread([finish] { (*finish)(TrashResult{}); });
            return;
        }
        const PolicyContext context = PolicyContext::forUser(home, PolicyContext::readMountPoints(mountInfo));
        // Screened on the pool, a chunk per thread at a time; repeated paths
        // go there, each kept URL with its own guard.
        std::optional<TrashScreening> screened = screenTrashRequest(
            urls, guards, context, progress.get(), {kTrashChunk, &longWorkPool(), {}});
        if (!screened) {
            // Cancelled before the question: nothing moves.
            postToGuiThread([finish] { (*finish)(TrashResult{{}, {}, true, std::nullopt}); });
            return;
        }
        Screening screening;
        static_cast<TrashScreening&>(screening) = std::move(*screened);
        if (!screening.remaining.empty() && (confirm || screening.plan.hasCritical())) {
            // The question names what moves: for "/path/link/." that is the
            // link, not "."; a folder keeps the count of files it holds.
            std::vector<FileURL> asMoved = screening.remaining;
            for (std::size_t i = 0; i < asMoved.size(); ++i) asMoved[i].path = screening.movedPaths[i];
            screening.question = trashConfirmation(asMoved, screening.plan, KnownFolder::of(home));
        }
        // The plan has said what it had to; it goes here rather than with
        // the screening on the GUI thread.
        screening.plan = {};
        if (progress && screening.question) progress->enter(TrashProgress::Stage::asking, 0);
        postToGuiThread([screening = std::move(screening), presenter, finish, move, progress]() mutable {
            if (progress && progress->isCancelled()) {
                (*finish)(TrashResult{{}, std::move(screening.refusals), true, std::nullopt});
                return;
            }
            if (screening.remaining.empty()) {
                (*finish)(TrashResult{{}, std::move(screening.refusals), false, std::nullopt});
                return;
            }
            if (!screening.question) {
                move(std::move(screening.remaining), std::move(screening.movedPaths), std::move(screening.guards),
                     std::move(screening.refusals));
                return;
            }
            auto held = std::make_shared<Screening>(std::move(screening));
            ask(presenter, *held->question, [finish, move, held, progress](bool accepted) mutable {
                // What the answer leaves of the screening (the question's
                // lines, and all of it when nothing moves) grows with the
                // request: it is freed on a worker, not in the answer's frame.
                //
                // A request cancelled while it asked moves nothing either.
                if (!accepted || (progress && progress->isCancelled())) {
                    auto refusals = std::move(held->refusals);
                    releaseInBackground(std::move(held));
                    (*finish)(TrashResult{{}, std::move(refusals), true, std::nullopt});
                    return;
                }
                move(std::move(held->remaining), std::move(held->movedPaths), std::move(held->guards),
                     std::move(held->refusals));
                releaseInBackground(std::move(held));
            });
        });
    });
}

Confirmation FileActions::trashConfirmation(const std::vector<FileURL>& urls, const TrashPlan& plan,
                                            const KnownFolder& home) {
    Confirmation confirmation;
    // The items in the order listed: in a warning, what is the user's own (a
    // personal folder, the keyrings) first, so that it is never among those
    // that only "…and N more" counts.
    std::vector<std::size_t> order(urls.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (plan.hasCritical()) {
        std::stable_partition(order.begin(), order.end(), [&plan](std::size_t index) {
            return index < plan.items.size() && plan.items[index].reason &&
                   isPersonalReason(*plan.items[index].reason);
        });
    }
    QStringList names;
    for (std::size_t i = 0; i < order.size() && i < 8; ++i) names << itemLine(urls[order[i]]);
    if (urls.size() >= 9) {
        names << QStringLiteral("\u2026and %1 more").arg(urls.size() - 8);
        // What the list leaves out is still there to read, each item by its
        // whole path: two items of one name are told apart.
        QStringList all;
        QStringList paths;
        all.reserve(static_cast<qsizetype>(order.size()));
        paths.reserve(static_cast<qsizetype>(order.size()));
        for (std::size_t index : order) {
            all << detailLine(urls[index], home);
            paths << copiedPath(urls[index].path);
        }
        confirmation.detailLines = std::move(all);
        confirmation.detailPaths = std::move(paths);
    }
    const QString plainList = names.join(QLatin1Char('\n'));
    if (plan.hasCritical()) {
        QString summary = utf8Text(systemFileWarningReasonSummary(plan.items));
        if (summary.isEmpty()) {
            summary = QStringLiteral("One or more of these items are in a protected system location.");
        }
        confirmation.title = QStringLiteral("System File Warning");
        // The reasons, then everything that "Delete Anyway" moves, those
        // without a reason too.
        confirmation.message = summary + QStringLiteral("\n\n") + plainList + kNothingDeleted;
        confirmation.buttons = {QStringLiteral("Delete Anyway"), QStringLiteral("Cancel")};
        confirmation.destructiveButton = 0;
        // Overriding the warning must be a deliberate click: Return answers Cancel.
        confirmation.defaultButton = 1;
        confirmation.style = AlertStyle::warning;
        return confirmation;
    }
    confirmation.title = urls.size() == 1
                             ? QStringLiteral("Move \"%1\" to Trash?").arg(nameOf(urls.front()))
                             : QStringLiteral("Move %1 items to Trash?").arg(urls.size());
    confirmation.message = plainList + kNothingDeleted;
    confirmation.buttons = {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")};
    confirmation.style = AlertStyle::informational;
    return confirmation;
}

Confirmation FileActions::emptyTrashConfirmation() {
    Confirmation confirmation;
    confirmation.title = QStringLiteral("Empty Trash?");
    confirmation.message =
        QStringLiteral("This empties the Trash across every mounted volume. This cannot be undone.");
    confirmation.buttons = {QStringLiteral("Empty Trash"), QStringLiteral("Cancel")};
    confirmation.destructiveButton = 0;
    // Emptying cannot be undone: on this desktop a destructive button is never
    // the default, so Return answers Cancel.
    confirmation.defaultButton = 1;
    confirmation.style = AlertStyle::warning;
    return confirmation;
}

void FileActions::emptyTrash(std::function<void(EmptyTrashResult)> done) {
    auto makeService = services_.trashService;
    auto empty = services_.emptyOperation;
    auto finish = std::make_shared<std::function<void(EmptyTrashResult)>>(std::move(done));
    QPointer<FileChanges> changes(services_.fileChanges);
    ask(services_.presenter, emptyTrashConfirmation(), [makeService, empty, finish, changes](bool accepted) {
        if (!accepted) {
            (*finish)(EmptyTrashResult::cancelled());
            return;
        }
        runLongWork([makeService, empty, finish, changes] {
            // The count comes first, then the emptying, one after the other.
            std::optional<std::int64_t> count = makeService().itemCount();
            EmptyTrashOutcome outcome = empty(makeService());
            // An emptying cut short may still have removed items: count again
            // and tell the others unless the Trash holds as much as before.
            bool removedSome = true;
            if (outcome.kind != EmptyTrashOutcome::Kind::emptied) {
                const std::optional<std::int64_t> after = makeService().itemCount();
                removedSome = !count || !after || *after < *count;
            }
            postToGuiThread([finish, changes, count, outcome, removedSome] {
                if (removedSome && changes) changes->post();
                switch (outcome.kind) {
                    case EmptyTrashOutcome::Kind::emptied:
                        (*finish)(EmptyTrashResult::emptied(count));
                        return;
                    case EmptyTrashOutcome::Kind::timedOut:
                        (*finish)(EmptyTrashResult::timedOut());
                        return;
                    case EmptyTrashOutcome::Kind::failed:
                        (*finish)(EmptyTrashResult::failed(outcome.message));
                        return;
                }
            });
        });
    });
}

// ---------------------------------------------------------------------------
// Other actions

void FileActions::revealInFileManager(const std::vector<FileURL>& urls) {
    if (urls.empty() || !services_.desktop) return;
    (void)services_.desktop->showInFileManager(pathsOf(urls));
}

Confirmation FileActions::openProgramConfirmation(const FileURL& url) {
    Confirmation confirmation;
    confirmation.title = QStringLiteral("Open \"%1\"?").arg(nameOf(url));
    confirmation.message = QStringLiteral("This is a program or an application launcher. Opening it runs it.");
    confirmation.buttons = {QStringLiteral("Open"), QStringLiteral("Cancel")};
    confirmation.defaultButton = 1;
    confirmation.style = AlertStyle::warning;
    return confirmation;
}

void FileActions::open(const FileURL& url) {
    if (!services_.desktop) return;
    const std::string name = PathUtil::lastComponent(url.path);
    const bool isLauncher = name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0;
    // Whether the item is a program takes a look at the disk, which may hang
    // (a network mount): off the GUI thread, each request answered.
    runLongWork(
        std::weak_ptr<const void>(alive_),
        [inspect = services_.inspect, path = url.path, isLauncher] {
            if (isLauncher) return true;
            const std::optional<platform::EntryFacts> facts = inspect(path);
            return facts && facts->isExecutable;
        },
        [desktop = services_.desktop, presenter = services_.presenter, url](bool needsConsent) {
            if (!needsConsent) {
                (void)desktop->open(url.path);
                return;
            }
            ask(presenter, openProgramConfirmation(url), [desktop, path = url.path](bool accepted) {
                if (accepted) (void)desktop->open(path);
            });
        });
}

std::string FileActions::terminalFolder(const FileURL& url) { return folderForTerminal(url, inspectFollowingLinks); }

void FileActions::openInTerminal(const FileURL& url) {
    if (!services_.desktop) return;
    runLongWork(
        std::weak_ptr<const void>(alive_),
        [inspect = services_.inspect, url] { return folderForTerminal(url, inspect); },
        [desktop = services_.desktop](std::string folder) { (void)desktop->openInTerminal(folder); });
}

bool FileActions::canOpenTerminal() const { return services_.desktop && services_.desktop->canOpenTerminal(); }

void FileActions::preview(const std::vector<FileURL>& urls) {
    if (services_.preview && !urls.empty()) services_.preview(urls);
}

void FileActions::copyPath(const std::vector<FileURL>& urls) {
    if (urls.empty()) return;
    QStringList lines;
    for (const FileURL& url : urls) lines << copiedPath(url.path);
    services_.clipboard(lines.join(QLatin1Char('\n')));
}

void FileActions::showFullDiskAccessHelp() {
    if (services_.fullDiskAccessHelp) services_.fullDiskAccessHelp();
}

std::vector<FileURL> FileActions::uniqueURLs(const std::vector<FileURL>& urls) {
    const std::vector<bool> repeats = repeatedPaths(urls);
    std::vector<FileURL> unique;
    unique.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!repeats[i]) unique.push_back(urls[i]);
    }
    return unique;
}

}  // namespace tarnwick
