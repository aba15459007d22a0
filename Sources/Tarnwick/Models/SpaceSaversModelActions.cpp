// SpaceSaversModel: the confirmed actions (moving the selection to the
// Trash, emptying the Trash, thinning local snapshots) and the downloaded
// cloud files (their evaluation, selection and eviction).
#include "Tarnwick/Models/SpaceSaversModel.h"

#include <unordered_set>
#include "Tarnwick/Models/TrashActivity.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

#include "Tarnwick/Models/CleanupBanners.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

// --- Actions ----------------------------------------------------------------------

std::vector<FileURL> SpaceSaversModel::trashURLs(const FindingList& findings) {
    // Gathers the paths of all findings, drops repeats, then drops paths that lie below another
    // listed one. With /a/b, /a/b/c and /a/bc listed, /a/b and /a/bc are kept.
    std::vector<FileURL> all;
    for (const SpaceSaverFinding& finding : findings) {
        for (const std::string& path : finding.paths) all.push_back(FileURL{path, false});
    }
    std::vector<FileURL> unique = FileActions::uniqueURLs(all);
    // Holds the same standardized form that the prefixes below are cut from; a raw path here could
    // miss a match that differs only in spelling.
    std::unordered_set<std::string> listed;
    listed.reserve(unique.size());
    for (const FileURL& url : unique) listed.insert(url.standardizedPath());
    std::vector<FileURL> kept;
    kept.reserve(unique.size());
    for (FileURL& url : unique) {
        // An item inside another listed folder goes to the Trash with it: a
        // path counts as inside only when the other path is followed by "/".
        const std::string path = url.standardizedPath();
        bool inside = false;
        // Tests each proper prefix that ends before a slash: /a/b/c is looked up as /a and /a/b.
        // The full path is not looked up, or every item would count as inside itself. Starting at
        // 1 skips the leading slash, whose prefix would be empty.
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos && !inside;
             slash = path.find('/', slash + 1)) {
            inside = listed.count(path.substr(0, slash)) != 0;
        }
        if (!inside) kept.push_back(std::move(url));
    }
    return kept;
}

template <typename Work, typename Apply>
void SpaceSaversModel::runAnswered(Work work, Apply apply) {
    // The injected pool wins over the shared one, so whoever supplies the services decides where
    // the work runs.
    QThreadPool* pool = services_.pool != nullptr ? services_.pool : &longWorkPool();
    QPointer<SpaceSaversModel> self(this);
    pool->start([self, work = std::move(work), apply = std::move(apply)]() mutable {
        // Shared ownership lets the posted closure carry the result to the GUI thread without
        // copying it, even when it holds many paths.
        auto result = std::make_shared<decltype(work())>(work());
        // The model is checked on the GUI thread, where it ends.
        postToGuiThread([self, apply = std::move(apply), result]() mutable {
            // Some callers' apply closures capture a bare this, so apply may run only behind this
            // check. When the model is gone the result is dropped and nothing is called.
            if (self) apply(std::move(*result));
        });
    });
}

void SpaceSaversModel::selectedPathURLs(std::function<void(std::vector<FileURL>)> ready) {
    // Captures nothing and reads only the snapshot, so the same code serves the GUI thread and the
    // worker. Repeats and nested paths stay in the list, unlike in trashURLs.
    auto urls = [](const SelectionSnapshot& selection) {
        std::vector<FileURL> all;
        all.reserve(selection.pathCount());
        for (const auto& list : selection.lists) {
            for (const SpaceSaverFinding& finding : *list) {
                if (selection.ids.count(finding.id) == 0) continue;
                for (const std::string& path : finding.paths) all.push_back(FileURL{path, false});
            }
        }
        return all;
    };
    SelectionSnapshot selection = selectionSnapshot();
    // A small selection is answered before this method returns, a larger one later through the GUI
    // thread, and not at all if the model ends first. Callers must cope with both orders. The
    // snapshot fixes the answer, whatever is selected in the meantime.
    if (selection.pathCount() <= kInlineUnionPaths) {
        ready(urls(selection));
        return;
    }
    runAnswered([urls, selection = std::move(selection)] { return urls(selection); },
                [ready = std::move(ready)](std::vector<FileURL> all) { ready(std::move(all)); });
}

