// MetadataSearch: the file search of quick search, a bounded, cancellable walk
// of the file system that tests each entry against a compiled metadata
// predicate.
//
// Provides `MetadataSearchOptions` (what to walk and the bounds),
// `MetadataHit` (one matching entry), `MetadataSearchAnswer` (the hits in
// walk order and why the walk ended), `metadataSearchRoots` (the folders a
// search scope walks) and `runMetadataSearch`, the walk itself.
//
// The walk lists folders breadth first with several workers, each with a
// listing source of its own, fed from one queue. Symbolic links are listed
// and never followed; folders that cannot be opened or read are skipped
// silently; folders on network and pseudo file systems (tmpfs included) are
// never entered. It ends at its hit limit, its entry cap, when its budget
// token is stopped (each answers the hits gathered so far), when every
// folder is listed, or when the caller's stop token is stopped.
//
// The order of the answer never depends on which worker listed a folder:
// hits are ordered by their folder's place in the breadth-first order (root,
// then depth, then the places of its ancestors in their listings) and then
// by their place in the folder's listing. Which hits a walk cut short by a
// bound holds may depend on timing; that is the price of the bound.
//
// No Qt, no globals. Any thread may call `runMetadataSearch`; it blocks that
// thread until the walk ends or is stopped, but never waits for a worker
// that is stuck in a system call after a stop: workers own their state
// through shared pointers and finish on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Search/SearchQuery.h"
#include "TarnwickCore/Search/SpotlightPredicate.h"
#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

class UserDirectories;

// The most entries one walk lists by default: far more than a walk gets
// through in its time budget on a warm cache (about a million entries a
// second), and with at most one queued folder per entry a bound on memory.
inline constexpr std::size_t kMetadataSearchEntryCap = 10'000'000;

// What one walk looks for and where.
struct MetadataSearchOptions {
    // The folders to walk, in order (absolute, normalized). A root is never a
    // hit itself. A folder met during the walk of a later root that equals an
    // earlier root is not walked again.
    std::vector<std::string> roots;
    // The test every entry must pass; absent: every entry passes.
    std::optional<MetadataPredicate> predicate;
    // Whether the predicate asks for content types (the query has kinds);
    // without kinds, entries are not classified.
    bool needsContentTypes = false;
    // The most hits gathered; 0: no limit.
    std::size_t limit = 100;
    // The most entries listed; 0: no cap. The time budget is what bounds a
    // walk; the cap only bounds its memory (the folders still queued), so it
    // is sized for homes and disks of millions of entries.
    std::size_t entryCap = kMetadataSearchEntryCap;
    // A stop request on this token ends the walk with the hits so far
    // (`MetadataSearchEnd::budget`); the caller stops it when its time
    // budget is spent. A default token never stops.
    std::stop_token budget;
    // How many workers list folders; 0: `defaultMetadataSearchWorkers()`.
    int workerCount = 0;
    // Makes one listing source per worker. Empty: `DirectoryReader`.
    DirectoryListingSourceFactory sources;
    // The mount table consulted for the roots and at every device change.
    std::string mountInfoPath = "/proc/self/mountinfo";
};

// One entry that passed the predicate.
struct MetadataHit {
    std::string path;  // PathUtil::join of its folder's path and its name (raw bytes)
    std::string name;  // raw bytes as listed
    std::int64_t size = 0;
    std::optional<Date> modified;
    bool isDirectory = false;
    // The item's own type identifier when the walk classified entries
    // (`needsContentTypes`); empty otherwise.
    std::string contentType;

    bool operator==(const MetadataHit&) const = default;
};

// Why a walk ended.
enum class MetadataSearchEnd {
    complete,  // every folder was listed
    limit,     // `limit` hits were gathered
    entryCap,  // `entryCap` entries were listed
    budget,    // the budget token was stopped
    stopped,   // the caller's stop token was stopped
};

// The answer of one walk.
struct MetadataSearchAnswer {
    std::vector<MetadataHit> hits;  // in walk order (see the header comment)
    MetadataSearchEnd end = MetadataSearchEnd::complete;
    std::uint64_t entryCount = 0;   // entries listed
};

// The folders a scope walks: the home folder for `home`; the user's folder
// for desktop, downloads, documents and pictures; everything ("/") for
// `everywhere` and for a scope whose folder is unknown, with the home folder
// first when it is known (so that the user's own files come first and the
// home folder is walked once). Each folder is normalized (symbolic links
// resolved). Reads the file system; any thread.
std::vector<std::string> metadataSearchRoots(SearchScope scope, const UserDirectories& directories);

// The worker count of a walk that names none: one fewer than
// `platform::activeProcessorCount()`, at least one, so that a processor stays
// free for the interface thread. Any thread.
int defaultMetadataSearchWorkers();

// Walks `options.roots` and answers the entries that pass the predicate,
// bounded as the options say. A stop request on `stop` makes the call return
// at once (workers blocked in a listing finish later on their own) with
// `MetadataSearchEnd::stopped` and whatever was gathered. Never throws; a
// root that cannot be opened contributes nothing.
MetadataSearchAnswer runMetadataSearch(MetadataSearchOptions options, std::stop_token stop = {});

}  // namespace tarnwick
