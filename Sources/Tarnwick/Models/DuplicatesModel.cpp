/*
 * Runs the search for duplicate files on a pool, holds its groups and the user's ticks, and hands
 * copies to a queue or to the Trash. start launches the search and finishRun takes its answer;
 * stageAllExtras and trashSelected then work from the groups, building their lists on the pool
 * before the model applies them. A search or staging result that outlives its request is dropped
 * by its generation number. The staging and trashing flags keep those two actions from
 * overlapping. A tick is a node's address, and it counts only while a group still lists that node.
 */
#include "Tarnwick/Models/DuplicatesModel.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/StopSources.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

// The search as the application runs it: the Trash folders of the user's
// home are left out, so files already in the Trash are never offered again.
Result<std::vector<DuplicateGroup>, DuplicateError> liveFinder(const NodeRef& root, const DuplicateOptions& options,
                                                               const DuplicateProgressCallback& progress,
                                                               std::stop_token stop) {
    const TrashService trash(homeFolderOrNothing());
    return DuplicateFinder::find(root, options, trash, progress, stop);
}

std::string nameOf(const std::string& path) { return utf8OneLine(PathUtil::lastComponent(path)); }

}  // namespace

DuplicatesModel::DuplicatesModel(AppSettings settings, Services services, QObject* parent)
    : ScreenModel(parent),
      settings_(std::move(settings)),
      services_(std::move(services)),
      runTask_(this, services_.pool),
      copyCheckTask_(this, services_.pool),
      stagingTask_(this, services_.pool) {
    // An empty finder or identify is filled in here, so later code can call both without a test.
    // The size is assigned straight to the field: that sends no signal and does not count as the
    // user's choice.
    if (!services_.finder) services_.finder = liveFinder;
    if (!services_.identify) services_.identify = platform::lstatIdentity;
    minimumSize_ = settings_.duplicateMinimumSizeBytes();
}

DuplicatesModel::DuplicatesModel(AppSettings settings, QObject* parent)
    : DuplicatesModel(std::move(settings), Services{}, parent) {}

DuplicatesModel::~DuplicatesModel() {
    // The running search sees its stop and ends on its own thread.
    if (runStop_) runStop_->request_stop();
}

// --- Fields --------------------------------------------------------------------

void DuplicatesModel::setState(LoadState value) {
    if (value == state_) return;
    state_ = std::move(value);
    emit stateChanged();
}

// Unlike the other setters here, this one does not compare: it emits on every call, even when an
// empty list replaces an empty list.
void DuplicatesModel::setGroups(DuplicateGroupList value) {
    groups_ = std::move(value);
    emit groupsChanged();
}

void DuplicatesModel::setProgress(OptionalDuplicateProgress value) {
    if (value == progress_) return;
    progress_ = value;
    emit progressChanged();
}

void DuplicatesModel::setErrorMessage(OptionalDuplicatesMessage value) {
    if (value == errorMessage_) return;
    errorMessage_ = std::move(value);
    emit errorMessageChanged();
}

void DuplicatesModel::setIsTrashing(bool value) {
    if (value == isTrashing_) return;
    isTrashing_ = value;
    emit isTrashingChanged();
}

void DuplicatesModel::setIsStaging(bool value) {
    if (value == isStaging_) return;
    isStaging_ = value;
    emit isStagingChanged();
}

// Ends a staging at whichever stage it has reached. Stopping the task ends the work on the pool,
// and the new generation makes both applyStaging and the queue's late answer do nothing. Neither
// of them will clear the flag any more, so it is cleared here.
void DuplicatesModel::dropStaging() {
    stagingTask_.stop();
    ++stagingGeneration_;
    setIsStaging(false);
}

// A new value from the user is remembered as an override and restarts a running search, since that
// search was given the old size. Setting the value already in place returns first, so it neither
// restarts anything nor counts as an override.
void DuplicatesModel::setMinimumSize(qint64 value) {
    if (value == minimumSize_) return;
    minimumSize_ = value;
    emit minimumSizeChanged();
    // The copy of the stored setting made by a start is not the user's
    // choice, and that start goes on with it: no restart of its own.
    if (isApplyingPersistedMinimumSize_) return;
    hasUserOverriddenMinimumSize_ = true;
    if (state_.kind == LoadState::Kind::running && currentRoot_) start(currentRoot_);
}