SpaceSaversModel::TrashRequest SpaceSaversModel::trashRequest(const SelectionSnapshot& selection,
                                                              const FolderFiles& folderFiles) {
    TrashRequest request;
    request.selected = selection.findings();
    // Returns a request without URLs, which sendTrashRequest takes as nothing to do.
    if (request.selected.empty()) return request;
    request.urls = trashURLs(request.selected);
    // A folder a rule matched: the question says how many files go with it.
    for (FileURL& url : request.urls) {
        // The map is looked up by standardized path. A URL without an entry keeps the count it was
        // built with.
        const auto files = folderFiles.find(url.standardizedPath());
        if (files != folderFiles.end()) url.fileCount = files->second;
    }
    return request;
}

// The scan passed in is not used: the request comes from the selection snapshot alone.
void SpaceSaversModel::trashSelected(const std::shared_ptr<const ScanResult>&) {
    // Also guarded here, not only by the disabled button: a second request
    // while one runs would hand the same items over twice.
    if (isPerformingAction_) return;
    SelectionSnapshot selection = selectionSnapshot();
    if (selection.pathCount() <= kInlineUnionPaths) {
        // No flag is needed before this call, since the request is built without leaving the GUI
        // thread and sendTrashRequest raises the flag itself.
        sendTrashRequest(trashRequest(selection, *autopilotFolderFiles_));
        return;
    }
    // Raised now, so that no other action starts while the request is built.
    setIsPerformingAction(true);
    runAnswered(
        [selection = std::move(selection), folderFiles = autopilotFolderFiles_] {
            return trashRequest(selection, *folderFiles);
        },
        [this](TrashRequest request) { sendTrashRequest(std::move(request)); });
}

void SpaceSaversModel::sendTrashRequest(TrashRequest request) {
    // When the request was built on a worker the flag is already up, so it must come down here, or
    // the guards of the other actions would turn away every later request.
    if (request.urls.empty()) {
        setIsPerformingAction(false);
        return;
    }
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    // The selected findings travel inside the callback, so the answer is tallied against what was
    // sent and not against the selection at that later time. The two moves take different members
    // of the request, so the order in which the arguments are evaluated does not matter.
    services_.trashAction(std::move(request.urls), true,
                          trashActivity_->follow([self, selected = std::move(request.selected)](
                                                     TrashResult result) mutable {
                              if (self) self->applyTrashResult(std::move(result), std::move(selected));
                          }));
}

SpaceSaversModel::TrashTally SpaceSaversModel::tallyTrash(const TrashResult& result, const FindingList& selected) {
    TrashTally tally;
    // Caps the error text at five lines: with seven failures the first five are named and the
    // other two are left out.
    const std::size_t shown = std::min<std::size_t>(result.failed.size(), 5);
    for (std::size_t index = 0; index < shown; ++index) {
        const auto& [url, reason] = result.failed[index];
        std::string line = utf8OneLine(PathUtil::lastComponent(url.path)) + ": " + reason;
        // Stays empty when nothing failed, and applyTrashTally hands that empty value on as the
        // error message.
        tally.failures = tally.failures ? *tally.failures + "\n" + line : line;
    }
    std::unordered_set<std::string> moved;
    for (const FileURL& url : result.succeeded) moved.insert(url.standardizedPath());
    for (const SpaceSaverFinding& finding : selected) {
        // all_of is true for an empty list, so without this test a finding with no paths would
        // count as moved.
        if (finding.paths.empty()) continue;
        // One path missing from the moved set is enough to keep the finding selected: with two of
        // three paths reported moved, its ID is not added.
        const bool allMoved = std::all_of(finding.paths.begin(), finding.paths.end(), [&moved](const std::string& path) {
            return moved.count(standardizedPath(path)) != 0;
        });
        if (allMoved) tally.movedIDs.push_back(finding.id);
    }
    return tally;
}

void SpaceSaversModel::applyTrashResult(TrashResult result, FindingList selected) {
    // A cancelled request leaves the selection, the shown scan and the error text as they are;
    // only the flag comes down.
    if (result.cancelled) {
        setIsPerformingAction(false);
        return;
    }
    // Both lists are counted because the tally walks both: 2 moved URLs and findings with 3 paths
    // give 5, which is compared with the inline limit.
    std::size_t paths = result.succeeded.size();
    for (const SpaceSaverFinding& finding : selected) paths += finding.paths.size();
    if (paths <= kInlineUnionPaths) {
        applyTrashTally(tallyTrash(result, selected));
        return;
    }
    // The tally standardizes and looks up every moved path: on a worker,
    // which also frees the result and the findings it was given.
    runAnswered(
        [result = std::move(result), selected = std::move(selected)]() mutable {
            return tallyTrash(result, selected);
        },
        [this](TrashTally tally) { applyTrashTally(std::move(tally)); });
}

