/*
 * Builds volume records from the mount table, file system figures and device facts, and watches
 * available space over time. Each query reads the mount table afresh, marks entries that are
 * mounted over or bind-mounted, chooses the mount for a path and lets `makeRecord` merge the
 * sources. The monitor repeats such queries on a job thread and passes the records to a change
 * tracker. An update worth reporting goes out as job progress, then to the handler, then into a
 * buffered stream shared with the monitor. Stopping cancels the job and finishes the stream, which
 * releases waiting readers.
 */
#include "TarnwickCore/System/DiskInfo.h"

#include "TarnwickCore/Support/LocalizedOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

// MARK: VolumeInfo

std::int64_t VolumeInfo::usedCapacity() const {
    // The figures are at least 0 and at most the largest value: no overflow.
    const std::int64_t notAvailable = totalCapacity - std::max<std::int64_t>(0, availableCapacity);
    // What is neither available nor reserved counts as used: a total of 100 with 60 available and
    // 5 reserved gives 35. Inconsistent figures that would go below zero give 0.
    return std::max<std::int64_t>(0, notAvailable - std::max<std::int64_t>(0, reservedCapacity));
}

std::int64_t VolumeInfo::purgeableCapacity() const {
    // Records made by `makeRecord` give 0 here, because it sets both figures to the same value.
    return std::max<std::int64_t>(0, availableForImportantUsage - availableCapacity);
}

namespace {

// Used and used + available (df's "non-root total"), without overflow.
std::pair<unsigned __int128, unsigned __int128> usedAndUsable(const VolumeInfo& volume) {
    // The wide type holds the sum of two 64-bit figures, and also the product by 100 that
    // `usedPercent` forms.
    const auto used = static_cast<unsigned __int128>(volume.usedCapacity());
    const auto available =
        static_cast<unsigned __int128>(std::max<std::int64_t>(0, volume.availableCapacity));
    return {used, used + available};
}

}  // namespace

double VolumeInfo::usedFraction() const {
    const auto [used, usable] = usedAndUsable(*this);
    // With nothing used and nothing available there is no ratio to form, so the division is
    // skipped.
    if (usable < 1) return 0.0;
    const double fraction = static_cast<double>(used) / static_cast<double>(usable);
    return fraction >= 1.0 ? 1.0 : fraction;
}

int VolumeInfo::usedPercent() const {
    const auto [used, usable] = usedAndUsable(*this);
    if (usable < 1) return 0;
    // Whole percents rounded up in integers, as df does: no double rounding.
    const unsigned __int128 hundredfold = used * 100;
    // Any remainder adds one: 35 used of 95 usable is 3500 / 95 = 36 remainder 80, shown as 37. A
    // volume with a single byte in use therefore shows at least 1 percent.
    return static_cast<int>(hundredfold / usable + (hundredfold % usable != 0 ? 1 : 0));
}

std::string_view VolumeInfo::symbolName() const {
    if (isNetwork) return "externaldrive.connected.to.line.below.fill";
    return isInternal ? "internaldrive.fill" : "externaldrive.fill";
}

std::optional<std::string_view> VolumeInfo::connectionCaption() const {
    // The network test comes first, so a read-only network share is captioned "Network".
    if (isNetwork) return "Network";
    if (isReadOnly) return "Read-only";
    return std::nullopt;
}