void DuplicatesModel::refreshMinimumSizeFromSettingsIfNeeded() {
    if (hasUserOverriddenMinimumSize_) return;
    const std::int64_t stored = settings_.duplicateMinimumSizeBytes();
    if (stored == minimumSize_) return;
    // The flag must surround the call: without it setMinimumSize would take the stored value for
    // the user's choice, ignore later changes of the setting, and could call start again from
    // within start.
    isApplyingPersistedMinimumSize_ = true;
    setMinimumSize(stored);
    isApplyingPersistedMinimumSize_ = false;
}

std::optional<std::string> DuplicatesModel::candidateSummary() const { return candidateSummary(progress_); }

// Gives nothing until there is a candidate, and leaves out the groups while their count is zero.
// Each noun takes its own plural: 12 candidates in 1 group give "12 candidates in 1 size group",
// and 1 candidate with no group gives "1 candidate".
std::optional<std::string> DuplicatesModel::candidateSummary(const OptionalDuplicateProgress& progress) {
    if (!progress || progress->candidateCount < 1) return std::nullopt;
    std::string text = std::to_string(progress->candidateCount) + " candidate";
    if (progress->candidateCount != 1) text += 's';
    if (progress->sizeGroupCount >= 1) {
        text += " in " + std::to_string(progress->sizeGroupCount) + " size group";
        if (progress->sizeGroupCount != 1) text += 's';
    }
    return text;
}

// --- The search ------------------------------------------------------------------

void DuplicatesModel::prepare(const NodeRef& root) {
    if (!root) {
        cancel(CancelReason::newScan);
        lastRootIdentity_.reset();
        currentRoot_.reset();
        return;
    }
    // A scan is known by its serial, never by its root's address, which a
    // later tree may reuse.
    if (lastRootIdentity_ && *lastRootIdentity_ == root->scanSerial()) return;
    cancel(CancelReason::newScan);
    // Stored after the cancel, because a cancel for a new scan resets currentRoot_ and would wipe
    // the root set here.
    lastRootIdentity_ = root->scanSerial();
    currentRoot_ = root;
}

// Replaces any earlier search. The old one is asked to stop but not waited for, and the groups,
// ticks, message and progress are emptied before the new one is launched, so nothing from the old
// run can be staged or trashed meanwhile. A null root changes nothing.
void DuplicatesModel::start(const NodeRef& root) {
    if (!root) return;
    refreshMinimumSizeFromSettingsIfNeeded();
    if (runStop_) runStop_->request_stop();
    runStop_.reset();

    dropStaging();
    currentRoot_ = root;
    lastRootIdentity_ = root->scanSerial();
    setState(LoadState::running());
    setErrorMessage(std::nullopt);
    setGroups({});
    setProgress(DuplicateProgress{});
    if (!selectedFileIDs_.empty()) {
        selectedFileIDs_.clear();
        emit selectedFileIDsChanged();
    }

    // Raised on each start. The progress reports and the ending carry this number, so those of an
    // earlier run no longer match and are ignored, even if they arrive after the new run has
    // begun.
    const std::uint64_t generation = ++runGeneration_;
    DuplicateOptions options;
    options.minimumSize = minimumSize_;
    options.excludePackages = true;
    options.excludeHidden = false;
    options.excludeHardlinkDuplicates = true;
    if (services_.removedNodes) options.removed = services_.removedNodes();

    // A fresh source for each run, since a stop once requested cannot be taken back. The worker
    // holds the token, which stays usable after the model has reset its source.
    runStop_.emplace();
    const std::stop_token cancelled = runStop_->get_token();
    QPointer<DuplicatesModel> self(this);
    // Reports arrive on the search's thread; each is applied on the GUI
    // thread only while this run is the newest and still running.
    DuplicateProgressCallback report = [self, generation](const DuplicateProgress& progress) {
        postToGuiThread([self, generation, progress] {
            if (!self || self->runGeneration_ != generation) return;
            if (self->state_.kind != LoadState::Kind::running) return;
            self->setProgress(progress);
        });
    };
    struct Ending {
        bool stopRequested = false;
        FinderOutcome outcome;
    };
    runTask_.start(
        [finder = services_.finder, root, options, report = std::move(report), cancelled](std::stop_token replaced) {
            // Either a newer start (the task's own token) or a cancel of the
            // model (its stop source) ends the search.
            std::stop_source either = newStopSource();
            // Both callbacks refer to the local source, so they are declared after it and
            // destroyed before it. If a token was already stopped, its callback runs at once and
            // the finder starts with a stopped token.
            std::stop_callback onReplaced(replaced, [&either] { either.request_stop(); });
            std::stop_callback onCancelled(cancelled, [&either] { either.request_stop(); });
            // An exception would end the task without an answer and leave the
            // screen running for ever: it becomes a failure instead.
            Ending ending{false, fail(DuplicateError::failed("an internal error occurred"))};
            try {
                ending.outcome = finder(root, options, report, either.get_token());
            } catch (const std::bad_alloc&) {
                ending.outcome = fail(DuplicateError::failed("there is not enough memory"));
            } catch (const std::exception& error) {
                ending.outcome = fail(DuplicateError::failed(error.what()));
            } catch (...) {
            }
            // Read after the finder returns, so a stop that came too late for the finder to notice
            // still marks this run as cancelled.
            ending.stopRequested = either.stop_requested();
            return ending;
        },
        [this, generation](Ending ending) { finishRun(generation, ending.stopRequested, std::move(ending.outcome)); });
}