void SpaceSaversModel::applyTrashTally(TrashTally tally) {
    // What moved is in the shown tree's removed set already (the
    // application recorded the answer before handing it here), which the
    // refresh below reads; a newer scan's tree took what it still read of it.
    IdentifierSet selection = selectedIDs_;
    // Erases from a copy of the current selection and not from the one that was sent, so IDs
    // selected since then stay. Erasing an ID that is no longer there does nothing.
    for (const std::string& id : tally.movedIDs) selection.erase(id);
    setSelectedIDs(std::move(selection));
    // Never back to an older scan: what the screen shows now is read again.
    refreshShownScan();
    // After the refresh, which clears the text, so that it stays on screen.
    setErrorMessage(std::move(tally.failures));
    // Lowered last, so the guards hold until the selection, the refresh and the message have been
    // dealt with.
    setIsPerformingAction(false);
}

std::optional<std::string> SpaceSaversModel::errorMessage(const EmptyTrashResult& result) {
    // An empty result means there is nothing to tell the user, which covers a cancelled request as
    // well as a successful one.
    switch (result.kind) {
        case EmptyTrashResult::Kind::emptied:
        case EmptyTrashResult::Kind::cancelled:
            return std::nullopt;
        case EmptyTrashResult::Kind::failed:
        case EmptyTrashResult::Kind::timedOut:
            // The application's own texts for these outcomes.
            return CleanupBanners::emptyTrashBanner(result);
    }
    return std::nullopt;
}

void SpaceSaversModel::emptyTrash() {
    if (isPerformingAction_) return;
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    // The answer reads again the scan the screen shows by then.
    services_.emptyTrashAction([self](EmptyTrashResult result) {
        if (!self) return;
        // Nothing was emptied, so the screen is not read again and an error text already shown
        // stays.
        if (result.kind == EmptyTrashResult::Kind::cancelled) {
            self->setIsPerformingAction(false);
            return;
        }
        std::optional<std::string> text = errorMessage(result);
        self->refreshShownScan();
        self->setErrorMessage(std::move(text));
        self->setIsPerformingAction(false);
    });
}

std::optional<std::string> SpaceSaversModel::thinningMessage(bool toolIsExecutable,
                                                             const std::optional<platform::ProcessOutcome>& outcome) {
    // The checks go from the tool not being runnable, through not started and not finished, to how
    // it ended. The first that applies gives the text, and an empty result means success.
    if (!toolIsExecutable) {
        return std::string("Could not run tmutil: ") + kThinningTool + " is missing or is not a program this user may run.";
    }
    if (!outcome) return std::string("Could not run tmutil: the program could not be started.");
    // Tested before the signal and the status, so a run that timed out is reported as such
    // whatever those fields hold.
    if (outcome->timedOut) return std::string("Could not thin snapshots: tmutil did not finish.");
    if (!outcome->killedBySignal && outcome->status == 0) return std::nullopt;
    std::string_view error = outcome->standardError;
    // Skips leading line breaks and spaces, so that the first line with text is quoted: a newline
    // followed by "  Denied" and a second line gives "Denied".
    while (!error.empty() && (error.front() == '\n' || error.front() == '\r' || error.front() == ' ')) {
        error.remove_prefix(1);
    }
    // Without a newline, find returns npos and substr takes the whole text.
    std::string firstLine(error.substr(0, error.find('\n')));
    while (!firstLine.empty() && (firstLine.back() == '\r' || firstLine.back() == ' ')) firstLine.pop_back();
    // The tool's output is raw bytes, so it is converted before it becomes part of a message.
    if (!firstLine.empty()) return "Could not thin snapshots: " + utf8Lossy(firstLine);
    // The status field has two meanings: with killedBySignal set, 9 reads as "ended by signal 9",
    // otherwise as "exited with status 9".
    if (outcome->killedBySignal) return "tmutil was ended by signal " + std::to_string(outcome->status);
    return "tmutil exited with status " + std::to_string(outcome->status);
}