namespace DiskInfo {
namespace {

using platform::MountEntry;

// The mount table read once for one question, with what every record needs to
// know about its neighbours.
struct MountTable {
    // The three vectors run in parallel: one index names the same mount in each, and that index is
    // what the helpers below pass around.
    std::vector<MountEntry> entries;  // file order
    std::vector<bool> isBindMount;    // per entry
    std::vector<bool> isVisible;      // per entry: not mounted over by a later entry
};

// A mount is a bind mount when an earlier mount of the same device already makes
// the same folder (or one above it) reachable. Btrfs subvolumes share a device
// number but mount disjoint roots ("/@" and "/@home"), so they stay volumes of
// their own. The root file system is never a bind mount.
MountTable readMountTable(const Environment& environment) {
    MountTable table;
    table.entries = platform::readMountInfo(environment.mountInfoPath);
    const std::size_t count = table.entries.size();
    table.isBindMount.assign(count, false);
    table.isVisible.assign(count, true);
    // Each entry is compared with all earlier ones, so the result depends on the file order of the
    // table.
    for (std::size_t i = 0; i < count; ++i) {
        const MountEntry& entry = table.entries[i];
        for (std::size_t j = 0; j < i; ++j) {
            const MountEntry& earlier = table.entries[j];
            // A later mount on the same point covers the earlier one, so of several entries for
            // one mount point just the last stays visible.
            if (earlier.mountPoint == entry.mountPoint) table.isVisible[j] = false;
            // An earlier mount of device 8:1 with root "/" makes a later one with root "/srv" a
            // bind mount. Entries on the same mount point are left out of this test, as the later
            // one replaces the earlier instead of repeating it elsewhere.
            if (entry.mountPoint != "/" && earlier.mountPoint != entry.mountPoint &&
                earlier.major == entry.major && earlier.minor == entry.minor &&
                PathUtil::isAtOrUnder(entry.root, earlier.root)) {
                table.isBindMount[i] = true;
            }
        }
    }
    return table;
}

// The index of the visible mount whose mount point is the longest one at or above
// `path`, or absent.
std::optional<std::size_t> containingMount(const MountTable& table, const std::string& path) {
    // The path is resolved first so that it can be matched with the mount points in the table; one
    // that cannot be resolved is matched as given.
    const std::string key =
        PathUtil::normalizedPathKey(platform::resolvedPath(path).value_or(path));
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        if (!table.isVisible[i]) continue;
        const std::string& mountPoint = table.entries[i].mountPoint;
        if (!PathUtil::isAtOrUnder(key, mountPoint)) continue;
        // For "/home/ann/x" with "/" and "/home" mounted, "/home" wins. Two visible mounts cannot
        // tie: equally long mount points above one path are the same folder, and only one entry
        // per mount point is visible.
        if (!best || mountPoint.size() > table.entries[*best].mountPoint.size()) best = i;
    }
    return best;
}

std::optional<platform::VolumeFigures> readFigures(const Environment& environment,
                                                   const std::string& path) {
    // A function set in the environment takes the place of the system query, so callers can supply
    // their own figures.
    if (environment.figures) return environment.figures(path);
    return platform::statVolume(path);
}

std::string fileURL(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // Plain `char` may be signed; without this cast a byte from 0x80 up could turn negative
        // and index outside `kHex`.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '.' || byte == '_' || byte == '~';
        // The slash is among the plain characters, so the path keeps its structure, while a space
        // becomes "%20" and every byte of a non-ASCII character is escaped on its own.
        if (plain) {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(kHex[byte >> 4]);
            url.push_back(kHex[byte & 0xF]);
        }
    }
    return url;
}

