// SpaceSaversModel: the cleanup rules: their findings in the current scan,
// their evaluation and the user's edits.
#include "Tarnwick/Models/SpaceSaversModel.h"

#include <QPointer>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Tarnwick/Services/Clock.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Support/CountText.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

// Joined to a rule's id, this makes the finding's id: rule "x" gives "autopilot.x".
// applyRuleOutcome tells this section's selected ids from the others by the same prefix.
constexpr std::string_view kAutopilotPrefix = "autopilot.";

bool isAutopilotID(const std::string& id) { return id.starts_with(kAutopilotPrefix); }

}  // namespace

// --- Cleanup rules ---------------------------------------------------------------------

FindingList SpaceSaversModel::autopilotFindings(const std::vector<RuleMatch>& matches, const RemovedNodes& removed) {
    // Builds at most one finding per match. Sizes, paths, per-path sizes and count all come from
    // the same surviving nodes, so they agree with each other.
    FindingList findings;
    for (const RuleMatch& match : matches) {
        std::vector<std::string> paths;
        std::vector<SpaceSaverPathSizes> pathSizes;
        std::int64_t size = 0;
        std::int64_t allocated = 0;
        std::optional<FileCategory> firstCategory;
        // Plain pointers borrowed from the match's node refs, valid here because the caller holds
        // the matches throughout the call.
        std::vector<const FileNode*> kept;
        for (const NodeRef& node : match.nodes) {
            if (!node || removed.contains(*node)) continue;
            if (!firstCategory) firstCategory = node->category();
            // What is left of it now: a folder less what left it since.
            pathSizes.push_back(remainingPathSizes(*node, removed));
            size += pathSizes.back().size;
            allocated += pathSizes.back().allocatedSize;
            paths.push_back(node->path());
            kept.push_back(node.get());
        }
        // A rule whose nodes are all null or removed gives no finding. Past this point at least
        // one node was kept, so firstCategory is set and may be dereferenced below.
        if (paths.empty()) continue;
        // What moving them all frees now, as the cards and the queue count it.
        const std::int64_t reclaimable = bytesFreedByMoving(kept, removed);
        // Counted before the paths are moved into the finding, which would leave the vector with
        // no dependable size.
        const auto count = static_cast<std::int64_t>(paths.size());
        // The rule's own first category wins; a rule that names none takes the category of its
        // first surviving node.
        const FileCategory category = match.rule.categories.empty() ? *firstCategory : match.rule.categories.front();
        findings.emplace_back(
            std::string(kAutopilotPrefix) + match.rule.id, SpaceSaverKind::cleanupRule,
            match.rule.name, countText(count, "item") + " \u00b7 review before moving to Trash",
            "Autopilot does not run unattended. This is what the rule matched in the current "
            "scan. Nothing moves until you select it and choose Move to Trash.",
            std::move(paths), size, allocated, reclaimable, count, CleanupSafety::reviewNeeded,
            SpaceSaverAction::trash(), category, true);
        // Filled in step with the paths, so entry i here measures path i of the finding.
        findings.back().pathSizes = std::move(pathSizes);
    }
    return findings;
}

SpaceSaverSection SpaceSaversModel::autopilotSection() const {
    // Takes the titles and empty message from the light version, then replaces its findings with
    // the stored ones, which carry their paths.
    SpaceSaverSection section = autopilotSectionWithoutPaths();
    section.findings = *autopilotFindings_;
    return section;
}