void SpaceSaversModel::thinSnapshots(const std::shared_ptr<const ScanResult>&) {
    // Thinning has a flag of its own and does not look at isPerformingAction_, so it can run
    // beside a move to the Trash.
    if (isThinningSnapshots_) return;
    setIsThinningSnapshots(true);
    // The work takes copies of the two service functions and not the model, so it reads no member
    // from the worker.
    thinTask_.start(
        [run = services_.runProcess, isExecutable = services_.isExecutable](std::stop_token) {
            const std::string tool = kThinningTool;
            if (!isExecutable(tool)) return thinningMessage(false, std::nullopt);
            std::optional<platform::ProcessOutcome> outcome;
            try {
                outcome = run(tool, thinningArguments());
            } catch (const std::exception&) {
                // An exception from the launch leaves the outcome empty, which thinningMessage
                // reports as a program that could not be started.
                outcome.reset();
            }
            return thinningMessage(true, outcome);
        },
        [this](std::optional<std::string> message) {
            refreshShownScan();
            setErrorMessage(std::move(message));
            setIsThinningSnapshots(false);
        });
}

// --- Downloaded cloud files -----------------------------------------------------------------

void SpaceSaversModel::scheduleCloudEvaluation(const std::shared_ptr<const ScanResult>& scan) {
    // Passing no roots makes the evaluation discover them itself.
    evaluateCloudEviction(scan, std::nullopt);
}

void SpaceSaversModel::evaluateCloudEviction(const std::shared_ptr<const ScanResult>& scan,
                                             std::optional<std::vector<SyncedRoot>> roots) {
    // Numbers each evaluation so that only the latest is applied: if the fifth starts before the
    // fourth has answered, the fourth finds the counter at 5 and is dropped.
    const std::uint64_t generation = ++cloudGeneration_;
    const bool hadScan = scan != nullptr;
    cloudTask_.start(
        [discover = services_.discoverRoots, home = home_, scan, roots = std::move(roots)](std::stop_token) {
            CloudOutcome outcome;
            // Roots given by the caller win, even an empty list; discovery runs only without them
            // and needs a home folder. With neither, the roots stay empty.
            if (roots) {
                outcome.roots = *roots;
            } else if (home) {
                outcome.roots = discover(*home);
            }
            outcome.summary = scan ? CloudEviction::evictableSummary(*scan, outcome.roots) : EvictionSummary::empty();
            return outcome;
        },
        [this, generation, hadScan](CloudOutcome outcome) {
            if (generation != cloudGeneration_) return;
            std::vector<EvictableItem> kept;
            for (EvictableItem& item : outcome.summary.items) {
                // The scan may predate evictions made from this screen and still list those files.
                // Both sides use the normalized key, so that a different spelling of a path does
                // not bring one back.
                if (pathsEvictedSinceScan_.count(PathUtil::normalizedPathKey(item.path)) == 0) {
                    kept.push_back(std::move(item));
                }
            }
            setHasSyncedRoots(!outcome.roots.empty());
            setCloudRoots(std::move(outcome.roots));
            setCloudSummary(EvictionSummary(std::move(kept)));
            setCloudScanAvailable(hadScan);
            setCloudReady(true);
            // Keeps only selected paths that are still listed. This reads cloudSummary_, so it
            // must come after setCloudSummary; otherwise paths that are gone would stay selected.
            IdentifierSet selection;
            for (const EvictableItem& item : cloudSummary_.items) {
                if (selectedCloudIDs_.count(item.path) != 0) selection.insert(item.path);
            }
            setSelectedCloudIDs(std::move(selection));
        });
}

CloudDownloadSection SpaceSaversModel::cloudSection() const {
    CloudDownloadSection section;
    section.items = cloudSummary_.items;
    section.bytes = cloudSummary_.bytes;
    section.itemCount = cloudSummary_.itemCount;
    // The order decides which reason is shown: before the first evaluation none is given, and with
    // neither a scan nor roots the user is asked to scan first.
    if (!cloudReady_) {
        section.emptyMessage = std::nullopt;
    } else if (!cloudScanAvailable_) {
        section.emptyMessage = "Scan a folder to find files downloaded from the cloud.";
    } else if (cloudRoots_.empty()) {
        section.emptyMessage = "No iCloud Drive or File Provider folder was found.";
    } else if (cloudSummary_.items.empty()) {
        section.emptyMessage = "No downloaded cloud files in this scan are taking space on this computer.";
    }
    return section;
}

