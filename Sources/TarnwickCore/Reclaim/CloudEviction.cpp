#include "TarnwickCore/Reclaim/CloudEviction.h"

#include <exception>
#include <utility>

#include "TarnwickCore/Platform/CloudFiles.h"
#include "TarnwickCore/Platform/CanonicalPath.h"

namespace tarnwick {

EvictionRefusal EvictionRefusal::notCloudManaged(std::string text) {
    return EvictionRefusal{Kind::notCloudManaged, std::move(text)};
}

EvictionRefusal EvictionRefusal::of(Kind kind) {
    return EvictionRefusal{kind, {}};
}

std::string EvictionRefusal::explanation() const {
    switch (kind) {
        case Kind::notCloudManaged:
            return text;
        case Kind::outsideSyncedRoot:
            return "It is not in a synced folder.";
        case Kind::directory:
            return "A folder cannot have its download removed as one item.";
        case Kind::notRegularFile:
            return "Only a regular file can have its download removed.";
        case Kind::dataless:
            return "There is no local copy to free.";
        case Kind::notCurrent:
            break;
    }
    return "The local copy is not the current download.";
}

EvictionOutcome EvictionOutcome::evicted(std::string path, std::int64_t bytesFreed) {
    EvictionOutcome outcome;
    outcome.kind = Kind::evicted;
    outcome.path = std::move(path);
    outcome.bytesFreed = bytesFreed < 0 ? 0 : bytesFreed;
    return outcome;
}

EvictionOutcome EvictionOutcome::refused(std::string path, EvictionRefusal refusal) {
    EvictionOutcome outcome;
    outcome.kind = Kind::refused;
    outcome.path = std::move(path);
    outcome.refusal = std::move(refusal);
    return outcome;
}

EvictionOutcome EvictionOutcome::failed(std::string path, std::string message) {
    EvictionOutcome outcome;
    outcome.kind = Kind::failed;
    outcome.path = std::move(path);
    outcome.message = std::move(message);
    return outcome;
}

EvictionService::EvictionService(Probe probeOperation, Evict ubiquitous, Evict fileProvider)
    : probe(probeOperation ? std::move(probeOperation) : Probe(&platform::readCloudItemStatus)),
      evictUbiquitousItem(ubiquitous ? std::move(ubiquitous)
                                     : Evict(&platform::evictUbiquitousItem)),
      evictFileProviderItem(fileProvider ? std::move(fileProvider)
                                         : Evict(&platform::evictFileProviderItem)) {
    using Function = std::optional<CloudEvictionError> (*)(const std::string&);
    const auto isLive = [](const Evict& operation, Function live) {
        const Function* target = operation.target<Function>();
        return target != nullptr && *target == live;
    };
    evictsLive = isLive(evictUbiquitousItem, &platform::evictUbiquitousItem) &&
                 isLive(evictFileProviderItem, &platform::evictFileProviderItem);
}

std::vector<EvictionOutcome> EvictionService::evict(const std::vector<std::string>& paths,
                                                    const std::vector<SyncedRoot>& roots) const {
    const auto prepared = SyncedRoots::prepare(roots);
    std::vector<EvictionOutcome> outcomes;
    outcomes.reserve(paths.size());
    for (const std::string& path : paths) outcomes.push_back(evictOne(path, prepared));
    return outcomes;
}

namespace {

EvictionOutcome outcomeOfError(const std::string& path, const CloudEvictionError& error) {
    if (error.kind == CloudEvictionError::Kind::notManagedByFileProvider) {
        return EvictionOutcome::refused(path, EvictionRefusal::notCloudManaged(error.text));
    }
    return EvictionOutcome::failed(path, error.localizedDescription());
}

// Runs one operation, turning an exception into the "any other error" case, so
// that a faulty operation fails its own item and never the batch.
template <typename R, typename Operation, typename Wrap>
R guarded(Operation&& operation, Wrap&& wrap) {
    try {
        return operation();
    } catch (const std::exception& exception) {
        return wrap(CloudEvictionError::other(exception.what()));
    } catch (...) {
        return wrap(CloudEvictionError::other("The operation failed."));
    }
}

}  // namespace

EvictionOutcome EvictionService::evictOne(
    const std::string& path, const std::vector<SyncedRoots::PreparedRoot>& prepared) const {
    using Kind = EvictionRefusal::Kind;
    if (path.ends_with('/'))
        return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::directory));
    if (SyncedRoots::rootContaining(standardizedPath(path), prepared) == nullptr) {
        if (evictsLive) {
            return EvictionOutcome::refused(
                path, EvictionRefusal::notCloudManaged(platform::kCloudEvictionUnavailableText));
        }
        return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::outsideSyncedRoot));
    }

    using ProbeResult = Result<CloudItemStatus, CloudEvictionError>;
    ProbeResult probed = guarded<ProbeResult>(
        [&]() -> ProbeResult {
            if (!probe) return fail(CloudEvictionError::fileProviderUnavailable());
            return probe(path);
        },
        [](CloudEvictionError error) -> ProbeResult { return fail(std::move(error)); });
    if (!probed.ok()) return outcomeOfError(path, probed.error());
    const CloudItemStatus& status = probed.value();

    if (status.isDirectory)
        return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::directory));
    if (!status.isRegularFile) {
        return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::notRegularFile));
    }
    if (status.isDataless)
        return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::dataless));

    const bool current = status.downloadingStatus == UbiquitousDownloadingStatus::current;
    const Evict* operation = nullptr;
    if (status.isUbiquitous) {
        if (!current) return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::notCurrent));
        operation = &evictUbiquitousItem;
    } else {
        if (status.downloadingStatus.has_value() && !current) {
            return EvictionOutcome::refused(path, EvictionRefusal::of(Kind::notCurrent));
        }
        operation = &evictFileProviderItem;
    }

    using EvictResult = std::optional<CloudEvictionError>;
    const EvictResult error = guarded<EvictResult>(
        [&]() -> EvictResult {
            if (!*operation) return CloudEvictionError::fileProviderUnavailable();
            return (*operation)(path);
        },
        [](CloudEvictionError failure) -> EvictResult { return failure; });
    if (error.has_value()) return outcomeOfError(path, *error);
    return EvictionOutcome::evicted(path, status.allocatedSize);
}

}  // namespace tarnwick
