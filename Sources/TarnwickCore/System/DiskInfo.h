// DiskInfo: the mounted volumes and their free space.
//
// Provides `VolumeInfo` (one mounted volume with its capacities and kind),
// `SystemStorageSnapshot` (the boot volume stamped with a time), the stateless
// `DiskInfo` functions that list the volumes, read one volume, find the volume
// that holds a path and read the boot volume, and `SpaceMonitor`, which polls a
// set of volumes on its own thread and publishes each reading as a `SpaceUpdate`.
//
// On Linux the volume list comes from the kernel's mount table (mountinfo) and
// each volume's figures from statvfs; removable media and external buses are
// read from sysfs, the root volume's label and every volume's UUID from udev's
// /dev/disk folders. All of those locations are fields of `DiskInfo::Environment`
// so that tests can point them at fixture files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/Job.h"
#include "TarnwickCore/Platform/Mounts.h"

namespace tarnwick {

// One mounted volume. A plain value: equal and hashed over all seventeen fields;
// its identity in lists is `path`. Aggregate initialization takes the fields in
// the order below.
struct VolumeInfo {
    std::string url;   // "file://" + the percent-encoded path the record was read from
    std::string path;  // the file-system path of that URL; the record's identity
    std::string name;  // display name: the mount point's last component; the root
                       // file system's label, else "Root", for "/"
    std::int64_t totalCapacity = 0;                   // bytes
    std::int64_t availableCapacity = 0;               // free bytes as the file system reports
    std::int64_t availableForImportantUsage = 0;      // equals availableCapacity on Linux
    std::int64_t availableForOpportunisticUsage = 0;  // equals availableCapacity on Linux
    bool isInternal = false;    // a local volume that is not on a removable or external device
    bool isRemovable = false;   // removable medium (sysfs "removable" of the disk)
    bool isEjectable = false;   // removable, or on an external bus (USB, FireWire)
    bool isRootVolume = false;  // the root file system
    bool isReadOnly = false;    // mounted read-only
    bool isNetwork = false;     // a network file-system type (DiskInfo::isNetworkFileSystemType)
    bool isBrowsable = true;    // shown to the user: false for pseudo file systems and bind mounts
    std::string fileSystemType = "unknown";  // "unknown" when it cannot be read
    std::optional<std::string> uuid;         // the file system's UUID, when udev names one
    // Free bytes that only root may use (statvfs's f_bfree - f_bavail blocks;
    // 5 % of an ext4 file system by default): neither used nor available.
    std::int64_t reservedCapacity = 0;

    bool operator==(const VolumeInfo&) const = default;

    // The bytes in use, as df counts them: totalCapacity - availableCapacity -
    // reservedCapacity ((f_blocks - f_bfree) * f_frsize), at least 0.
    [[nodiscard]] std::int64_t usedCapacity() const;
    // availableForImportantUsage - availableCapacity, at least 0.
    [[nodiscard]] std::int64_t purgeableCapacity() const;
    // The used share as df's Use% reckons it, unrounded: used ÷ (used +
    // available), so the reserved blocks count on neither side. In [0, 1]: 0
    // when used + available is below 1. Bars, gauges and their colours take it.
    [[nodiscard]] double usedFraction() const;
    // `usedFraction` as a whole percent rounded up, as df prints Use% (a
    // volume with one byte used reads 1 %); 0 to 100.
    [[nodiscard]] int usedPercent() const;
    // The symbol: network, internal or external drive.
    [[nodiscard]] std::string_view symbolName() const;
    // "Network" for a network volume, else "Read-only" for a read-only one, else absent.
    [[nodiscard]] std::optional<std::string_view> connectionCaption() const;
    // True for every volume that is not a network volume.
    [[nodiscard]] bool showsCapacityPressure() const { return !isNetwork; }
};

// The boot volume as read at one moment.
struct SystemStorageSnapshot {
    VolumeInfo volume;
    Date capturedAt;

    bool operator==(const SystemStorageSnapshot&) const = default;

    [[nodiscard]] std::int64_t total() const { return volume.totalCapacity; }
    [[nodiscard]] std::int64_t available() const { return volume.availableCapacity; }
    [[nodiscard]] std::int64_t availableForImportantUsage() const {
        return volume.availableForImportantUsage;
    }
    [[nodiscard]] std::int64_t used() const { return volume.usedCapacity(); }
    [[nodiscard]] std::int64_t purgeable() const { return volume.purgeableCapacity(); }
};

// The volume functions. All are synchronous, stateless, never throw for platform
// failures (those give absent values or empty lists) and may be called from any
// thread at once.
namespace DiskInfo {

// What statvfs and the mount table give for a path.
struct FileSystemStatistics {
    std::int64_t total = 0;      // bytes
    std::int64_t available = 0;  // bytes free to unprivileged users
    std::string type;            // the mount table's type of the mount holding the path,
                                 // "unknown" when it is not found
    bool isReadOnly = false;     // the file system is mounted read-only