// Settles the run once. A run that is no longer the newest is ignored, and so is one whose state
// has already moved on, as it has after a cancel by the user or for a new scan.
void DuplicatesModel::finishRun(std::uint64_t generation, bool stopRequested, FinderOutcome outcome) {
    if (generation != runGeneration_ || state_.kind != LoadState::Kind::running) return;
    // A cancel took the stop source away (only a cancel for shut-down leaves
    // the state running until here).
    const bool cancelled = stopRequested || !runStop_;
    runStop_.reset();
    // Groups that come back after a cancel are not shown: the search counts as
    // cancelled, so the screen never stays running.
    if (outcome.ok() && !cancelled) {
        // The groups go in before the state, so whoever reacts to the done state already finds
        // them.
        setGroups(std::move(outcome).value());
        setState(LoadState::done());
        return;
    }
    // A good outcome reaches this line only if the run was cancelled, so both cases end as
    // cancelled. Testing ok first also keeps error() from being asked of an outcome that holds
    // groups.
    if (outcome.ok() || outcome.error().kind == DuplicateError::Kind::cancelled) {
        setState(LoadState::cancelled());
        return;
    }
    setState(LoadState::failed(outcome.error().message()));
}

// Asks the search to stop without waiting for it. A user's cancel changes the state at once, but
// only while running, and leaves a staging alone. A new scan clears the results, the ticks and the
// root as well. A stop leaves the state to finishRun, which sees the missing stop source. The
// signal is sent for every reason, even when no search was running.
void DuplicatesModel::cancel(CancelReason reason) {
    if (runStop_) runStop_->request_stop();
    runStop_.reset();
    switch (reason) {
        case CancelReason::user:
            if (state_.kind == LoadState::Kind::running) setState(LoadState::cancelled());
            break;
        case CancelReason::newScan:
            dropStaging();
            setState(LoadState::ready());
            setGroups({});
            setProgress(std::nullopt);
            if (!selectedFileIDs_.empty()) {
                selectedFileIDs_.clear();
                emit selectedFileIDsChanged();
            }
            setErrorMessage(std::nullopt);
            currentRoot_.reset();
            break;
        case CancelReason::stop:
            // The state follows when the search ends by the cancellation.
            dropStaging();
            break;
    }
    emit searchCancelled(reason);
}

void DuplicatesModel::stopWork(StopReason reason) {
    switch (reason) {
        case StopReason::newScan:
            return cancel(CancelReason::newScan);
        case StopReason::user:
            return cancel(CancelReason::user);
        case StopReason::shutDown:
            return cancel(CancelReason::stop);
    }
}