// The record of `path` read through the mount `mount` (absent when no mount of
// the table holds the path).
std::optional<VolumeInfo> makeRecord(const std::string& path, const MountTable& table,
                                     std::optional<std::size_t> mount,
                                     const Environment& environment) {
    const auto figures = readFigures(environment, path);
    const std::int64_t total = figures ? figures->total : 0;
    // Missing figures arrive here as a total of 0, so this return also guarantees that `figures`
    // has a value wherever it is dereferenced below.
    if (total < 1) return std::nullopt;  // a volume without a size is never listed

    const MountEntry* entry = mount ? &table.entries[*mount] : nullptr;
    VolumeInfo volume;
    volume.url = fileURL(path);
    volume.path = path;
    volume.totalCapacity = total;
    // A negative figure counts as 0. The reserve computed next is held within what the total
    // leaves beside this value: total 100, free 65 and available 60 give a reserve of 5, and at
    // most 40 would be accepted. Taking the smaller of total and available keeps that upper bound
    // from falling below 0, which `std::clamp` requires.
    volume.availableCapacity = std::max<std::int64_t>(0, figures->available);
    // Free blocks beyond those available are root's reserve (df leaves them
    // out of both used and available).
    volume.reservedCapacity = std::clamp<std::int64_t>(
        figures->free - volume.availableCapacity, 0, total - std::min(total, volume.availableCapacity));
    volume.availableForImportantUsage = volume.availableCapacity;
    volume.availableForOpportunisticUsage = volume.availableCapacity;
    volume.fileSystemType = entry ? entry->fileSystemType : "unknown";
    // The type must be set before this line and before `isBrowsable`, as both are derived from it.
    volume.isNetwork = isNetworkFileSystemType(volume.fileSystemType);
    volume.isRootVolume = entry ? entry->mountPoint == "/" : path == "/";
    volume.isReadOnly = figures->isReadOnly || (entry && entry->isReadOnlyMount());
    // Being unbrowsable does not withhold the record; `mountedVolumes` decides whether to list it,
    // and a direct question about a path still gets an answer.
    volume.isBrowsable =
        !isPseudoFileSystemType(volume.fileSystemType) && !(mount && table.isBindMount[*mount]);

    // The name comes from the mount point, not from the path asked about: a record for "/home/ann"
    // on a mount at "/home" is named after "/home".
    const std::string& mountPoint = entry ? entry->mountPoint : path;
    // The root's mount point has no folder name to show, so its device label is used, or "Root"
    // when the label is absent or empty.
    if (volume.isRootVolume) {
        std::optional<std::string> label;
        if (entry)
            label = platform::deviceLinkName(environment.diskByLabelDirectory, entry->source);
        volume.name = label && !label->empty() ? *label : "Root";
    } else {
        volume.name = PathUtil::lastComponent(mountPoint);
    }

    // A network mount has no local block device to ask about, so device facts and the UUID are
    // looked up for other mounts only.
    if (entry && !volume.isNetwork) {
        if (const auto facts = platform::blockDeviceFacts(environment.sysRoot, entry->major,
                                                          entry->minor, entry->source)) {
            volume.isRemovable = facts->isRemovable;
            // A fixed disk on an external bus is ejectable without being removable.
            volume.isEjectable = facts->isRemovable || facts->isExternalBus;
        }
        volume.uuid = platform::deviceLinkName(environment.diskByUUIDDirectory, entry->source);
    }
    // Set last because it depends on both the network and the ejectable flag.
    volume.isInternal = !volume.isNetwork && !volume.isEjectable;
    return volume;
}

// This compares text, not path components: a prefix ending in "/" matches what lies below that
// folder but not the folder itself, while one without it also matches longer names that begin the
// same way.
bool startsWithHiddenPrefix(std::string_view path) {
    for (const std::string_view prefix : hiddenMountPrefixes()) {
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

const std::vector<std::string_view>& networkFileSystemTypes() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<std::string_view>& kTypes = *new std::vector<std::string_view>(
        {"smbfs", "nfs", "afpfs", "webdav", "cifs", "ftp", "sshfs", "cddafs_net",
         // The Linux names of the same kinds.
         "nfs4", "smb3"});
    return kTypes;
}

bool isNetworkFileSystemType(std::string_view type) {
    // FUSE file systems are mostly gateways to remote storage (sshfs, rclone,
    // s3fs, gvfs); "fuseblk" (ntfs-3g and the like on a local disk) is not.
    if (type.starts_with("fuse.")) return true;
    // Beyond the "fuse." family the type must equal a listed name exactly; "fuseblk" lacks the
    // dot, is not listed and so counts as local.
    const auto& types = networkFileSystemTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool isPseudoFileSystemType(std::string_view type) {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::set<std::string_view, std::less<>>& kTypes =
        *new std::set<std::string_view, std::less<>>(
            {"autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
             "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
             "mqueue",     "nsfs",        "proc",     "pstore",   "ramfs",   "rpc_pipefs",
             "securityfs", "selinuxfs",   "sysfs",    "tmpfs",    "tracefs", "devfs"});
    return kTypes.contains(type);
}

const std::vector<std::string_view>& hiddenMountPrefixes() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<std::string_view>& kPrefixes = *new std::vector<std::string_view>(
        {"/System/Volumes/", "/Volumes/.timemachine", "/Volumes/com.apple.TimeMachine.",
         "/Library/Developer/CoreSimulator/Volumes/", "/private/var/"});
    return kPrefixes;
}

std::vector<VolumeInfo> mountedVolumes(bool includeHidden, const Environment& environment) {
    const MountTable table = readMountTable(environment);
    std::vector<VolumeInfo> volumes;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        if (!table.isVisible[i]) continue;
        const std::string& mountPoint = table.entries[i].mountPoint;
        // A single file bind-mounted into place (a container's /etc/hosts) is no volume.
        if (platform::existsAsNonDirectory(mountPoint)) continue;
        // The entry's own index is passed instead of a fresh search, so the record describes
        // exactly this mount.
        auto volume = makeRecord(mountPoint, table, i, environment);
        if (!volume) continue;
        // `includeHidden` brings back pseudo file systems, bind mounts and the hidden prefixes.
        // Mounts covered by a later one and volumes without a size have already been skipped and
        // stay out either way.
        if (!includeHidden && (!volume->isBrowsable ||
                               (volume->path != "/" && startsWithHiddenPrefix(volume->path)))) {
            continue;
        }
        volumes.push_back(std::move(*volume));
    }
    sortVolumes(volumes);
    return volumes;
}

