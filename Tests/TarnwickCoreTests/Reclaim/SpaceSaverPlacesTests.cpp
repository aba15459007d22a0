// The cards of a home scanned through a bind mount: the home's folders are
// found in the tree by identity, each card reads its place from the tree and
// offers its items by the home's name, and the headline counts a file that
// two cards offer (a large file inside the cache folder) once. Run in a child with a mount namespace of its own.
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Store/CleanupRule.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::ChildRun;
using testing::runWithBindMount;
using testing::TempDir;

TEST(SpaceSaverPlaces, TheCardsOfAHomeScannedThroughABindMountCountEachFileOnce) {
    TempDir dir;
    dir.allocated("srv/home/ann/.cache/fontconfig/big.bin", 3'000'000);
    dir.allocated("srv/home/ann/.cache/thumbnails/t.png", 200'000);
    dir.allocated("srv/home/ann/Documents/notes.txt", 4'000);
    dir.mkdir("home");
    const std::string source = dir / "srv/home";
    const std::string bound = dir / "home";
    const ChildRun run = runWithBindMount(source, bound, [&]() -> std::string {
        ScanOptions options = ScanOptions::defaults();
        options.workerCount = 1;
        auto scanned = DiskScanner().scan(dir / "srv", options);
        if (!scanned.ok()) return "the scan failed";
        const ScanResult scan = std::move(scanned).value();
        const std::string home = bound + "/ann";
        SpaceSaverProbe probe(home, 0);
        probe.cacheHome = home + "/.cache";
        probe.configHome = home + "/.config";
        probe.dataHome = home + "/.local/share";
        probe.trashSummary = [](const DiskScanner&) { return TrashSummary::empty(); };
        probe.snapshotLister = [] { return std::vector<LocalSnapshot>(); };
        const auto findings = probe.run(&scan, false, DiskScanner(), {}, 1'000'000, 1'000'000);
        const SpaceSaverFinding* caches = nullptr;
        bool large = false;
        for (const SpaceSaverFinding& finding : findings) {
            if (finding.kind == SpaceSaverKind::userCaches) caches = &finding;
            if (finding.kind == SpaceSaverKind::largeFiles || finding.kind == SpaceSaverKind::oldLargeFiles) {
                large = large || !finding.paths.empty();
                // Offered by the home's name, which a move to the home's
                // Trash can take (a rename never crosses mounts); counted
                // at the tree's.
                for (std::size_t i = 0; i < finding.paths.size(); ++i) {
                    if (finding.paths[i] != home + "/.cache/fontconfig/big.bin" ||
                        finding.pathSizes.at(i).place != source + "/ann/.cache/fontconfig/big.bin") {
                        return "the large file is offered as '" + finding.paths[i] + "' at '" +
                               finding.pathSizes.at(i).place + "'";
                    }
                }
            }
        }
        if (caches == nullptr || caches->pathSizes.empty()) return "no user caches";
        if (caches->pathSizes.front().place != source + "/ann/.cache") {
            return "the cache folder's place is '" + caches->pathSizes.front().place + "'";
        }
        if (!large) return "no large-file card";
        std::vector<const SpaceSaverFinding*> all;
        for (const SpaceSaverFinding& finding : findings) all.push_back(&finding);
        const std::int64_t headline = reclaimableUnion(all, scan.root->tree(), RemovedNodes::none());
        const FileNode* cache = scan.root->node(source + "/ann/.cache");
        if (cache == nullptr) return "no cache node";
        if (headline != cache->reclaimableSize()) {
            return "the headline is " + std::to_string(headline) + ", the cache folder " +
                   std::to_string(cache->reclaimableSize());
        }
        return "";
    });
    if (!run.setUp) GTEST_SKIP() << "no bind mount here";
    EXPECT_EQ(run.failure, "");
}

// The home's folder bind-mounted on a folder of another name, which is
// scanned, and HOME a symbolic link to the home: the installers card finds
// its folder in the tree by identity, counts its items at the tree's place
// and offers them by the home's name; the installers rule lists the same
// two files by the tree's path. The headline counts each file once.
TEST(SpaceSaverPlaces, AHomeWrittenThroughALinkAndScannedThroughABindMountCountsEachFileOnce) {
    TempDir dir;
    dir.writeSize("real/ann/Downloads/alpha.deb", 12'000'000);
    dir.writeSize("real/ann/Downloads/beta.deb", 12'000'000);
    dir.mkdir("scan/volume");
    dir.symlink(dir / "real/ann", "ann-link");
    const std::string source = dir / "real";
    const std::string bound = dir / "scan/volume";
    const ChildRun run = runWithBindMount(source, bound, [&]() -> std::string {
        ScanOptions options = ScanOptions::defaults();
        options.workerCount = 1;
        auto scanned = DiskScanner().scan(bound, options);
        if (!scanned.ok()) return "the scan failed";
        const ScanResult scan = std::move(scanned).value();
        const std::string home = dir / "ann-link";
        SpaceSaverProbe probe(home, 0);
        probe.cacheHome = home + "/.cache";
        probe.configHome = home + "/.config";
        probe.dataHome = home + "/.local/share";
        probe.downloads = home + "/Downloads";
        probe.trashSummary = [](const DiskScanner&) { return TrashSummary::empty(); };
        probe.snapshotLister = [] { return std::vector<LocalSnapshot>(); };
        std::vector<SpaceSaverFinding> findings = probe.run(&scan, false, DiskScanner());

        // The rule's finding as Space Savers makes it: the tree's nodes by their paths.
        CleanupRule installers;
        for (const CleanupRule& preset : CleanupRule::presets()) {
            if (preset.id == CleanupRule::kInstallersPresetID) installers = preset;
        }
        installers.isEnabled = true;
        installers.olderThanDays = std::nullopt;
        const std::vector<RuleMatch> matches =
            RuleEvaluator::evaluate({installers}, scan.root, std::chrono::system_clock::now(), home,
                                    probe.ruleProtections(), RemovedNodes::none());
        if (matches.size() != 1 || matches.front().nodes.size() != 2)
            return "the rule matched " + std::to_string(matches.empty() ? 0 : matches.front().nodes.size()) + " files";
        SpaceSaverFinding rule("rule", SpaceSaverKind::cleanupRule, "Old installers", "", "", {}, 0, 0,
                               matches.front().reclaimableSize, 2, CleanupSafety::reviewNeeded,
                               SpaceSaverAction::trash(), FileCategory::other, true);
        for (const NodeRef& node : matches.front().nodes) {
            rule.paths.push_back(node->path());
            rule.pathSizes.push_back({node->size(), node->allocatedSize(), node->freedSize(), 1, {}});
        }

        const SpaceSaverFinding* card = nullptr;
        for (const SpaceSaverFinding& finding : findings) {
            if (finding.kind == SpaceSaverKind::installerArchives) card = &finding;
        }
        if (card == nullptr || card->paths.size() != 2) return "no installers card of two files";
        for (std::size_t i = 0; i < card->paths.size(); ++i) {
            const std::string name = card->paths[i].substr(card->paths[i].rfind('/'));
            // By the home's name, a move reaches the home's Trash; counted at the tree's.
            if (card->paths[i].starts_with(bound) || card->pathSizes.at(i).place != bound + "/ann/Downloads" + name) {
                return "the card offers '" + card->paths[i] + "' at '" + card->pathSizes.at(i).place + "'";
            }
        }
        std::vector<const SpaceSaverFinding*> all{&rule};
        for (const SpaceSaverFinding& finding : findings) all.push_back(&finding);
        const std::int64_t headline = reclaimableUnion(all, scan.root->tree(), RemovedNodes::none());
        if (headline != matches.front().reclaimableSize) {
            return "the headline is " + std::to_string(headline) + ", the two files " +
                   std::to_string(matches.front().reclaimableSize);
        }
        return "";
    });
    if (!run.setUp) GTEST_SKIP() << "no bind mount here";
    EXPECT_EQ(run.failure, "");
}

}  // namespace
}  // namespace tarnwick