std::vector<EvictableItem> SpaceSaversModel::selectedCloudItems() const {
    std::vector<EvictableItem> items;
    // Walks the summary and not the selection, so the items come in list order and a selected path
    // that is no longer listed is left out.
    for (const EvictableItem& item : cloudSummary_.items) {
        if (selectedCloudIDs_.count(item.path) != 0) items.push_back(item);
    }
    return items;
}

bool SpaceSaversModel::isCloudSectionFullySelected() const {
    // all_of is true for an empty list, which would show an empty section as fully selected.
    if (cloudSummary_.items.empty()) return false;
    return std::all_of(cloudSummary_.items.begin(), cloudSummary_.items.end(),
                       [this](const EvictableItem& item) { return selectedCloudIDs_.count(item.path) != 0; });
}

void SpaceSaversModel::toggleCloudSection() {
    if (isPerformingAction_) return;
    // Decided once, before the copy changes. With 3 of 5 items selected the toggle selects all 5,
    // and the next one clears them.
    const bool full = isCloudSectionFullySelected();
    IdentifierSet selection = selectedCloudIDs_;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (full) {
            selection.erase(item.path);
        } else {
            selection.insert(item.path);
        }
    }
    setSelectedCloudIDs(std::move(selection));
}

void SpaceSaversModel::toggleCloudSelection(const EvictableItem& item) {
    if (isPerformingAction_) return;
    IdentifierSet selection = selectedCloudIDs_;
    // erase returns how many entries it removed, so 0 means the item was not selected and has to
    // be added.
    if (!selection.erase(item.path)) selection.insert(item.path);
    setSelectedCloudIDs(std::move(selection));
}

CloudEvictionConfirmation SpaceSaversModel::confirmationPreview(const std::vector<EvictableItem>& items,
                                                                const EvictionService::Probe& probe) {
    CloudEvictionConfirmation preview;
    for (const EvictableItem& item : items) {
        std::optional<CloudItemStatus> status;
        // A probe can fail by returning no value or by throwing. Both leave the status empty, so
        // one unreadable item does not end the preview.
        try {
            auto answer = probe(item.path);
            if (answer) status = answer.value();
        } catch (...) {
            status.reset();
        }
        if (!status) {
            // An item with unknown status still goes into the question, counted with the size from
            // the scan. Negative sizes add 0, so they cannot lower the total.
            preview.eligible.push_back(item);
            preview.bytes += std::max<std::int64_t>(item.allocatedSize, 0);
        } else if (status->isUbiquitous && status->downloadingStatus != UbiquitousDownloadingStatus::current) {
            // Only a ubiquitous item that is not current is held back and counted. An item that is
            // not ubiquitous is eligible whatever its downloading status says.
            ++preview.notCurrentCount;
        } else {
            preview.eligible.push_back(item);
            // The probe's size is newer than the scan's, so it is the one used when there is an
            // answer.
            preview.bytes += std::max<std::int64_t>(status->allocatedSize, 0);
        }
    }
    return preview;
}

void SpaceSaversModel::evictSelected() {
    std::vector<EvictableItem> items = selectedCloudItems();
    if (items.empty() || isPerformingAction_) return;
    // Raised before the preview and lowered on every way out, so that no
    // other action of the screen starts while this one probes or asks.
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    previewTask_.start(
        [items = std::move(items), probe = services_.evictionService->probe](std::stop_token) {
            return confirmationPreview(items, probe);
        },
        [this, self](CloudEvictionConfirmation preview) {
            // Every item ends up either eligible or counted as not current, and the list was not
            // empty, so no eligible item means at least one was not current. The user gets that
            // banner instead of a question.
            if (preview.eligible.empty()) {
                if (preview.notCurrentCount >= 1) {
                    setCloudBanner(CloudEvictionConfirmation::notCurrentMessage(preview.notCurrentCount), false);
                }
                setIsPerformingAction(false);
                return;
            }
            // The flag stays up while the question is open. The answer may arrive after the model
            // has ended, which is why the callback tests self first.
            services_.confirmCloudEviction(
                static_cast<int>(preview.eligible.size()), preview.bytes, preview.notCurrentCount,
                [self, eligible = preview.eligible](bool confirmed) {
                    if (!self) return;
                    if (!confirmed) {
                        self->setIsPerformingAction(false);
                        return;
                    }
                    // Clears the text of an earlier eviction before the new one starts; the
                    // failure flag keeps its value.
                    self->setCloudBanner(std::nullopt, self->cloudBannerIsFailure_);
                    std::vector<std::string> paths;
                    for (const EvictableItem& item : eligible) paths.push_back(item.path);
                    // The service and the roots are copied into the work, so the eviction does not
                    // depend on the model's members while it runs. The flag comes down in
                    // applyEvictionOutcomes.
                    self->evictTask_.start(
                        [service = *self->services_.evictionService, paths = std::move(paths),
                         roots = self->cloudRoots_](std::stop_token) { return service.evict(paths, roots); },
                        [self](std::vector<EvictionOutcome> outcomes) {
                            if (self) self->applyEvictionOutcomes(outcomes);
                        });
                });
        });
}