// --- Selection and staging ------------------------------------------------------------

void DuplicatesModel::toggleSelection(const FileNode& file) {
    // erase answers 0 when the file was not ticked, so a single lookup tells whether this call
    // removes the tick or has to add it.
    if (selectedFileIDs_.erase(&file) == 0) selectedFileIDs_.insert(&file);
    emit selectedFileIDsChanged();
}

// Walks the groups instead of the ticks: the result follows the order on screen, not that of a
// hash set, and a ticked address that no group lists any more is left out without being
// dereferenced.
std::vector<NodeRef> DuplicatesModel::selectedFiles() const {
    std::vector<NodeRef> files;
    if (selectedFileIDs_.empty()) return files;
    for (const DuplicateGroup& group : groups_) {
        for (const NodeRef& file : group.files) {
            if (selectedFileIDs_.count(file.get()) != 0) files.push_back(file);
        }
    }
    return files;
}

RemovedNodes::Snapshot DuplicatesModel::removedNodes() const {
    return services_.removedNodes ? services_.removedNodes() : RemovedNodes::Snapshot();
}

// The names a file has besides this one, from the count that takes removals into account: 3 names
// give 2, 1 gives 0, and a count of 0 is held at 0 instead of becoming -1.
std::int64_t DuplicatesModel::otherNames(const FileNode& file, const RemovedNodes& removed) {
    return std::max<std::int64_t>(std::int64_t{removed.namesNow(file)} - 1, 0);
}

// Picks the copy that stays when the others are staged. A file with another name keeps its data on
// disk when this name goes, so moving it would free nothing; the first such file is the best one
// to leave. Without one, the first file stays. With other-name counts of 0, 2 and 1 the answer is
// index 1.
std::size_t DuplicatesModel::fileLeftOut(const DuplicateGroup& group, const RemovedNodes& removed) {
    for (std::size_t index = 0; index < group.files.size(); ++index) {
        if (otherNames(*group.files[index], removed) > 0) return index;
    }
    return 0;
}

std::int64_t DuplicatesModel::selectedBytesFreed(const LinkIndexReady& linksReady, bool* linksLeftOut) const {
    std::vector<const FileNode*> files;
    files.reserve(selectedFileIDs_.size());
    // The vector from selectedFiles ends with this loop, but the plain pointers stay valid because
    // groups_ still holds the same nodes.
    for (const NodeRef& file : selectedFiles()) files.push_back(file.get());
    const RemovedNodes::Snapshot removed = removedNodes();
    return bytesFreedByMoving(files, RemovedNodes::orNone(removed), linksReady, linksLeftOut);
}

FileURL DuplicatesModel::fileURL(const FileNode& file) { return FileURL{file.path(), file.isDirectory()}; }

// Pairs the identity found by the search for one file with the list of all the group's copies. The
// list is made on the first call and then shared through `copies`, so the caller must pass the
// same pointer for every file of a group and an empty one for the next group. Without one identity
// per file, or with an index past the end, there is no guard.
std::optional<platform::TrashGuard> DuplicatesModel::guardFor(
    const DuplicateGroup& group, std::size_t index, std::shared_ptr<const std::vector<platform::TrashCopy>>& copies) {
    if (group.identities.size() != group.files.size() || index >= group.files.size()) return std::nullopt;
    if (!copies) {
        auto made = std::make_shared<std::vector<platform::TrashCopy>>();
        made->reserve(group.files.size());
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            made->push_back({group.files[i]->path(), group.identities[i]});
        }
        copies = std::move(made);
    }
    return platform::TrashGuard{group.identities[index], copies};
}