SpaceSaverSection SpaceSaversModel::autopilotSectionWithoutPaths() const {
    SpaceSaverSection section{"autopilot", "Autopilot", {}, std::nullopt};
    // While an evaluation runs, autopilotReady_ is false and neither message is set, so an
    // unfinished run is not reported as "no matches". A missing scan is tested first because it
    // leaves the findings empty too.
    if (autopilotReady_ && !autopilotScanAvailable_) {
        section.emptyMessage = "Scan a folder to see matches. Rules do not run on their own.";
    } else if (autopilotReady_ && autopilotFindings_->empty()) {
        section.emptyMessage = "No matches in this scan. Nothing is moved until you select it.";
    }
    section.findings.reserve(autopilotFindings_->size());
    for (const SpaceSaverFinding& finding : *autopilotFindings_) {
        // The path list is left empty while itemCount keeps the real number: a finding with 3000
        // paths still reports 3000 but copies none of them. autopilotPaths gives the list for one
        // id.
        section.findings.emplace_back(finding.id, finding.kind, finding.title, finding.subtitle, finding.explanation,
                                      std::vector<std::string>(), finding.size, finding.allocatedSize,
                                      finding.reclaimableSize, finding.itemCount, finding.safety, finding.action,
                                      finding.category, finding.sizeIsKnown);
    }
    return section;
}

std::shared_ptr<const std::vector<std::string>> SpaceSaversModel::autopilotPaths(const std::string& id) const {
    // Null for an id without a finding. The returned pointer shares ownership, so a caller's list
    // outlives its replacement by a later evaluation.
    const auto found = autopilotPaths_.find(id);
    return found != autopilotPaths_.end() ? found->second : nullptr;
}

void SpaceSaversModel::startRuleEvaluation(BackgroundTask& task, const std::shared_ptr<const ScanResult>& scan) {
    // Numbers this run so that only the latest one is applied. If run 5 starts while run 4 is
    // still working, run 4 comes back with 4, finds 5 here and is dropped, even if the two used
    // different tasks.
    const std::uint64_t generation = ++ruleGeneration_;
    setAutopilotReady(false);
    // The findings are built on the worker too: a rule may match a hundred
    // thousand items, whose paths the GUI thread should not assemble.
    task.start(
        [evaluate = services_.evaluateRules, rules = cleanupRules_, now = services_.clock->now(),
         home = home_.value_or(std::string()), scan, removed = removedSnapshot()](std::stop_token stop) {
            // Works on the rules, time, home and removals captured at the start, so edits made
            // meanwhile on the model do not reach this run.
            RuleOutcome outcome;
            // Without a scan or a root the outcome stays empty but is still handed back, and
            // applying it is what brings up the "Scan a folder" message.
            outcome.hadScan = scan && scan->root;
            if (!outcome.hadScan) return outcome;
            const RemovedNodes& left = RemovedNodes::orNone(removed);
            std::vector<RuleMatch> matches = evaluate(rules, scan->root, now, home, left, stop);
            // The match list of a stopped evaluation may be incomplete, so no findings are built
            // from it.
            if (stop.stop_requested()) return outcome;
            outcome.findings = autopilotFindings(matches, left);
            // Items of a home the tree names otherwise (a bind mount) are
            // offered by the home's name, as the cards offer theirs; the
            // tree's name stays their counting place.
            const FoldersNamedOtherwise homeFolders =
                home.empty() ? FoldersNamedOtherwise()
                             : SpaceSaverProbe(home, 0).foldersNamedOtherwise(scan->root, scan->treeLookup());
            for (SpaceSaverFinding& finding : outcome.findings) offerByHomeName(finding, homeFolders);
            for (const RuleMatch& match : matches) {
                for (const NodeRef& node : match.nodes) {
                    // Keyed by the name the home gives the folder, or the tree's name if it has no
                    // other, to match the paths offered. A folder matched by two rules gets the
                    // same count both times.
                    if (node && node->isDirectory())
                        outcome.folderFiles.emplace(homeFolders.writtenPath(node->path()).value_or(node->path()),
                                                    left.remainingFileCount(*node));
                }
            }
            // Must follow the renaming above, so that the lists handed out by id hold the same
            // names as the findings.
            for (const SpaceSaverFinding& finding : outcome.findings) {
                outcome.paths.emplace(finding.id, std::make_shared<const std::vector<std::string>>(finding.paths));
            }
            return outcome;
        },
        [this, generation](RuleOutcome outcome) {
            if (generation != ruleGeneration_) return;
            applyRuleOutcome(std::move(outcome));
        });
}

