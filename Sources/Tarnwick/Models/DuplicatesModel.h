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
// the last copy of each content (lstat of the other copies) runs on a worker
// too. Workers hold the `NodeRef`s they read, which keeps the tree alive.
#pragma once

#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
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
    // Whether a copy still lies at `path` as it was scanned (a regular file
    // of `size` bytes). Blocks; called on a worker.
    using CopyCheck = std::function<bool(const std::string& path, std::int64_t size)>;

    // Everything the model takes from outside; an empty member takes the
    // application's default.
    struct Services {
        // Default: `DuplicateFinder::find` with the Trash service of the
        // user's home folder (so the Trash folders are never searched).
        Finder finder;
        // Moves items to the Trash after asking: the session's file actions.
        // Required by the Trash step.
        TrashAction trashAction;
        // Default: lstat of the path.
        CopyCheck copyExists;
        // Where the search and the copy check run. Default: `longWorkPool()`.
        QThreadPool* pool = nullptr;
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

    // Ticks or unticks `file`.
    void toggleSelection(const FileNode& file);
    // The ticked files that are in a group, in group order and, within a
    // group, in file order.
    std::vector<NodeRef> selectedFiles() const;
    // Ticks every file after the first of each group and hands their URLs to
    // `onQueue` in one call (not at all when there is none).
    void stageAllExtras(const std::function<void(const std::vector<FileURL>&)>& onQueue);
    // Moves the ticked files to the Trash after asking, keeping one copy of
    // each content (see `lastCopies`); then drops the moved files from their
    // groups and the selection and lists up to five kept or failed files in
    // `errorMessage`. Returns at once; does nothing with nothing ticked or
    // while an earlier move runs.
    void trashSelected();

    // The files a Trash request of `request` must leave out so that every
    // group keeps one copy of its content: for each group none of whose
    // files outside the request still exists (`copyExists`), the first file
    // of the group that is in the request. Blocks (it examines files).
    static std::vector<NodeRef> lastCopies(const DuplicateGroupList& groups, const FileIdentitySet& request,
                                           const CopyCheck& copyExists);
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

  private:
    using FinderOutcome = Result<std::vector<DuplicateGroup>, DuplicateError>;

    void setState(LoadState value);
    void setGroups(DuplicateGroupList value);
    void setProgress(OptionalDuplicateProgress value);
    void setErrorMessage(OptionalDuplicatesMessage value);
    void setIsTrashing(bool value);
    void refreshMinimumSizeFromSettingsIfNeeded();
    void finishRun(std::uint64_t generation, bool stopRequested, FinderOutcome outcome);
    void askToTrash(std::vector<NodeRef> files, std::vector<NodeRef> kept);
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
    // The stop source of the latest start; absent after a cancel.
    std::optional<std::stop_source> runStop_;
    // The serial of the scan last prepared or searched.
    std::optional<std::uint64_t> lastRootIdentity_;
    // The root last prepared or searched, searched again on a size change.
    NodeRef currentRoot_;

    BackgroundTask runTask_;
    BackgroundTask copyCheckTask_;
};

}  // namespace tarnwick
