#include "Tarnwick/Services/TrashScreening.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "TarnwickCore/Platform/CanonicalPath.h"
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

// The hash by which a repeated path is found: its standardized path's.
std::size_t pathHash(const FileURL& url) { return std::hash<std::string>{}(standardizedPath(url.path)); }

// `repeatedPaths` with `pathHashes[i]`, `pathHash(urls[i])`, given: sorted by
// hash, only items of one hash have their paths compared.
std::vector<bool> repeatsByHash(const std::vector<FileURL>& urls, const std::vector<std::size_t>& pathHashes) {
    std::vector<std::pair<std::size_t, std::size_t>> order;
    order.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) order.emplace_back(pathHashes[i], i);
    std::sort(order.begin(), order.end());
    std::vector<bool> repeats(urls.size(), false);
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && order[end].first == order[run].first) ++end;
        if (end - run > 1) {
            // In request order within the run: the first of each path stays.
            std::unordered_set<std::string> seen;
            for (std::size_t k = run; k < end; ++k) {
                const std::size_t index = order[k].second;
                if (!seen.insert(standardizedPath(urls[index].path)).second) repeats[index] = true;
            }
        }
        run = end;
    }
    return repeats;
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
    // The request's index of each refusal and of each remaining item.
    std::vector<std::size_t> refusedAt;
    std::vector<std::size_t> remainingAt;
};

// Screens `urls[first, end)` and writes the hash of each one's standardized
// path to `pathHashes[i]`, by which the repeats are found.
Part screenChunk(const std::vector<FileURL>& urls, const TrashGuards& guards, std::size_t first,
                 std::size_t end, const PolicyContext& context,
                 const SQLiteSidecarFiles::ExistenceTest& exists, std::vector<std::size_t>& pathHashes) {
    Part part;
    std::vector<std::string> movedPaths;
    movedPaths.reserve(end - first);
    part.remaining.reserve(end - first);
    part.movedPaths.reserve(end - first);
    part.guards.reserve(end - first);
    part.items.reserve(end - first);
    part.remainingAt.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        pathHashes[i] = pathHash(urls[i]);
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
            part.refusedAt.push_back(i);
        } else if (const auto* rule = CriticalPathPolicy::protectedApplicationMatch(moved, context.home)) {
            part.refusals.emplace_back(url, rule->reason);
            part.refusedAt.push_back(i);
        } else {
            // A family of two members or more has a side file: the database
            // itself is looked for only then, so that an item with none (nearly
            // every item of a large request) costs the three side-file tests
            // and not a fourth of its own.
            if (std::string key = SQLiteSidecarFiles::familyKey(moved);
                examined.insert(key).second && !SQLiteSidecarFiles::existingSidecars(key, exists).empty()) {
                Family family = SQLiteSidecarFiles::familyOf(key, exists);
                if (family.members.size() >= 2) part.families.push_back(std::move(family));
            }
            part.items.push_back(TrashPlanItem{url, grade.safety, grade.reason});
            part.remaining.push_back(url);
            part.movedPaths.push_back(std::move(moved));
            part.guards.push_back(i < guards.size() ? guards[i] : std::nullopt);
            part.remainingAt.push_back(i);
        }
    }
    return part;
}

