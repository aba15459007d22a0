#include "Tarnwick/Services/TrashScreening.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "TarnwickCore/Platform/TrashFolders.h"

namespace tarnwick {
namespace {

using SQLiteSidecarFiles::Family;

// The context's resolution of folders, remembered by one thread for one
// request: the items of a large request share few folders, and each item's
// folder is otherwise resolved again by every step that grades it.
void rememberFolders(PolicyContext& context) {
    auto known = std::make_shared<std::unordered_map<std::string, std::optional<std::string>>>();
    context.realPath = [known, resolve = std::move(context.realPath)](
                           const std::string& path) -> std::optional<std::string> {
        if (auto found = known->find(path); found != known->end()) return found->second;
        std::optional<std::string> real =
            resolve ? resolve(path) : platform::TrashSystem::real().realPath(path);
        known->emplace(path, real);
        return real;
    };
}

// What one chunk of a request finds, its items in request order.
struct Part {
    std::vector<std::pair<FileURL, std::string>> refusals;
    std::vector<FileURL> remaining;
    std::vector<std::string> movedPaths;
    TrashGuards guards;
    // The remaining items' grades, as `trashPlan` gives them before it
    // looks at the database families.
    std::vector<TrashPlanItem> items;
    // The families of two members or more that the remaining items belong to.
    std::vector<Family> families;
};

Part screenChunk(const std::vector<FileURL>& urls, const TrashGuards& guards, std::size_t first,
                 std::size_t end, const PolicyContext& context,
                 const SQLiteSidecarFiles::ExistenceTest& exists) {
    Part part;
    std::vector<std::string> movedPaths;
    movedPaths.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        movedPaths.push_back(CriticalPathPolicy::pathAsMoved(urls[i].path, context));
    }
    // The plan grades each item as moved, as this grading does: its grade
    // serves both.
    const std::vector<PolicyGrade> grades = CriticalPathPolicy::evaluateAll(movedPaths, context);
    std::unordered_set<std::string> examined;
    for (std::size_t i = first; i < end; ++i) {
        const FileURL& url = urls[i];
        std::string& moved = movedPaths[i - first];
        const PolicyGrade& grade = grades[i - first];
        if (grade.refused) {
            part.refusals.emplace_back(url, grade.reason.value_or(""));
        } else if (const auto* rule = CriticalPathPolicy::protectedApplicationMatch(moved, context.home)) {
            part.refusals.emplace_back(url, rule->reason);
        } else {
            if (std::string key = SQLiteSidecarFiles::familyKey(moved); examined.insert(key).second) {
                Family family = SQLiteSidecarFiles::familyOf(key, exists);
                if (family.members.size() >= 2) part.families.push_back(std::move(family));
            }
            part.items.push_back(TrashPlanItem{url, grade.safety, grade.reason});
            part.remaining.push_back(url);
            part.movedPaths.push_back(std::move(moved));
            part.guards.push_back(i < guards.size() ? guards[i] : std::nullopt);
        }
    }
    return part;
}

// One request's chunks, handed out one at a time to whichever thread asks.
// The request's own data is read only while a chunk is held: a helper that
// starts after the request ended finds every chunk handed out and leaves.
struct Chunks {
    const std::vector<FileURL>* urls = nullptr;
    const TrashGuards* guards = nullptr;
    const PolicyContext* context = nullptr;
    TrashProgress* progress = nullptr;
    SQLiteSidecarFiles::ExistenceTest exists;
    std::size_t size = 0;

    std::mutex mutex;
    std::condition_variable idle;
    std::size_t next = 0;
    std::size_t count = 0;
    std::size_t held = 0;
    bool closed = false;
    std::vector<Part> parts;

    std::optional<std::size_t> take() {
        const std::lock_guard lock(mutex);
        if (closed || next == count) return std::nullopt;
        ++held;
        return next++;
    }

    void give(bool stop) {
        const std::lock_guard lock(mutex);
        if (stop) closed = true;
        if (--held == 0) idle.notify_all();
    }

    // Screens chunks until none is left or the request is cancelled.
    void work() {
        std::optional<PolicyContext> local;
        while (const std::optional<std::size_t> index = take()) {
            if (progress && progress->isCancelled()) {
                give(true);
                return;
            }
            if (!local) {
                local = *context;
                rememberFolders(*local);
            }
            const std::size_t first = *index * size;
            const std::size_t end = std::min(urls->size(), first + size);
            parts[*index] = screenChunk(*urls, *guards, first, end, *local, exists);
            if (progress) progress->advance(static_cast<std::int64_t>(end - first));
            give(false);
        }
    }

    // Hands out no chunk any more and waits for those held to be done.
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        idle.wait(lock, [this] { return held == 0; });
    }
};

template <typename T>
void append(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from = {};
}

}  // namespace

std::optional<TrashScreening> screenTrashRequest(const std::vector<FileURL>& urls, const TrashGuards& guards,
                                                 const PolicyContext& context, TrashProgress* progress,
                                                 const ScreeningSplit& split) {
    if (progress) progress->enter(TrashProgress::Stage::screening, static_cast<std::int64_t>(urls.size()));
    auto chunks = std::make_shared<Chunks>();
    chunks->urls = &urls;
    chunks->guards = &guards;
    chunks->context = &context;
    chunks->progress = progress;
    chunks->exists = split.exists ? split.exists : SQLiteSidecarFiles::existsOnDisk;
    chunks->size = std::max<std::size_t>(1, split.chunk);
    chunks->count = (urls.size() + chunks->size - 1) / chunks->size;
    chunks->parts.resize(chunks->count);
    if (split.pool != nullptr && chunks->count > 1) {
        const std::size_t helpers =
            std::min(chunks->count - 1, static_cast<std::size_t>(std::max(1, split.pool->maxThreadCount() - 1)));
        for (std::size_t i = 0; i < helpers; ++i) split.pool->start([chunks] { chunks->work(); });
    }
    chunks->work();
    chunks->close();
    if (progress && progress->isCancelled()) return std::nullopt;

    // The parts joined in request order.
    TrashScreening screening;
    std::vector<Family> families;
    for (Part& part : chunks->parts) {
        append(screening.refusals, part.refusals);
        append(screening.remaining, part.remaining);
        append(screening.movedPaths, part.movedPaths);
        append(screening.guards, part.guards);
        append(screening.plan.items, part.items);
        append(families, part.families);
    }
    // A safe item that would split a database family is to be reviewed.
    if (!families.empty()) {
        const std::set<std::string> requested(screening.movedPaths.begin(), screening.movedPaths.end());
        const std::set<std::string> incomplete = SQLiteSidecarFiles::incompleteFamilyPaths(requested, families);
        for (std::size_t i = 0; i < screening.plan.items.size(); ++i) {
            TrashPlanItem& item = screening.plan.items[i];
            if (item.safety == CleanupSafety::safe && incomplete.count(screening.movedPaths[i]) != 0) {
                item.safety = CleanupSafety::reviewNeeded;
                item.reason = std::string(SQLiteSidecarFiles::reviewReason);
            }
        }
    }
    return screening;
}

}  // namespace tarnwick