// The record keeps `path` as given, with figures read there, while its type and name come from the
// mount that holds it. `volumeContaining` instead answers for the mount point itself.
std::optional<VolumeInfo> volume(const std::string& path, const Environment& environment) {
    const MountTable table = readMountTable(environment);
    return makeRecord(path, table, containingMount(table, path), environment);
}

std::optional<VolumeInfo> volumeContaining(const std::string& path,
                                           const Environment& environment) {
    const MountTable table = readMountTable(environment);
    const auto mount = containingMount(table, path);
    // A path that no visible mount holds is answered with the record of "/".
    const std::string mountPoint = mount ? table.entries[*mount].mountPoint : std::string("/");
    return makeRecord(mountPoint, table, mount ? mount : containingMount(table, "/"), environment);
}

std::optional<VolumeInfo> bootVolume(const Environment& environment) {
    return volume("/", environment);
}

std::optional<SystemStorageSnapshot> systemSnapshot(const Environment& environment) {
    auto boot = bootVolume(environment);
    if (!boot) return std::nullopt;
    return SystemStorageSnapshot{std::move(*boot), std::chrono::system_clock::now()};
}

std::optional<FileSystemStatistics> fileSystemStatistics(const std::string& path,
                                                         const Environment& environment) {
    // Figures are read first, so a path without them costs no read of the mount table. Unlike
    // `makeRecord`, this accepts a total of 0 and passes the numbers on without clamping.
    const auto figures = readFigures(environment, path);
    if (!figures) return std::nullopt;
    const MountTable table = readMountTable(environment);
    const auto mount = containingMount(table, path);
    FileSystemStatistics statistics;
    statistics.total = figures->total;
    statistics.available = figures->available;
    statistics.type = mount ? table.entries[*mount].fileSystemType : "unknown";
    statistics.isReadOnly = figures->isReadOnly;
    return statistics;
}

void sortVolumes(std::vector<VolumeInfo>& volumes) {
    // The user's localized standard order of names; volume lists are short.
    const LocalizedOrder order;
    const auto compareNames = [&](const std::string& a, const std::string& b) {
        return order.compare(a, b);
    };
    // The root comes first, then local volumes before network ones, then names in order. The sort
    // is stable, so volumes with equal names keep the order they came in, which for
    // `mountedVolumes` is that of the mount table.
    std::stable_sort(volumes.begin(), volumes.end(), [&](const VolumeInfo& a, const VolumeInfo& b) {
        if (a.isRootVolume != b.isRootVolume) return a.isRootVolume;
        if (a.isNetwork != b.isNetwork) return !a.isNetwork;
        return compareNames(a.name, b.name) < 0;
    });
}

}  // namespace DiskInfo

// MARK: SpaceUpdate and the change tracker

std::int64_t SpaceUpdate::totalFreed() const {
    std::int64_t total = 0;
    for (const auto& [path, delta] : availableDelta) {
        // On overflow the builtin stores a wrapped sum, which is replaced by the limit in the
        // direction of `delta`. Adding can only overflow towards the sign of the added value, so
        // that sign is enough to choose.
        if (__builtin_add_overflow(total, delta, &total)) {
            total = delta > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
        }
    }
    return total;
}