void SpaceSaversModel::applyEvictionOutcomes(const std::vector<EvictionOutcome>& outcomes) {
    std::set<std::string> evicted;
    for (const EvictionOutcome& outcome : outcomes) {
        // Refused and failed items are not collected, so they stay listed and keep their selection
        // for another try.
        if (outcome.kind == EvictionOutcome::Kind::evicted) evicted.insert(PathUtil::normalizedPathKey(outcome.path));
    }
    // Remembered beyond this call because evaluateCloudEviction filters by this set when it reads
    // a scan again.
    pathsEvictedSinceScan_.insert(evicted.begin(), evicted.end());
    std::vector<EvictableItem> remaining;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (evicted.count(PathUtil::normalizedPathKey(item.path)) == 0) remaining.push_back(item);
    }
    setCloudSummary(EvictionSummary(std::move(remaining)));
    IdentifierSet selection;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (selectedCloudIDs_.count(item.path) != 0) selection.insert(item.path);
    }
    setSelectedCloudIDs(std::move(selection));
    // Without a message the banner is left as it is.
    if (auto banner = cloudBannerMessage(outcomes)) setCloudBanner(banner->text, banner->isFailure);
    setIsPerformingAction(false);
}

std::optional<SpaceSaversModel::CloudBannerText> SpaceSaversModel::cloudBannerMessage(
    const std::vector<EvictionOutcome>& outcomes) {
    if (outcomes.empty()) return std::nullopt;
    std::int64_t removed = 0;
    std::int64_t freed = 0;
    std::vector<std::string> refusals;
    std::vector<std::string> failures;
    for (const EvictionOutcome& outcome : outcomes) {
        const std::string name = utf8Lossy(PathUtil::lastComponent(outcome.path));
        switch (outcome.kind) {
            case EvictionOutcome::Kind::evicted:
                ++removed;
                freed += outcome.bytesFreed;
                break;
            case EvictionOutcome::Kind::refused:
                // Refusals are kept apart from failures, because they are mentioned only when
                // nothing was removed and nothing failed.
                refusals.push_back(name + ": " + outcome.refusal.explanation());
                break;
            case EvictionOutcome::Kind::failed:
                failures.push_back(name + ": " + outcome.message);
                break;
        }
    }
    std::vector<std::string> parts;
    if (removed >= 1) {
        parts.push_back("Removed " + std::to_string(removed) + (removed == 1 ? " download" : " downloads") +
                        " \u2014 " + ByteFormatter::string(freed, "0 bytes") +
                        " back on this computer. The files stay in the cloud and will download again when opened.");
    }
    if (!failures.empty()) {
        const std::string count = std::to_string(failures.size());
        // The wording depends on whether a removal sentence comes before it. Two removed and one
        // failed give "Removed 2 downloads" with its size, then "1 failed" with the first name and
        // reason; with none removed the sentence has to stand alone.
        if (removed >= 1) {
            parts.push_back(count + " failed \u2014 first: " + failures.front() + ".");
        } else if (failures.size() == 1) {
            parts.push_back("Couldn't remove " + failures.front() + ".");
        } else {
            parts.push_back("Couldn't remove " + count + " downloads \u2014 first: " + failures.front() + ".");
        }
    } else if (removed == 0 && !refusals.empty()) {
        parts.push_back("Nothing was removed. " + refusals.front());
    }
    // Reached without parts when the outcomes held nothing to report, so no empty banner is shown.
    if (parts.empty()) return std::nullopt;
    std::string text = parts.front();
    for (std::size_t index = 1; index < parts.size(); ++index) text += " " + parts[index];
    // Only failures mark the banner as a failure. Refusals alone give a plain one, and a single
    // failure marks it even when other downloads were removed.
    return CloudBannerText{std::move(text), !failures.empty()};
}

}  // namespace tarnwick