// Stages all but one copy of each group and ticks them. Nothing happens unless some group has at
// least two files. The flag goes up here and comes down in applyStaging, in the queue's answer or
// in dropStaging.
void DuplicatesModel::stageAllExtras(QueueHandler onQueue) {
    // Held until the queue has the copies: a second click would stage them
    // again, and a move to the Trash meanwhile would change the groups.
    if (isStaging_ || isTrashing_) return;
    if (std::none_of(groups_.begin(), groups_.end(),
                     [](const DuplicateGroup& group) { return group.files.size() >= 2; })) {
        return;
    }
    setIsStaging(true);
    const std::uint64_t generation = ++stagingGeneration_;
    // Every path and every group's list of copies is built on the pool: for
    // tens of thousands of copies that is tens of milliseconds.
    stagingTask_.start(
        [groups = groups_, removed = removedNodes()](std::stop_token stop) {
            Staged staged;
            for (const DuplicateGroup& group : groups) {
                if (stop.stop_requested()) break;
                if (group.files.size() < 2) continue;
                const std::size_t kept = fileLeftOut(group, RemovedNodes::orNone(removed));
                // Declared inside the loop so that each group starts with an empty list; one kept
                // across groups would give later guards the copies of the first group.
                std::shared_ptr<const std::vector<platform::TrashCopy>> copies;
                for (std::size_t index = 0; index < group.files.size(); ++index) {
                    if (index == kept) continue;
                    staged.files.push_back(group.files[index]);
                    staged.urls.push_back(fileURL(*group.files[index]));
                    // Added even when it is empty, so that guards and URLs keep matching by index.
                    staged.guards.push_back(guardFor(group, index, copies));
                }
            }
            return staged;
        },
        [this, generation, onQueue = std::move(onQueue)](Staged staged) {
            applyStaging(generation, std::move(staged), onQueue);
        });
}

void DuplicatesModel::applyStaging(std::uint64_t generation, Staged staged, const QueueHandler& onQueue) {
    if (generation != stagingGeneration_) return;
    bool grew = false;
    selectedFileIDs_.reserve(selectedFileIDs_.size() + staged.files.size());
    // The insert stands before the "or" on purpose: the other way round, the first new tick would
    // short-circuit the expression and the remaining files would never be inserted.
    for (const NodeRef& file : staged.files) grew = selectedFileIDs_.insert(file.get()).second || grew;
    if (grew) emit selectedFileIDsChanged();
    if (!onQueue || staged.urls.empty()) {
        setIsStaging(false);
        return;
    }
    QPointer<DuplicatesModel> self(this);
    // The staging flag stays up until the queue calls this back. By then the model may be gone or
    // a newer staging may have begun; in both cases the answer changes nothing.
    onQueue(std::move(staged.urls), std::move(staged.guards), [self, generation] {
        if (self && self->stagingGeneration_ == generation) self->setIsStaging(false);
    });
}

// --- Moving to the Trash ------------------------------------------------------------------

std::vector<DuplicatesModel::KeptCopy> DuplicatesModel::keptCopies(const DuplicateGroupList& groups,
                                                                    const FileIdentitySet& request,
                                                                    const CopyCheck& identify) {
    // Decides which requested files must stay, looking at the disk again through `identify`. A
    // requested file that changed is held back, and if no unchanged copy would stay behind, so is
    // the first one still due to move. With A, B and C all requested and unchanged, A is kept and
    // B and C may move. If A had changed, A is kept as changed and B as the last copy, and only C
    // moves.
    std::vector<KeptCopy> kept;
    for (const DuplicateGroup& group : groups) {
        const bool recorded = group.identities.size() == group.files.size();
        // Whether the group's file at `index` is still what the search found.
        auto unchanged = [&](std::size_t index) {
            const std::optional<platform::FileIdentity> now = identify(group.files[index]->path());
            if (!now) return false;
            // With a recorded identity the file must match it exactly. Without one, a regular file
            // of the group's size is all that can be asked for.
            if (recorded) return *now == group.identities[index];
            return now->isRegular && now->size == group.size;
        };
        std::optional<std::size_t> firstMoving;
        bool keepsACopy = false;
        for (std::size_t index = 0; index < group.files.size(); ++index) {
            if (request.count(group.files[index].get()) == 0) {
                // A copy that stays behind counts only while it is still the
                // file that was compared: it may have been removed, replaced
                // or rewritten since.
                keepsACopy = keepsACopy || unchanged(index);
                continue;
            }
            // A changed file is held back but does not count as the copy that stays, since its
            // content may no longer be that of the group.
            if (recorded && !unchanged(index)) {
                kept.push_back({group.files[index], std::string(platform::kKeptChanged)});
            } else if (!firstMoving) {
                firstMoving = index;
            }
        }
        if (firstMoving && !keepsACopy) {
            kept.push_back({group.files[*firstMoving], std::string(platform::kKeptLastCopy)});
        }
    }
    return kept;
}