    bool operator==(const FileSystemStatistics&) const = default;
};

// Where the volume facts are read from. The defaults are the system's; tests
// substitute fixture files and figures.
struct Environment {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::string diskByLabelDirectory = "/dev/disk/by-label";
    std::string diskByUUIDDirectory = "/dev/disk/by-uuid";
    // The figures of the file system holding a path; empty means statvfs. Called
    // on the calling thread (the monitor's thread for a SpaceMonitor), so it must
    // be safe to call from there.
    std::function<std::optional<platform::VolumeFigures>(const std::string& path)> figures;
};

// The file-system types counted as network volumes: the table below, plus every
// FUSE file system ("fuse." followed by its kind, such as "fuse.sshfs").
[[nodiscard]] const std::vector<std::string_view>& networkFileSystemTypes();
[[nodiscard]] bool isNetworkFileSystemType(std::string_view type);

// Pseudo and kernel file systems (proc, sysfs, tmpfs, cgroup2, ...), which are
// never browsable.
[[nodiscard]] bool isPseudoFileSystemType(std::string_view type);

// Path prefixes of system and backup mounts that the volume list leaves out
// unless hidden volumes are asked for, tested in this order.
[[nodiscard]] const std::vector<std::string_view>& hiddenMountPrefixes();

// The mounted volumes, sorted with `sortVolumes`. Each mount point appears once
// (when one is mounted over another, the visible one counts); mounts of single
// files and volumes without a size are left out. Unless `includeHidden`, only
// browsable volumes whose path is "/" or starts with none of
// `hiddenMountPrefixes()` are kept. Empty when the mount table cannot be read.
[[nodiscard]] std::vector<VolumeInfo> mountedVolumes(bool includeHidden = false,
                                                     const Environment& environment = {});

// The record of the volume that holds `path`, with `path` (and its URL) as the
// record's path while the name, kind and capacities are the volume's. Absent
// when the volume's size reads as 0 or cannot be read (a missing path, say).
[[nodiscard]] std::optional<VolumeInfo> volume(const std::string& path,
                                               const Environment& environment = {});

// The record of the volume that holds the item at `path`, read at the volume's
// mount point (symbolic links resolved when the path exists). When no mount
// holds it, the boot volume's record.
[[nodiscard]] std::optional<VolumeInfo> volumeContaining(const std::string& path,
                                                         const Environment& environment = {});

// `volume("/")`.
[[nodiscard]] std::optional<VolumeInfo> bootVolume(const Environment& environment = {});

// The boot volume stamped with the current time; absent without a boot volume.
[[nodiscard]] std::optional<SystemStorageSnapshot> systemSnapshot(
    const Environment& environment = {});

// The statistics of the file system holding `path`; absent when the figures
// cannot be read.
[[nodiscard]] std::optional<FileSystemStatistics> fileSystemStatistics(
    const std::string& path, const Environment& environment = {});

// Sorts in place, stably: the root volume first, then local before network
// volumes, then by name in the localized standard order (case-insensitive,
// embedded numbers by value: "Disk 2" before "Disk 10").
void sortVolumes(std::vector<VolumeInfo>& volumes);

}  // namespace DiskInfo

// One poll of a SpaceMonitor.
struct SpaceUpdate {
    std::vector<VolumeInfo> volumes;  // as read in this poll, in the poll's order
    // Per volume path seen in an earlier poll: this poll's availableCapacity minus
    // the previous one (positive: space was freed).
    std::map<std::string, std::int64_t> availableDelta;
    Date timestamp;

    bool operator==(const SpaceUpdate&) const = default;

    // The sum of all deltas (0 when there are none), saturated at the limits of
    // a signed 64-bit integer.
    [[nodiscard]] std::int64_t totalFreed() const;
};

// The change detection of a SpaceMonitor, without the thread: fed the volumes of
// each poll in turn, it answers the update to publish, if any. The first poll
// always publishes (with no deltas). A later poll publishes when some volume's
// available capacity differs from its last reading or a volume was not seen
// before, or always when `emitOnlyOnChange` is false. Volumes that vanished keep
// their last reading and are not reported. Not thread-safe; one owner.
class SpaceChangeTracker {
  public:
    explicit SpaceChangeTracker(bool emitOnlyOnChange) : emitOnlyOnChange_(emitOnlyOnChange) {}

    [[nodiscard]] std::optional<SpaceUpdate> poll(std::vector<VolumeInfo> volumes, Date now);

