// DuplicatesModel: the Duplicates screen's model. It runs the engine's
// duplicate search over the root of the completed scan, publishes the
// search's state, live progress and groups of byte-identical files, keeps
// the user's ticked files, hands the extra copies of every group to the
// cleanup queue and moves ticked copies to the Trash, never the last copy of
// a content.
//
// Threads: the model lives on the GUI thread and is touched only there. The
// search runs on a `BackgroundTask` with a stop source of the model's own;
// its progress arrives from the search's thread and is posted to the GUI
// thread. Every result and report carries the run's generation, so a late
// answer of a replaced or reset run changes nothing. The check that keeps
// the last copy of each content (lstat of the copies against the identities
// the search recorded) runs on a worker too, and the move checks again at
// each rename through the guards it hands on. Workers hold the `NodeRef`s
// they read, which keeps the tree alive.
#pragma once

#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

using DuplicateGroupList = std::vector<DuplicateGroup>;
using OptionalDuplicateProgress = std::optional<DuplicateProgress>;
// Files by identity (the node's address inside a tree the model holds).
using FileIdentitySet = std::unordered_set<const FileNode*>;
using OptionalDuplicatesMessage = std::optional<std::string>;

// GUI thread only.
class DuplicatesModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(tarnwick::DuplicatesModel::LoadState state READ state NOTIFY stateChanged)
    Q_PROPERTY(tarnwick::DuplicateGroupList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(tarnwick::OptionalDuplicateProgress progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qint64 minimumSize READ minimumSize WRITE setMinimumSize NOTIFY minimumSizeChanged)
    Q_PROPERTY(tarnwick::FileIdentitySet selectedFileIDs READ selectedFileIDs NOTIFY selectedFileIDsChanged)
    Q_PROPERTY(tarnwick::OptionalDuplicatesMessage errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isTrashing READ isTrashing NOTIFY isTrashingChanged)
    Q_PROPERTY(bool isStaging READ isStaging NOTIFY isStagingChanged)

  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::duplicates;

    // Where the search stands. Equal when the kinds are equal and, for
    // `failed`, the messages too.
    struct LoadState {
        enum class Kind { failed, ready, running, done, cancelled };
        Kind kind = Kind::ready;
        std::string message;  // `failed` only: the failure's text

        static LoadState failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static LoadState ready() { return {Kind::ready, {}}; }
        static LoadState running() { return {Kind::running, {}}; }
        static LoadState done() { return {Kind::done, {}}; }
        static LoadState cancelled() { return {Kind::cancelled, {}}; }

        bool operator==(const LoadState&) const = default;
    };

    // Why the search is cancelled.
    enum class CancelReason {
        user,     // the screen's Cancel: a running search shows as cancelled
        newScan,  // a new scan starts: the screen is reset as well
        stop,     // the application ends: only the search stops
    };

    // The search: blocks until it ends; called on a worker. Progress goes to
    // `progress` from any thread; a stop request on `stop` ends it soon as
    // cancelled.
    using Finder = std::function<Result<std::vector<DuplicateGroup>, DuplicateError>(
        const NodeRef& root, const DuplicateOptions& options, const DuplicateProgressCallback& progress,
        std::stop_token stop)>;
    // The identity of the file at `path` now (a final link not followed);
    // absent when it cannot be examined. Blocks; called on a worker.
    using CopyCheck = std::function<std::optional<platform::FileIdentity>(const std::string& path)>;
    // Hands staged copies to the cleanup queue: their URLs and a guard per
    // URL; calls `done` on the GUI thread once the queue has taken them in
    // (or dropped them).
    using QueueHandler =
        std::function<void(std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done)>;

    // A ticked file a Trash request leaves where it is, and why.
    struct KeptCopy {
        NodeRef file;
        std::string reason;  // `platform::kKeptLastCopy` or `platform::kKeptChanged`
    };

    // Everything the model takes from outside; an empty member takes the
    // application's default.
    struct Services {
        // Default: `DuplicateFinder::find` with the Trash service of the
        // user's home folder (so the Trash folders are never searched).
        Finder finder;
        // Moves items to the Trash after asking, each copy with its guard: the
        // session's file actions. Required by the Trash step.
        GuardedTrashAction trashAction;
        // Default: `platform::lstatIdentity`.
        CopyCheck identify;
        // Where the search and the copy check run. Default: `longWorkPool()`.
        QThreadPool* pool = nullptr;
        // The shown tree's removed set, read by every start so that the
        // search sees the tree as a fresh scan of what is left would
        // (`DuplicateOptions::removed`). Default: nothing removed.
        std::function<RemovedNodes::Snapshot()> removedNodes;
    };

    // The first lines of a failed Trash request listed in `errorMessage`.
    static constexpr std::size_t kMessageLines = 5;

    // Ready, with nothing found; `minimumSize` is the stored
    // `duplicateMinimumSizeBytes` of `settings`. Starts no work.
    DuplicatesModel(AppSettings settings, Services services, QObject* parent = nullptr);
    // The same with every service at its default.
    explicit DuplicatesModel(AppSettings settings, QObject* parent = nullptr);
    ~DuplicatesModel() override;

    const LoadState& state() const { return state_; }
    // The last finished search's groups, most wasted bytes first, less what
    // was moved to the Trash since.
    const DuplicateGroupList& groups() const { return groups_; }
    // The newest report of the running (or last) search; absent before one.
    const OptionalDuplicateProgress& progress() const { return progress_; }
    const FileIdentitySet& selectedFileIDs() const { return selectedFileIDs_; }
    // The outcome of the last move to the Trash: at most five lines, the
    // copies kept as the last of their content first, then the failures.
    const OptionalDuplicatesMessage& errorMessage() const { return errorMessage_; }
    // True from the first step of `trashSelected()` to its end.
    bool isTrashing() const { return isTrashing_; }
    // True from `stageAllExtras()` until the queue has taken the copies in,
    // or a new search or scan dropped the staging.
    bool isStaging() const { return isStaging_; }

    // The smallest file size the search considers. Until the user sets it,
    // every start reads it again from the settings; the user's value is kept
    // for the model's life and never written back. A change while a search
    // runs restarts the search with the new size.
    std::int64_t minimumSize() const { return minimumSize_; }
    void setMinimumSize(qint64 value);

    // "12 candidates in 3 size groups"; absent without progress or
    // candidates.
    std::optional<std::string> candidateSummary() const;
    static std::optional<std::string> candidateSummary(const OptionalDuplicateProgress& progress);

    // Readies the model for the scan whose root is `root` (null: no complete
    // scan). Another scan (by serial) or none resets the model as for a new
    // scan; the same scan changes nothing. Never starts a search.
    void prepare(const NodeRef& root);
    // Starts a search of `root`'s subtree, replacing any running one: the
    // groups, progress, selection and error are cleared and the state is
    // `running` until the search ends. Returns at once.
    void start(const NodeRef& root);
    // Cancels the search; see `CancelReason`. Emits `searchCancelled` with
    // the reason every time. Returns at once.
    void cancel(CancelReason reason);
    // A new scan cancels for `newScan`, the user for `user`, shut-down for `stop`.
    void stopWork(StopReason reason) override;

    // The shown tree's removed set as `Services::removedNodes` gives it now;
    // null without one (nothing removed).
    RemovedNodes::Snapshot removedNodes() const;
    // How many other names keep `file` on the disk now, as `removed` knows
    // them (`RemovedNodes::namesNow` less this name; a name in the Trash
    // still keeps it): moving this name alone frees nothing while there is
    // one. 0 for a file with one name, and for one whose other names an
    // emptying deleted.
    static std::int64_t otherNames(const FileNode& file, const RemovedNodes& removed);
    // The file of `group` that "Stage all extras" leaves out: the first one
    // whose move frees nothing (`otherNames` above 0), else the first file.
    static std::size_t fileLeftOut(const DuplicateGroup& group, const RemovedNodes& removed);

    // Ticks or unticks `file`.
    void toggleSelection(const FileNode& file);
    // The ticked files that are in a group, in group order and, within a
    // group, in file order.
    std::vector<NodeRef> selectedFiles() const;
    // What moving the ticked files (`selectedFiles`) to the Trash frees now,
    // counted as the cleanup queue counts the same items
    // (`bytesFreedByMoving` with `removedNodes`): a name whose file keeps
    // other names frees nothing. With `linksReady`, files whose names the
    // selection holds only between them are left out of a tree whose link
    // index is not ready, and `*linksLeftOut` (when given) says so.
    std::int64_t selectedBytesFreed(const LinkIndexReady& linksReady = nullptr, bool* linksLeftOut = nullptr) const;
    // Ticks every file of each group but the one it leaves out (`fileLeftOut`,
    // read with `removedNodes` as it is at the call) and hands their URLs,
    // with each one's guard (`guardFor`), to `onQueue` in one call (not at
    // all when there is none). The URLs and guards are built on the pool; the
    // ticks and the hand-over follow on the GUI thread. Returns at once; does
    // nothing while an earlier staging or a move to the Trash runs. A new
    // search, a new scan or shut-down drops a staging not yet handed over.
    void stageAllExtras(QueueHandler onQueue);
    // Moves the ticked files to the Trash after asking, keeping one copy of
    // each content (see `keptCopies`) and handing each moving copy's guard to
    // the move, which checks it again at the rename; then drops the moved files from their
    // groups and the selection and lists up to five kept or failed files in
    // `errorMessage`. Returns at once; does nothing with nothing ticked or
    // while an earlier move or a staging runs.
    void trashSelected();
    // Drops from the groups and the selection the files that `removed` counts
    // as removed: moved to the Trash from another screen since the scan.
    // A group left with one file goes. Nothing changes when none counts.
    void leaveRemoved(const RemovedNodes& removed);

    // The files a Trash request of `request` must leave out, in group order:
    // each file of the request that is no longer the file the search
    // recorded (`kKeptChanged`); then, for each group none of whose files
    // outside the request is still the recorded file (`identify`), the first
    // file of the group left in the request (`kKeptLastCopy`). A group made
    // without identities counts a file outside the request while it is a
    // regular file of the group's size. Blocks (it examines files).
    static std::vector<KeptCopy> keptCopies(const DuplicateGroupList& groups, const FileIdentitySet& request,
                                            const CopyCheck& identify);
    // The guard of the group's file at `index`: its recorded identity and
    // every copy of the group with its path and recorded identity (`copies`,
    // made once per group and shared); absent for a group made without
    // identities.
    static std::optional<platform::TrashGuard> guardFor(
        const DuplicateGroup& group, std::size_t index,
        std::shared_ptr<const std::vector<platform::TrashCopy>>& copies);
    // A file's address as this screen hands it on: its path, marked as a
    // folder when the node is one.
    static FileURL fileURL(const FileNode& file);
    // The groups left after the files at `trashedPaths` (standardized) went to
    // the Trash: a group keeps the other files in order; one with fewer than
    // two left is dropped; one that lost files has its waste counted again.
    static DuplicateGroupList remainingGroups(const DuplicateGroupList& groups,
                                              const std::unordered_set<std::string>& trashedPaths);

  signals:
    void searchCancelled(tarnwick::DuplicatesModel::CancelReason reason);
    void stateChanged();
    // Emitted on every assignment of the groups, changed or not.
    void groupsChanged();
    void progressChanged();
    void minimumSizeChanged();
    void selectedFileIDsChanged();
    void errorMessageChanged();
    void isTrashingChanged();
    void isStagingChanged();
    // The set `removedNodes` answers changed (a move or an emptying from any
    // screen; the application forwards the queue's notice): what a file's
    // move frees, and so its mark and the footer, may read differently.
    void removedNodesChanged();

  private:
    using FinderOutcome = Result<std::vector<DuplicateGroup>, DuplicateError>;

    void setState(LoadState value);
    void setGroups(DuplicateGroupList value);
    void setProgress(OptionalDuplicateProgress value);
    void setErrorMessage(OptionalDuplicatesMessage value);
    void setIsTrashing(bool value);
    void setIsStaging(bool value);
    // Drops a staging not yet handed over; its hand-over's `done` then
    // changes nothing.
    void dropStaging();
    // What a staging found on the pool: the extra copies with their URLs and
    // guards, in group order.
    struct Staged {
        std::vector<NodeRef> files;
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    void applyStaging(std::uint64_t generation, Staged staged, const QueueHandler& onQueue);
    void refreshMinimumSizeFromSettingsIfNeeded();
    void finishRun(std::uint64_t generation, bool stopRequested, FinderOutcome outcome);
    // What the worker found before the question: the files kept and the
    // guard of each file of the request (by identity).
    struct TrashCheck {
        std::vector<KeptCopy> kept;
        std::unordered_map<const FileNode*, platform::TrashGuard> guards;
    };
    void askToTrash(std::vector<NodeRef> files, TrashCheck check);
    void applyTrashResult(const TrashResult& result, const std::vector<NodeRef>& requested,
                          const std::vector<std::string>& keptLines);

    AppSettings settings_;
    Services services_;

    LoadState state_;
    DuplicateGroupList groups_;
    OptionalDuplicateProgress progress_;
    std::uint64_t runGeneration_ = 0;
    std::int64_t minimumSize_ = 0;
    bool hasUserOverriddenMinimumSize_ = false;
    bool isApplyingPersistedMinimumSize_ = false;
    FileIdentitySet selectedFileIDs_;
    OptionalDuplicatesMessage errorMessage_;
    bool isTrashing_ = false;
    bool isStaging_ = false;
    // Moves with every staging and every drop of one.
    std::uint64_t stagingGeneration_ = 0;
    // The stop source of the latest start; absent after a cancel.
    std::optional<std::stop_source> runStop_;
    // The serial of the scan last prepared or searched.
    std::optional<std::uint64_t> lastRootIdentity_;
    // The root last prepared or searched, searched again on a size change.
    NodeRef currentRoot_;

    BackgroundTask runTask_;
    BackgroundTask copyCheckTask_;
    BackgroundTask stagingTask_;
};

}  // namespace tarnwick