// Builds the list without the given paths, which must be in standardized form to match. A group
// left with fewer than two files is no longer a duplicate and goes; an untouched one is copied as
// it is. A group of three 10 MB files that loses one stays with two files and 10 MB wasted.
DuplicateGroupList DuplicatesModel::remainingGroups(const DuplicateGroupList& groups,
                                                    const std::unordered_set<std::string>& trashedPaths) {
    DuplicateGroupList remaining;
    remaining.reserve(groups.size());
    for (const DuplicateGroup& group : groups) {
        std::vector<NodeRef> files;
        std::vector<platform::FileIdentity> identities;
        files.reserve(group.files.size());
        const bool recorded = group.identities.size() == group.files.size();
        for (std::size_t index = 0; index < group.files.size(); ++index) {
            if (trashedPaths.count(standardizedPath(group.files[index]->path())) != 0) continue;
            files.push_back(group.files[index]);
            // Dropped together with its file, so the identities still match the files by index;
            // guardFor and keptCopies rely on equal lengths.
            if (recorded) identities.push_back(group.identities[index]);
        }
        if (files.size() < 2) continue;
        if (files.size() == group.files.size()) {
            remaining.push_back(group);
            continue;
        }
        DuplicateGroup rest;
        rest.id = group.id;
        rest.size = group.size;
        rest.wastedBytes = group.size * static_cast<std::int64_t>(files.size() - 1);
        rest.files = std::move(files);
        rest.identities = std::move(identities);
        remaining.push_back(std::move(rest));
    }
    return remaining;
}

// Brings the groups and ticks into line with nodes removed elsewhere. The removed files are
// gathered by path first, so that remainingGroups can do the same work as after a move to the
// Trash. If none of the listed files is gone, no signal is sent.
void DuplicatesModel::leaveRemoved(const RemovedNodes& removed) {
    if (removed.isEmpty() || groups_.empty()) return;
    std::unordered_set<std::string> gone;
    for (const DuplicateGroup& group : groups_) {
        for (const NodeRef& file : group.files) {
            if (removed.contains(*file)) gone.insert(standardizedPath(file->path()));
        }
    }
    if (gone.empty()) return;
    setGroups(remainingGroups(groups_, gone));
    // Only files still listed stay ticked: a group that went takes its
    // remaining copy's tick with it.
    FileIdentitySet listed;
    for (const DuplicateGroup& group : groups_) {
        for (const NodeRef& file : group.files) listed.insert(file.get());
    }
    const std::size_t before = selectedFileIDs_.size();
    std::erase_if(selectedFileIDs_,
                  [&listed](const FileNode* file) { return listed.count(file) == 0; });
    if (selectedFileIDs_.size() != before) emit selectedFileIDsChanged();
}

// First step of a move to the Trash: the pool checks the ticked files and builds their guards,
// askToTrash makes the request, and applyTrashResult ends it. The file list is taken now, so ticks
// changed during the check do not alter what is asked for.
void DuplicatesModel::trashSelected() {
    // Held from here to the end: a second request while one runs would hand
    // the same files over twice, and could take a group's last copy.
    if (isTrashing_ || isStaging_) return;
    std::vector<NodeRef> files = selectedFiles();
    if (files.empty()) return;
    setIsTrashing(true);

    FileIdentitySet request;
    for (const NodeRef& file : files) request.insert(file.get());
    // Only the groups the request touches are checked.
    DuplicateGroupList touched;
    for (const DuplicateGroup& group : groups_) {
        if (std::any_of(group.files.begin(), group.files.end(),
                        [&request](const NodeRef& file) { return request.count(file.get()) != 0; })) {
            touched.push_back(group);
        }
    }
    copyCheckTask_.start(
        [touched = std::move(touched), request = std::move(request), identify = services_.identify](std::stop_token) {
            TrashCheck check;
            check.kept = keptCopies(touched, request, identify);
            for (const DuplicateGroup& group : touched) {
                std::shared_ptr<const std::vector<platform::TrashCopy>> copies;
                for (std::size_t index = 0; index < group.files.size(); ++index) {
                    if (request.count(group.files[index].get()) == 0) continue;
                    // A file without a guard gets no entry; askToTrash turns the missing entry
                    // into an empty guard.
                    if (auto guard = guardFor(group, index, copies)) {
                        check.guards.emplace(group.files[index].get(), std::move(*guard));
                    }
                }
            }
            return check;
        },
        [this, files = std::move(files)](TrashCheck check) mutable { askToTrash(std::move(files), std::move(check)); });
}