  private:
    bool emitOnlyOnChange_;
    bool first_ = true;
    std::map<std::string, std::int64_t> lastSeen_;
};

// The stream of updates of one SpaceMonitor: one producer (the monitor) and any
// consumer thread. Holds at most the newest 4 undelivered updates; older ones
// are dropped when the consumer lags. Once finished it takes no more updates;
// the buffered ones are still delivered, then `next` answers absent. All members
// may be called from any thread.
class SpaceUpdateStream {
  public:
    static constexpr std::size_t kBufferLimit = 4;

    // The oldest buffered update, waiting for one while the stream is open;
    // absent once the stream is finished and drained.
    [[nodiscard]] std::optional<SpaceUpdate> next();
    // As `next`, but waits at most `timeout`; absent also when it ran out.
    [[nodiscard]] std::optional<SpaceUpdate> next(std::chrono::milliseconds timeout);
    // Whether `finish` has been called.
    [[nodiscard]] bool isFinished() const;

    // Appends an update (dropping the oldest beyond the limit); ignored once finished.
    void yield(SpaceUpdate update);
    // Ends the stream and wakes every waiting consumer. Idempotent.
    void finish();

  private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<SpaceUpdate> buffer_;
    bool finished_ = false;
};

// Polls a set of volumes at a fixed interval on its own thread and publishes each
// reading that `SpaceChangeTracker` lets through: to the optional handler (on the
// monitor's thread), to the `updates()` stream and as `latestProgress()`. It runs
// from construction until `stop()`, `cancel()` or destruction and cannot be
// restarted. It has the common job shape (Support/Job.h): its outcome is
// `cancelled` once stopped (a monitor has no other natural end), it leaves no
// value, and `completion` runs once on its thread when it ends. Neither `stop()`
// nor the destructor waits for the thread: it ends in the background, within one
// poll, holding everything it reads.
class SpaceMonitor final : public Job<std::monostate, SpaceUpdate> {
  public:
    // Which volumes the monitor reads.
    struct Target {
        enum class Kind { paths, allVolumes, bootVolume };
        Kind kind = Kind::allVolumes;
        std::vector<std::string> paths;  // only for Kind::paths

        // `DiskInfo::volume` of each path in order, absent ones left out.
        static Target forPaths(std::vector<std::string> paths) {
            return Target{Kind::paths, std::move(paths)};
        }
        // `DiskInfo::mountedVolumes(false)`.
        static Target allVolumes() { return Target{Kind::allVolumes, {}}; }
        // The boot volume alone (none when it is absent).
        static Target bootVolume() { return Target{Kind::bootVolume, {}}; }

        // Equal by kind and, for paths, by the list.
        bool operator==(const Target& other) const {
            return kind == other.kind && (kind != Kind::paths || paths == other.paths);
        }
    };

    // Called on the monitor's thread with each published update. It may call
    // `stop()` (the monitor then ends after the handler returns) and may even
    // destroy the monitor. An exception it throws is swallowed (it costs that
    // update, not the monitor).
    using UpdateHandler = std::function<void(const SpaceUpdate&)>;

    // The smallest and largest poll intervals, in seconds.
    static constexpr double kMinimumInterval = 0.1;
    static constexpr double kMaximumInterval = 86400.0;

    // `seconds` made usable: NaN, 0, negatives and anything below the minimum give
    // the minimum; anything above the maximum (infinity too) gives the maximum.
    [[nodiscard]] static double clampedInterval(double seconds);

    // Starts polling at once: the first reading is published right away, later
    // ones after each clamped interval.
    SpaceMonitor(double interval, Target target, bool emitOnlyOnChange, UpdateHandler onUpdate = {},
                 DiskInfo::Environment environment = {}, JobCompletion completion = {});
    // Stops the monitor (see `stop`).
    ~SpaceMonitor() override;
    SpaceMonitor(const SpaceMonitor&) = delete;
    SpaceMonitor& operator=(const SpaceMonitor&) = delete;

    // The stream of updates. The stream is shared: it outlives the monitor for as
    // long as a consumer holds it.
    [[nodiscard]] const std::shared_ptr<SpaceUpdateStream>& updates() const { return stream_; }

    // Ends the polling and finishes the stream at once: no update is added
    // afterwards, though a handler already running finishes its call. Returns at
    // once, never waiting for the thread (use `wait()` for that, from another
    // thread than the monitor's). Idempotent and safe from any thread, also
    // concurrently and from the handler. Like every member, it must not race
    // with the destructor.
    void stop();

  private:
    struct State;

    std::shared_ptr<SpaceUpdateStream> stream_;
};

}  // namespace tarnwick

template <>
struct std::hash<tarnwick::VolumeInfo> {
    std::size_t operator()(const tarnwick::VolumeInfo& volume) const noexcept;
};