void SpaceSaversModel::applyRuleOutcome(RuleOutcome outcome) {
    // Readiness is set last: the section picks its empty message only when ready, and so judges
    // this run's findings and not the previous run's.
    setAutopilotScanAvailable(outcome.hadScan);
    autopilotFolderFiles_ = std::make_shared<const FolderFiles>(std::move(outcome.folderFiles));
    setAutopilotFindings(std::move(outcome.findings), std::move(outcome.paths));
    setAutopilotReady(true);
    // Keeps every selected id of other sections, and an autopilot id only if it still has a
    // finding. With "autopilot.a" and "b" selected and rule a now matching nothing, only "b"
    // stays. This needs the new findings to be in place already.
    IdentifierSet kept;
    for (const std::string& id : selectedIDs_) {
        if (!isAutopilotID(id) ||
            std::any_of(autopilotFindings_->begin(), autopilotFindings_->end(),
                        [&id](const SpaceSaverFinding& finding) { return finding.id == id; })) {
            kept.insert(id);
        }
    }
    setSelectedIDs(std::move(kept));
}

void SpaceSaversModel::evaluateRules(const std::shared_ptr<const ScanResult>& scan) {
    startRuleEvaluation(editRuleTask_, scan);
}

void SpaceSaversModel::storeRulesAndEvaluate(const std::shared_ptr<const ScanResult>& scan) {
    // Both the settings and the evaluation read cleanupRules_, so callers must call
    // setCleanupRules with the edited list first.
    settings_.setCleanupRules(cleanupRules_);
    evaluateRules(scan);
}

void SpaceSaversModel::setRuleEnabled(const std::string& id, bool isEnabled,
                                      const std::shared_ptr<const ScanResult>& scan) {
    // Edits a copy and replaces the list whole through its setter. An unknown id returns before
    // anything is stored or evaluated.
    CleanupRuleList rules = cleanupRules_;
    auto rule = std::find_if(rules.begin(), rules.end(), [&id](const CleanupRule& each) { return each.id == id; });
    if (rule == rules.end()) return;
    rule->isEnabled = isEnabled;
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::saveRule(const CleanupRule& rule, const std::shared_ptr<const ScanResult>& scan) {
    CleanupRuleList rules = cleanupRules_;
    // A rule with a known id is replaced in place and keeps its position; a new one goes to the
    // end.
    auto existing = std::find_if(rules.begin(), rules.end(), [&rule](const CleanupRule& each) { return each.id == rule.id; });
    if (existing != rules.end()) {
        *existing = rule;
    } else {
        rules.push_back(rule);
    }
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::removeRule(const std::string& id, const std::shared_ptr<const ScanResult>& scan) {
    CleanupRuleList rules = cleanupRules_;
    // An id that matches nothing leaves the list as it was, yet the rules are still stored and
    // evaluated again.
    std::erase_if(rules, [&id](const CleanupRule& each) { return each.id == id; });
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::addPreset(const std::string& id, const std::shared_ptr<const ScanResult>& scan) {
    // A preset already in the list is left alone, so changes the user made to it under the same id
    // are not overwritten.
    if (std::any_of(cleanupRules_.begin(), cleanupRules_.end(), [&id](const CleanupRule& each) { return each.id == id; })) {
        return;
    }
    const std::vector<CleanupRule>& presets = CleanupRule::presets();
    auto preset = std::find_if(presets.begin(), presets.end(), [&id](const CleanupRule& each) { return each.id == id; });
    if (preset == presets.end()) return;
    CleanupRuleList rules = cleanupRules_;
    rules.push_back(*preset);
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

}  // namespace tarnwick
