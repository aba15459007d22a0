// The cloud eviction service: removes the local download of cloud-synced
// files, one outcome per file, without ever deleting a file.
//
// Provides `EvictionRefusal`, `EvictionOutcome` and `EvictionService` (over
// `CloudItemStatus` and `CloudEvictionError` of Platform/CloudFiles.h), which
// checks each requested file (in a synced root, a regular file, a local copy
// that is the current download) and hands it to one of two eviction
// operations. The probe and the two evictions are the service's seam: the
// live ones (Platform/CloudFiles.h) stand in for the system's file-provider
// mechanism, which Linux does not have, so a live eviction is refused per
// item as not available on this system; tests pass fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/CloudFiles.h"
#include "TarnwickCore/Reclaim/CloudStorage.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// Why a file was not evicted. Equality compares kind and text.
struct EvictionRefusal {
    enum class Kind : std::uint8_t {
        notCloudManaged,    // carries the system's text
        outsideSyncedRoot,  // "It is not in a synced folder."
        directory,          // "A folder cannot have its download removed as one item."
        notRegularFile,     // "Only a regular file can have its download removed."
        dataless,           // "There is no local copy to free."
        notCurrent,         // "The local copy is not the current download."
    };
    Kind kind = Kind::outsideSyncedRoot;
    std::string text;  // only for notCloudManaged

    static EvictionRefusal notCloudManaged(std::string text);
    static EvictionRefusal of(Kind kind);

    // The sentence above; for notCloudManaged the carried text.
    std::string explanation() const;

    bool operator==(const EvictionRefusal&) const = default;
};

// The result for one requested path. Equality compares every field.
struct EvictionOutcome {
    enum class Kind : std::uint8_t {
        evicted,  // the local copy was released; `bytesFreed` set
        refused,  // nothing attempted; `refusal` set
        failed,   // the probe or the eviction failed; `message` set
    };
    Kind kind = Kind::failed;
    std::string path;             // the path as requested (raw bytes)
    std::int64_t bytesFreed = 0;  // evicted: the probe's allocated size, never negative
    EvictionRefusal refusal;      // refused only
    std::string message;          // failed only

    static EvictionOutcome evicted(std::string path, std::int64_t bytesFreed);
    static EvictionOutcome refused(std::string path, EvictionRefusal refusal);
    static EvictionOutcome failed(std::string path, std::string message);

    bool operator==(const EvictionOutcome&) const = default;
};

// The eviction service: three operations and no other state. Each operation
// must be safe to call from any thread; an operation that throws counts as
// failing with the exception's message.
struct EvictionService {
    // Examines one path without following a final symbolic link.
    using Probe = std::function<Result<CloudItemStatus, CloudEvictionError>(const std::string&)>;
    // Releases one file's local copy; nullopt on success.
    using Evict = std::function<std::optional<CloudEvictionError>(const std::string&)>;

    Probe probe;
    Evict evictUbiquitousItem;
    Evict evictFileProviderItem;
    // Both evictions are this system's live ones, which remove nothing here.
    bool evictsLive = false;

    // A service with the given operations; an absent one selects the live
    // operation of this system (Platform/CloudFiles.h).
    explicit EvictionService(Probe probe = {}, Evict evictUbiquitousItem = {},
                             Evict evictFileProviderItem = {});

    // One outcome per path, in the order of the paths, processed one after
    // the other on the calling thread (it blocks; call it off any user
    // interface thread). Per path, the first rule that applies decides:
    // a path ending in "/" is refused as a directory without touching the
    // disk; a path (standardized) outside every root is refused as outside a
    // synced root without probing (by a service whose evictions are both the
    // live ones, as not managed, with `kCloudEvictionUnavailableText`: this
    // system finds no synced roots, and no root would make a difference); a probe error, then a directory, a
    // non-regular file and a dataless file are refused in that order; an
    // iCloud item is evicted through `evictUbiquitousItem` only when its
    // status is current (else refused as not current); any other item is
    // refused as not current when its status is present and not current,
    // else evicted through `evictFileProviderItem`. Errors map:
    // notManagedByFileProvider to the notCloudManaged refusal with its text,
    // the others to a failure with their description. Never fails as a whole.
    [[nodiscard]] std::vector<EvictionOutcome> evict(const std::vector<std::string>& paths,
                                                     const std::vector<SyncedRoot>& roots) const;

  private:
    EvictionOutcome evictOne(const std::string& path,
                             const std::vector<SyncedRoots::PreparedRoot>& prepared) const;
};

}  // namespace tarnwick