// Leaves out of `part` the items that `repeats` marks.
void leaveOutRepeats(Part& part, const std::vector<bool>& repeats) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < part.refusals.size(); ++k) {
        if (repeats[part.refusedAt[k]]) continue;
        if (kept != k) part.refusals[kept] = std::move(part.refusals[k]);
        ++kept;
    }
    part.refusals.erase(part.refusals.begin() + static_cast<std::ptrdiff_t>(kept), part.refusals.end());
    kept = 0;
    for (std::size_t k = 0; k < part.remaining.size(); ++k) {
        if (repeats[part.remainingAt[k]]) continue;
        if (kept != k) {
            part.remaining[kept] = std::move(part.remaining[k]);
            part.movedPaths[kept] = std::move(part.movedPaths[k]);
            part.guards[kept] = std::move(part.guards[k]);
            part.items[kept] = std::move(part.items[k]);
        }
        ++kept;
    }
    const auto end = static_cast<std::ptrdiff_t>(kept);
    part.remaining.erase(part.remaining.begin() + end, part.remaining.end());
    part.movedPaths.erase(part.movedPaths.begin() + end, part.movedPaths.end());
    part.guards.erase(part.guards.begin() + end, part.guards.end());
    part.items.erase(part.items.begin() + end, part.items.end());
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
    // What the first chunk that failed threw; no chunk is handed out after it.
    std::exception_ptr failure;
    std::vector<Part> parts;
    // The hash of each item's standardized path, written by its chunk.
    std::vector<std::size_t> pathHashes;

    std::optional<std::size_t> take() {
        const std::lock_guard lock(mutex);
        if (closed || next == count) return std::nullopt;
        ++held;
        return next++;
    }

    void give(bool stop, std::exception_ptr thrown = nullptr) {
        const std::lock_guard lock(mutex);
        if (stop) closed = true;
        if (thrown && !failure) failure = std::move(thrown);
        if (--held == 0) idle.notify_all();
    }

    // Screens chunks until none is left, the request is cancelled or a chunk
    // throws; what it throws is kept for the caller, never let out on a
    // thread of the pool.
    void work() {
        std::optional<PolicyContext> local;
        while (const std::optional<std::size_t> index = take()) {
            if (progress && progress->isCancelled()) {
                give(true);
                return;
            }
            std::exception_ptr thrown;
            try {
                if (!local) {
                    local = *context;
                    rememberFolders(*local);
                }
                const std::size_t first = *index * size;
                const std::size_t end = std::min(urls->size(), first + size);
                parts[*index] = screenChunk(*urls, *guards, first, end, *local, exists, pathHashes);
                if (progress) progress->advance(static_cast<std::int64_t>(end - first));
            } catch (...) {
                thrown = std::current_exception();
            }
            if (thrown) {
                give(true, std::move(thrown));
                return;
            }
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

// Closes a request's chunks when the caller's frame ends, however it ends,
// so that no helper reads the request's data after it is gone.
class ClosedChunks {
  public:
    explicit ClosedChunks(Chunks& chunks) : chunks_(chunks) {}
    ~ClosedChunks() { chunks_.close(); }
    ClosedChunks(const ClosedChunks&) = delete;
    ClosedChunks& operator=(const ClosedChunks&) = delete;

  private:
    Chunks& chunks_;
};

template <typename T>
void append(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from = {};
}

}  // namespace

std::vector<bool> repeatedPaths(const std::vector<FileURL>& urls) {
    std::vector<std::size_t> pathHashes;
    pathHashes.reserve(urls.size());
    for (const FileURL& url : urls) pathHashes.push_back(pathHash(url));
    return repeatsByHash(urls, pathHashes);
}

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
    chunks->pathHashes.resize(urls.size());
    {
        const ClosedChunks closed(*chunks);
        if (split.pool != nullptr && chunks->count > 1) {
            const std::size_t helpers = std::min(
                chunks->count - 1, static_cast<std::size_t>(std::max(1, split.pool->maxThreadCount() - 1)));
            for (std::size_t i = 0; i < helpers; ++i) split.pool->start([chunks] { chunks->work(); });
        }
        chunks->work();
    }
    if (chunks->failure) std::rethrow_exception(chunks->failure);
    if (progress && progress->isCancelled()) return std::nullopt;

    // A later item of an already seen path goes, with its grading. A family
    // that only a repeat brought stays: it matters only to a kept item of
    // that family, whose own chunk brought it too.
    const std::vector<bool> repeats = repeatsByHash(urls, chunks->pathHashes);
    if (std::find(repeats.begin(), repeats.end(), true) != repeats.end()) {
        for (Part& part : chunks->parts) leaveOutRepeats(part, repeats);
    }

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