// Takes the held-back files out of the request and turns their reasons into message lines. The
// URLs, guards and moving nodes are filled in the same pass, so an index means the same file in
// all three.
void DuplicatesModel::askToTrash(std::vector<NodeRef> files, TrashCheck check) {
    std::vector<std::string> keptLines;
    FileIdentitySet keptIDs;
    for (const KeptCopy& kept : check.kept) {
        keptIDs.insert(kept.file.get());
        keptLines.push_back(nameOf(kept.file->path()) + ": " + kept.reason);
    }
    std::vector<NodeRef> moving;
    std::vector<FileURL> urls;
    TrashGuards guards;
    for (NodeRef& file : files) {
        if (keptIDs.count(file.get()) != 0) continue;
        urls.push_back(fileURL(*file));
        const auto guard = check.guards.find(file.get());
        guards.push_back(guard == check.guards.end() ? std::nullopt : std::optional(std::move(guard->second)));
        moving.push_back(std::move(file));
    }
    if (urls.empty()) {
        // Nothing may move: nothing is asked, and the kept lines say why.
        applyTrashResult(TrashResult{}, {}, keptLines);
        return;
    }
    QPointer<DuplicatesModel> self(this);
    services_.trashAction(std::move(urls), std::move(guards), true,
                          [self, moving = std::move(moving), keptLines = std::move(keptLines)](TrashResult result) {
                              if (self) self->applyTrashResult(result, moving, keptLines);
                          });
}

// Applies the answer and frees the model for the next request. A cancelled request leaves the
// groups, the ticks and the earlier message as they were.
void DuplicatesModel::applyTrashResult(const TrashResult& result, const std::vector<NodeRef>& requested,
                                       const std::vector<std::string>& keptLines) {
    if (result.cancelled) {
        setIsTrashing(false);
        return;
    }
    // Held-back files come first and failures fill what is left, up to kMessageLines in total.
    // With no lines at all the message becomes empty, which clears an earlier one.
    std::vector<std::string> lines(keptLines.begin(),
                                   keptLines.begin() + static_cast<std::ptrdiff_t>(std::min(keptLines.size(), kMessageLines)));
    for (const auto& [url, reason] : result.failed) {
        if (lines.size() >= kMessageLines) break;
        lines.push_back(nameOf(url.path) + ": " + reason);
    }
    std::optional<std::string> message;
    for (const std::string& line : lines) message = message ? *message + "\n" + line : line;
    setErrorMessage(std::move(message));

    std::unordered_set<std::string> trashed;
    // Only what really moved leaves the groups and loses its tick; a failed file stays listed and
    // ticked, so it can be tried again. Both sides are compared as standardized paths.
    for (const FileURL& url : result.succeeded) trashed.insert(url.standardizedPath());
    if (!trashed.empty()) {
        setGroups(remainingGroups(groups_, trashed));
        bool changed = false;
        for (const NodeRef& file : requested) {
            // The erase comes first in the expression, so it runs for each moved file even after
            // `changed` is already true.
            if (trashed.count(standardizedPath(file->path())) != 0) changed = selectedFileIDs_.erase(file.get()) != 0 || changed;
        }
        if (changed) emit selectedFileIDsChanged();
    }
    // Lowered last, so a new request cannot start from the signals above while the lists are still
    // being updated.
    setIsTrashing(false);
}

}  // namespace tarnwick