// Compares each volume with the figure last seen for its path and then stores the new one. A fall
// from 500 to 480 gives a delta of -20. A path not seen before counts as a change but gets no
// delta, as there is nothing to compare it with.
std::optional<SpaceUpdate> SpaceChangeTracker::poll(std::vector<VolumeInfo> volumes, Date now) {
    std::map<std::string, std::int64_t> delta;
    bool changed = false;
    for (const VolumeInfo& volume : volumes) {
        const auto last = lastSeen_.find(volume.path);
        if (last != lastSeen_.end()) {
            // Both figures are at least 0, so the difference cannot overflow.
            delta[volume.path] = volume.availableCapacity - last->second;
            if (volume.availableCapacity != last->second) changed = true;
        } else {
            changed = true;
        }
        lastSeen_[volume.path] = volume.availableCapacity;
    }
    // The first poll is reported whatever `emitOnlyOnChange_` says, even with no volumes, so that
    // a listener gets a starting state. Its delta is empty.
    if (first_) {
        first_ = false;
        return SpaceUpdate{std::move(volumes), {}, now};
    }
    if (changed || !emitOnlyOnChange_)
        return SpaceUpdate{std::move(volumes), std::move(delta), now};
    return std::nullopt;
}

// MARK: SpaceUpdateStream

std::optional<SpaceUpdate> SpaceUpdateStream::next() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !buffer_.empty() || finished_; });
    // Updates still buffered when the stream finishes are handed out first; an absent result means
    // finished and drained.
    if (buffer_.empty()) return std::nullopt;
    SpaceUpdate update = std::move(buffer_.front());
    buffer_.pop_front();
    return update;
}

std::optional<SpaceUpdate> SpaceUpdateStream::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Both a timeout and the end of the stream give an absent result; a caller that must tell them
    // apart can ask `isFinished`.
    if (!available_.wait_for(lock, timeout, [&] { return !buffer_.empty() || finished_; }) ||
        buffer_.empty()) {
        return std::nullopt;
    }
    SpaceUpdate update = std::move(buffer_.front());
    buffer_.pop_front();
    return update;
}

// True does not mean empty: buffered updates can still be taken with `next`.
bool SpaceUpdateStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void SpaceUpdateStream::yield(SpaceUpdate update) {
    {
        // An update that arrives after the finish is dropped. Past the limit the oldest go first,
        // so a slow reader loses old states and memory stays bounded. The lock ends with this
        // block, before the notification, so a woken reader need not wait for it.
        std::lock_guard lock(mutex_);
        if (finished_) return;
        buffer_.push_back(std::move(update));
        while (buffer_.size() > kBufferLimit) buffer_.pop_front();
    }
    available_.notify_all();
}

void SpaceUpdateStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    // All waiters are woken, since each blocked reader has to see the end. Finishing a second time
    // changes nothing.
    available_.notify_all();
}

// MARK: SpaceMonitor

// Everything the polling thread touches. The thread holds its own reference, so
// the monitor may go away (even from inside the handler) while the thread winds
// down.
struct SpaceMonitor::State final : JobState<std::monostate, SpaceUpdate> {
    State(Target target, std::chrono::nanoseconds interval, UpdateHandler onUpdate,
          DiskInfo::Environment environment, std::shared_ptr<SpaceUpdateStream> stream,
          bool emitOnlyOnChange)
        : target(std::move(target)),
          interval(interval),
          onUpdate(std::move(onUpdate)),
          environment(std::move(environment)),
          stream(std::move(stream)),
          tracker(emitOnlyOnChange) {}

    Target target;
    std::chrono::nanoseconds interval;
    UpdateHandler onUpdate;
    DiskInfo::Environment environment;
    // Shared with the monitor, so readers can still drain it after this state is gone, and either
    // side can finish it.
    std::shared_ptr<SpaceUpdateStream> stream;
    SpaceChangeTracker tracker;  // the polling thread's alone

    // Volumes that give no record are left out, so the list can be shorter than `target.paths`, or
    // empty.
    std::vector<VolumeInfo> readVolumes() const {
        switch (target.kind) {
            case Target::Kind::allVolumes:
                return DiskInfo::mountedVolumes(false, environment);
            case Target::Kind::bootVolume: {
                auto boot = DiskInfo::bootVolume(environment);
                if (!boot) return {};
                return {std::move(*boot)};
            }
            case Target::Kind::paths: {
                std::vector<VolumeInfo> volumes;
                for (const std::string& path : target.paths) {
                    if (auto volume = DiskInfo::volume(path, environment)) {
                        volumes.push_back(std::move(*volume));
                    }
                }
                return volumes;
            }
        }
        return {};
    }

