// Moving one name of a file with several names, checked against the disk: on
// real hard links, names are moved into a Trash folder for real and recorded
// in the removed set as the application records them; then every node of the
// scanned tree, read through the removed set, must show in every size mode
// and in its counts what a fresh scan of the disk shows for it. The Trash
// folders are left out of both: the fresh scan does not enter them, and the
// tree adds them to a copy of its removed set.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Support/TempDir.h"
#include "Support/TreeOracle.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Reclaim/EmptiedNames.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {
namespace {

using testing::TempDir;
using testing::expectSameFigures;

constexpr const char* kTrash = "home/.local/share/Trash";

// One case: the names of one file (the first made, the others linked to it),
// the folder scanned, the names already in the Trash at scan time, and the
// moves in their order, all relative to the fixture.
struct LinkMoveCase {
    const char* label;
    std::vector<std::string> names;
    std::string scanned;
    std::vector<std::string> moves;
    // The scan's depth limit: folders deeper are collapsed, their names
    // kept as paths below them.
    std::int64_t depth = std::numeric_limits<std::int64_t>::max();
    // Moved after the Trash was emptied (emptying cases only).
    std::vector<std::string> movesAfterEmptying = {};
};

// What every row holds beside the linked file, so folders have other content.
void makeSurroundings(const TempDir& dir) {
    dir.allocated("home/Videos/notes.txt", 5'000);
    dir.allocated("home/Docs/letter.txt", 9'000);
    dir.mkdir(std::string(kTrash) + "/files");
    dir.mkdir(std::string(kTrash) + "/info");
}

NodeRef scan(const std::string& path, const std::string& leftOut,
             std::int64_t depth = std::numeric_limits<std::int64_t>::max()) {
    ScanOptions options;
    options.maximumDepth = depth;
    if (!leftOut.empty()) options.excludedPaths.insert(leftOut);
    ScanEngine engine(path, options, true);
    auto result = engine.run();
    EXPECT_TRUE(result.ok());
    return result.ok() ? result->root : NodeRef();
}

// `figuresDiffer` answers, for every node, whether it reads differently
// through the two sets.
void expectDifferencesFound(const NodeRef& tree, const RemovedNodes& before, const RemovedNodes& after,
                            const std::string& label) {
    tree->forEachDescendant([&](const FileNode& node) {
        bool differs = before.contains(node) != after.contains(node) ||
                       before.remainingMeasurement(node) != after.remainingMeasurement(node);
        for (const SizeMode mode : kAllSizeModes)
            differs = differs || before.remainingSize(node, mode) != after.remainingSize(node, mode);
        EXPECT_EQ(RemovedNodes::figuresDiffer(before, after, node), differs) << label << ": " << node.path();
        return true;
    });
}

bool isInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              path[folder.size()] == '/');
}

// Empties the Trash at `trash` as Empty Trash empties it, and records it in
// `removed` as the application records it: what the tree held of the Trash
// (when it lies inside the tree) joins the set, and the files' names are
// counted again.
void emptyTheTrash(const std::string& trash, bool trashInside, const NodeRef& tree, RemovedNodes& removed) {
    std::vector<const FileNode*> deleted;
    for (const char* part : {"/files", "/info"}) {
        if (const FileNode* folder = trashInside ? tree->node(trash + part) : nullptr) {
            for (const FileNode* entry : folder->children()) deleted.push_back(entry);
        }
        for (const auto& entry : std::filesystem::directory_iterator(trash + part))
            std::filesystem::remove_all(entry.path());
    }
    std::vector<RemovedNodes::NameCount> counts = namesCountedAgain(tree, removed, deleted);
    for (const FileNode* node : deleted) removed.insert(NodeRef(tree, node));
    (void)removed.countNames(counts);
}

// With `empty`, the Trash is emptied after the moves (`emptyTheTrash`).
void runCase(const LinkMoveCase& c, bool empty = false) {
    TempDir dir;
    makeSurroundings(dir);
    dir.allocated(c.names.front(), 300'000);
    for (std::size_t i = 1; i < c.names.size(); ++i) dir.hardlink(c.names.front(), c.names[i]);
    const std::string trash = dir / kTrash;
    const std::string scanned = dir / c.scanned;
    const bool trashInside = isInside(trash, scanned);
    const NodeRef tree = scan(scanned, "", c.depth);
    ASSERT_TRUE(tree);

    // Each move as the Trash makes it (a rename into its files folder), then
    // recorded as the application records it: the node at the moved path,
    // when the tree has one.
    RemovedNodes removed;
    const RemovedNodes::Snapshot asScanned = removed.snapshot();
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
        const std::string from = dir / c.moves[i];
        const std::string to = trash + "/files/moved-" + std::to_string(i);
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
        if (const FileNode* node = tree->node(from)) removed.insert(NodeRef(tree, node));
    }

    expectDifferencesFound(tree, *asScanned, removed, std::string(c.label) + ", the moves");
    if (empty) {
        const RemovedNodes::Snapshot moved = removed.snapshot();
        emptyTheTrash(trash, trashInside, tree, removed);
        expectDifferencesFound(tree, *moved, removed, std::string(c.label) + ", the emptying");
        // A name left that moves now keeps the file on the disk again.
        for (std::size_t i = 0; i < c.movesAfterEmptying.size(); ++i) {
            const std::string from = dir / c.movesAfterEmptying[i];
            const std::string to = trash + "/files/after-" + std::to_string(i);
            ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
            if (const FileNode* node = tree->node(from)) removed.insert(NodeRef(tree, node));
        }
    }

    // The Trash is left out of both sides.
    RemovedNodes leftOut = removed;
    if (trashInside) leftOut.insert(NodeRef(tree, tree->node(trash)));
    const NodeRef fresh = scan(scanned, trashInside ? trash : "", c.depth);
    ASSERT_TRUE(fresh);
    // The fresh scan keeps the Trash as an empty folder flagged excluded:
    // taking that node out drops only its own count from the folders above.
    RemovedNodes freshLeftOut;
    if (trashInside) freshLeftOut.insert(NodeRef(fresh, fresh->node(trash)));
    expectSameFigures(tree, leftOut, fresh, freshLeftOut, c.label);
}

// Where the names lie × which names move, in their order. Every case is read
// in all three size modes.
const std::vector<LinkMoveCase>& linkMoveCases() {
    static const std::vector<LinkMoveCase> cases = {
        // One folder. The scan charges "film (backup).mkv", the smaller path.
        {"one folder, the name carrying the bytes",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home",
         {"home/Videos/film (backup).mkv"}},
        {"one folder, the other name",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home",
         {"home/Videos/film.mkv"}},
        {"one folder, both names", {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home",
         {"home/Videos/film (backup).mkv", "home/Videos/film.mkv"}},
        {"one folder, the other name then the carrier",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}},
        {"one folder, the folder after a name",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home",
         {"home/Videos/film (backup).mkv", "home/Videos"}},
        // Two sibling folders: the bytes go over to the other folder.
        {"siblings, the carrier", {"home/B/film.mkv", "home/A/film.mkv"}, "home", {"home/A/film.mkv"}},
        {"siblings, the other", {"home/B/film.mkv", "home/A/film.mkv"}, "home", {"home/B/film.mkv"}},
        {"siblings, the carrier's folder", {"home/B/film.mkv", "home/A/film.mkv"}, "home", {"home/A"}},
        {"siblings, the carrier then the other", {"home/B/film.mkv", "home/A/film.mkv"}, "home",
         {"home/A/film.mkv", "home/B/film.mkv"}},
        // Three names: the bytes go to the smallest path that is left.
        {"three folders, the carrier", {"home/C/x.bin", "home/A/x.bin", "home/B/x.bin"}, "home",
         {"home/A/x.bin"}},
        {"three folders, two carriers in turn", {"home/C/x.bin", "home/A/x.bin", "home/B/x.bin"}, "home",
         {"home/A/x.bin", "home/B/x.bin"}},
        {"three folders, the last name's folder", {"home/C/x.bin", "home/A/x.bin", "home/B/x.bin"}, "home",
         {"home/C"}},
        // Nested: one name deep inside the folder of the other.
        {"nested, the carrier", {"home/V/sub/deep/film.mkv", "home/V/film.mkv"}, "home",
         {"home/V/film.mkv"}},
        {"nested, the deep name", {"home/V/sub/deep/film.mkv", "home/V/film.mkv"}, "home",
         {"home/V/sub/deep/film.mkv"}},
        {"nested, a file then its folder", {"home/V/sub/deep/film.mkv", "home/V/film.mkv"}, "home",
         {"home/V/film.mkv", "home/V/sub/deep/film.mkv", "home/V/sub"}},
        {"nested, the subfolder holding the deep name",
         {"home/V/sub/deep/film.mkv", "home/V/film.mkv"}, "home", {"home/V/sub"}},
        // One name outside the scanned folder (the Trash is outside too).
        {"outside, the name inside", {"home/Videos/film.mkv", "home/Other/film.mkv"}, "home/Videos",
         {"home/Videos/film.mkv"}},
        {"outside, the name outside", {"home/Videos/film.mkv", "home/Other/film.mkv"}, "home/Videos",
         {"home/Other/film.mkv"}},
        {"outside, two names inside and one outside",
         {"home/Videos/b.mkv", "home/Videos/a.mkv", "home/Other/film.mkv"}, "home/Videos",
         {"home/Videos/b.mkv"}},
        {"outside, two names inside and one outside, the carrier",
         {"home/Videos/b.mkv", "home/Videos/a.mkv", "home/Other/film.mkv"}, "home/Videos",
         {"home/Videos/a.mkv"}},
        // One name already in the Trash at scan time, inside the scanned
        // folder and outside it.
        {"in the Trash, scanned, the smaller name left",
         {"home/Videos/film.mkv", "home/Videos/copy.mkv", std::string(kTrash) + "/files/film.mkv"}, "home",
         {"home/Videos/copy.mkv"}},
        {"in the Trash, scanned, the larger name left",
         {"home/Videos/film.mkv", "home/Videos/copy.mkv", std::string(kTrash) + "/files/film.mkv"}, "home",
         {"home/Videos/film.mkv"}},
        {"in the Trash, scanned, one of one folder",
         {"home/Videos/film.mkv", std::string(kTrash) + "/files/film.mkv"}, "home", {"home/Docs"}},
        {"in the Trash, not scanned", {"home/Videos/film.mkv", std::string(kTrash) + "/files/film.mkv"},
         "home/Videos", {"home/Videos/film.mkv"}},
        // Names inside collapsed folders (Videos and A are read, A/in and
        // B/in are not), which are no nodes of their own; the Trash lies
        // outside the scanned folder.
        {"collapsed, the folder holding the carrier",
         {"home/Videos/B/in/film.mkv", "home/Videos/A/in/film.mkv"}, "home/Videos", {"home/Videos/A/in"}, 1},
        {"collapsed, the folder holding the other name",
         {"home/Videos/B/in/film.mkv", "home/Videos/A/in/film.mkv"}, "home/Videos", {"home/Videos/B/in"}, 1},
        {"collapsed, both folders in turn",
         {"home/Videos/B/in/film.mkv", "home/Videos/A/in/film.mkv"}, "home/Videos",
         {"home/Videos/A/in", "home/Videos/B/in"}, 1},
        {"collapsed, three folders, the carrier's then the next",
         {"home/Videos/C/in/x.bin", "home/Videos/A/in/x.bin", "home/Videos/B/in/x.bin"}, "home/Videos",
         {"home/Videos/A/in", "home/Videos/B/in"}, 1},
        {"collapsed, one folder holding both names",
         {"home/Videos/A/in/deep/film.mkv", "home/Videos/A/in/film.mkv"}, "home/Videos", {"home/Videos/A/in"}, 1},
        {"collapsed, the carrier's folder, the other name a node",
         {"home/Videos/B/film.mkv", "home/Videos/A/in/film.mkv"}, "home/Videos", {"home/Videos/A/in"}, 1},
        {"collapsed, the carrier a node, the other name collapsed",
         {"home/Videos/B/in/film.mkv", "home/Videos/A/film.mkv"}, "home/Videos", {"home/Videos/A/film.mkv"}, 1},
        // Emptying cases only: a name left moves after the emptying.
        {"emptied, three folders, then a name left",
         {"home/C/x.bin", "home/A/x.bin", "home/B/x.bin"}, "home", {"home/A/x.bin"},
         std::numeric_limits<std::int64_t>::max(), {"home/B/x.bin"}},
        {"emptied, one folder, then the folder of the name left",
         {"home/Videos/film.mkv", "home/Videos/film (backup).mkv"}, "home", {"home/Videos/film (backup).mkv"},
         std::numeric_limits<std::int64_t>::max(), {"home/Videos"}},
    };
    return cases;
}

// The cases whose label starts with `where`.
void runCasesOf(std::string_view where, bool empty = false) {
    std::size_t run = 0;
    for (const LinkMoveCase& c : linkMoveCases()) {
        if (!std::string_view(c.label).starts_with(where)) continue;
        SCOPED_TRACE(c.label);
        runCase(c, empty);
        ++run;
    }
    EXPECT_GT(run, 0u);
}

TEST(RemovedLinks, NamesInOneFolderReadAsAFreshScan) { runCasesOf("one folder"); }
TEST(RemovedLinks, NamesInSiblingFoldersReadAsAFreshScan) {
    runCasesOf("siblings");
    runCasesOf("three folders");
}
TEST(RemovedLinks, NestedNamesReadAsAFreshScan) { runCasesOf("nested"); }
TEST(RemovedLinks, ANameOutsideTheScannedFolderReadsAsAFreshScan) { runCasesOf("outside"); }
TEST(RemovedLinks, ANameInTheTrashAtScanTimeReadsAsAFreshScan) { runCasesOf("in the Trash"); }
TEST(RemovedLinks, NamesInsideCollapsedFoldersReadAsAFreshScan) { runCasesOf("collapsed"); }

// Every case again with the Trash emptied after the moves: a name emptied
// is no longer the file's, so the names left, when they are all the file's
// names, free it where they lie (a name in the Trash at scan time and a name
// outside the tree included).
TEST(RemovedLinks, NamesEmptiedFromTheTrashReadAsAFreshScan) { runCasesOf("", true); }

// The issue's own example: a pair in one folder whose carrier moves. The
// folder keeps the file's bytes, and the other name reads them.
TEST(RemovedLinks, TheNameLeftCarriesTheBytes) {
    TempDir dir;
    dir.allocated("Videos/film.mkv", 400'000);
    dir.hardlink("Videos/film.mkv", "Videos/film (backup).mkv");
    dir.allocated("Videos/notes.txt", 4'000);
    const NodeRef tree = scan(dir.path(), "");
    ASSERT_TRUE(tree);
    const FileNode* videos = tree->node(dir / "Videos");
    const FileNode* film = tree->node(dir / "Videos/film.mkv");
    const FileNode* backup = tree->node(dir / "Videos/film (backup).mkv");
    ASSERT_TRUE(videos && film && backup);
    ASSERT_TRUE(film->isHardlinkDuplicate());  // the smaller path carries the bytes
    const std::int64_t before = videos->countedSize(SizeMode::allocated);

    RemovedNodes removed;
    removed.insert(NodeRef(tree, backup));
    EXPECT_EQ(removed.remainingSize(*videos, SizeMode::allocated), before);
    EXPECT_EQ(removed.remainingSize(*film, SizeMode::apparent), 400'000);
    EXPECT_EQ(removed.remainingSize(*backup, SizeMode::apparent), 0);
    EXPECT_EQ(removed.remainingFileCount(*videos), 2);
    // The folder no longer frees the file: its other name is in the Trash.
    EXPECT_EQ(removed.remainingSize(*videos, SizeMode::reclaimable),
              videos->countedSize(SizeMode::reclaimable) - film->reclaimableSize());
    EXPECT_EQ(namedFilesShown(*videos, removed).fileCount, 0);

    // A snapshot and a copy read the same; the copy goes on alone.
    const RemovedNodes::Snapshot snapshot = removed.snapshot();
    RemovedNodes copy = *snapshot;
    copy.insert(NodeRef(tree, film));
    EXPECT_EQ(snapshot->remainingSize(*film, SizeMode::apparent), 400'000);
    EXPECT_EQ(copy.remainingSize(*videos, SizeMode::apparent), 4'000);
    EXPECT_EQ(copy.remainingFileCount(*videos), 1);
    EXPECT_EQ(removed.remainingSize(*film, SizeMode::apparent), 400'000);
}

// --- What queued items free together ------------------------------------------

// One file of several names, some moved to the Trash, the Trash emptied or
// kept, and items queued that hold names of it: what moving the items frees
// together is what it frees in a fresh scan of the disk.
struct TogetherCase {
    const char* label;
    std::vector<std::string> names;  // the first made, the others linked to it
    std::string scanned;
    std::vector<std::string> moves;
    bool empty;
    std::vector<std::string> movesAfterEmptying;
    std::vector<std::string> queued;
    // The fresh scan frees the file together (the whole file), else nothing.
    bool frees;
};

TEST(RemovedLinks, ItemsHoldingTheNamesLeftFreeTogetherWhatAFreshScanFrees) {
    const std::vector<std::string> three = {"home/C/x.bin", "home/A/x.bin", "home/B/x.bin"};
    const std::vector<std::string> outside = {"home/S/C/x.bin", "home/S/B/x.bin", "home/Other/x.bin"};
    const std::vector<TogetherCase> cases = {
        {"one of three moved and emptied, the folders of the two left", three, "home", {"home/A/x.bin"}, true, {},
         {"home/B", "home/C"}, true},
        {"one of three moved, the Trash kept", three, "home", {"home/A/x.bin"}, false, {}, {"home/B", "home/C"}, false},
        {"one of three moved and emptied, its folder queued too", three, "home", {"home/A/x.bin"}, true, {},
         {"home/A", "home/B", "home/C"}, true},
        {"one of three moved and emptied, then a name left moved", three, "home", {"home/A/x.bin"}, true,
         {"home/C/x.bin"}, {"home/B", "home/C"}, false},
        {"the name outside the scanned folder moved and emptied", outside, "home/S", {"home/Other/x.bin"}, true, {},
         {"home/S/B", "home/S/C"}, true},
        {"the name outside the scanned folder moved, the Trash kept", outside, "home/S", {"home/Other/x.bin"}, false,
         {}, {"home/S/B", "home/S/C"}, false},
    };
    for (const TogetherCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        makeSurroundings(dir);
        dir.allocated(c.names.front(), 400'000);
        for (std::size_t i = 1; i < c.names.size(); ++i) dir.hardlink(c.names.front(), c.names[i]);
        struct stat file {};
        ASSERT_EQ(::lstat((dir / c.names.front()).c_str(), &file), 0);
        const std::string trash = dir / kTrash;
        const std::string scanned = dir / c.scanned;
        const bool trashInside = isInside(trash, scanned);
        const NodeRef tree = scan(scanned, "");
        ASSERT_TRUE(tree);

        RemovedNodes removed;
        const auto move = [&](const std::vector<std::string>& moves, const std::string& prefix) {
            for (std::size_t i = 0; i < moves.size(); ++i) {
                const std::string from = dir / moves[i];
                const std::string to = trash + "/files/" + prefix + std::to_string(i);
                ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
                if (const FileNode* node = tree->node(from)) removed.insert(NodeRef(tree, node));
            }
        };
        move(c.moves, "moved-");
        if (c.empty) emptyTheTrash(trash, trashInside, tree, removed);
        move(c.movesAfterEmptying, "after-");

        const NodeRef fresh = scan(scanned, trashInside ? trash : "");
        ASSERT_TRUE(fresh);
        std::vector<const FileNode*> items;
        std::vector<const FileNode*> freshItems;
        std::vector<std::string> paths;
        for (const std::string& item : c.queued) {
            paths.push_back(dir / item);
            items.push_back(tree->node(paths.back()));
            freshItems.push_back(fresh->node(paths.back()));
            ASSERT_TRUE(items.back() && freshItems.back()) << item;
        }
        const std::int64_t freed = bytesFreedTogether(*fresh->tree(), freshItems, RemovedNodes::none());
        EXPECT_EQ(freed, c.frees ? static_cast<std::int64_t>(file.st_blocks) * 512 : 0);
        EXPECT_EQ(bytesFreedTogether(*tree->tree(), items, removed), freed);
        EXPECT_EQ(bytesFreedTogether(*tree->tree(), paths, removed), freed);
    }
}

}  // namespace
}  // namespace tarnwick