    JobOutcome run() {
        const std::stop_token stop = stopToken();
        std::mutex sleepMutex;
        // The `_any` variant is needed because its `wait_for` accepts a stop token. Mutex and
        // condition are local, since only this thread sleeps on them and the token does the
        // waking.
        std::condition_variable_any sleeper;
        while (!stop.stop_requested()) {
            // A failed poll (out of memory) or a throwing handler costs one
            // update, not the monitor.
            try {
                auto update = tracker.poll(readVolumes(), std::chrono::system_clock::now());
                // Reading the volumes can take a while, so the stop request is checked again
                // before anything is published.
                if (update && !stop.stop_requested()) {
                    // The stream comes last because it takes the update by move. A handler that
                    // throws therefore also keeps this update from the stream, and the tracker has
                    // already stored its figures.
                    publishProgress(*update);
                    if (onUpdate) onUpdate(*update);
                    stream->yield(std::move(*update));
                }
            } catch (...) {
            }
            std::unique_lock lock(sleepMutex);
            // The predicate is constantly false, so a spurious wakeup resumes the wait; the sleep
            // ends when the interval has passed or a stop is requested.
            sleeper.wait_for(lock, stop, interval, [] { return false; });
        }
        // The loop ends on a stop request alone, so cancelled is the regular outcome and not an
        // error.
        return JobOutcome::cancelled();
    }

    // Ends the stream when the job itself winds down, so readers are released even if `stop` was
    // not what ended it.
    void willFinish(JobOutcome& /*outcome*/) noexcept override { stream->finish(); }
};

double SpaceMonitor::clampedInterval(double seconds) {
    // NaN needs its own test: it compares false with both limits and would otherwise be returned
    // as it is. Negative values give the minimum and infinity the maximum.
    if (std::isnan(seconds) || seconds < kMinimumInterval) return kMinimumInterval;
    if (seconds > kMaximumInterval) return kMaximumInterval;
    return seconds;
}

SpaceMonitor::SpaceMonitor(double interval, Target target, bool emitOnlyOnChange,
                           UpdateHandler onUpdate, DiskInfo::Environment environment,
                           JobCompletion completion)
    : Job(nullptr), stream_(std::make_shared<SpaceUpdateStream>()) {
    // Clamping precedes the cast, because converting a floating-point value too large for the
    // integer type is undefined. Within the limits, 2.5 seconds becomes 2500000000 nanoseconds.
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(clampedInterval(interval)));
    auto state = std::make_shared<State>(std::move(target), period, std::move(onUpdate),
                                         std::move(environment), stream_, emitOnlyOnChange);
    // `state_` takes its reference before `launch` is given the local pointer by move.
    state_ = state;
    launch(std::move(state), std::function<JobOutcome(State&)>(&State::run), std::move(completion));
}

SpaceMonitor::~SpaceMonitor() {
    stop();
}

void SpaceMonitor::stop() {
    cancel();  // wakes the sleeping poller
    // Finishing here as well releases waiting readers at once, even while the polling thread is
    // still busy with a read or inside the handler.
    stream_->finish();
}

}  // namespace tarnwick

std::size_t std::hash<tarnwick::VolumeInfo>::operator()(
    const tarnwick::VolumeInfo& volume) const noexcept {
    std::size_t seed = 0;
    // The running seed enters every step, so the order of the calls matters and equal values in
    // different fields do not cancel out. Any field mixed in here must also take part in equality,
    // or equal volumes could hash differently.
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const std::hash<std::string> text;
    const std::hash<std::int64_t> number;
    mix(text(volume.url));
    mix(text(volume.path));
    mix(text(volume.name));
    mix(number(volume.totalCapacity));
    mix(number(volume.availableCapacity));
    mix(number(volume.availableForImportantUsage));
    mix(number(volume.availableForOpportunisticUsage));
    const bool flags[] = {volume.isInternal,   volume.isRemovable, volume.isEjectable,
                          volume.isRootVolume, volume.isReadOnly,  volume.isNetwork,
                          volume.isBrowsable};
    for (const bool flag : flags) mix(flag ? 1 : 2);
    mix(text(volume.fileSystemType));
    // An absent UUID mixes in a fixed number, so the steps after it run the same way for every
    // volume.
    mix(volume.uuid ? text(*volume.uuid) : 0x5bd1e995ULL);
    mix(number(volume.reservedCapacity));
    return seed;
}
