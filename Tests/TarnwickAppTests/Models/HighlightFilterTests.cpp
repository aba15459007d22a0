/*
 * Checks which files and folders the highlight filters pick out, and how long HighlightIndex may
 * remember its answers. The tests build small trees in memory, enable filters by id through
 * update() and then ask isHighlighted() about single nodes. A node can match by its lower-cased
 * name, a name prefix, its extension or its file category. The later tests read cacheSize() to see
 * when answers are kept, and when a changed filter set, a full cache or another tree discards
 * them.
 */
#include "Tarnwick/Models/HighlightFilter.h"

#include "Support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

TEST(HighlightFilterTest, TheTenFiltersInTableOrderWithoutThoseLinuxNeverMakes) {
    std::vector<std::string> rows;
    for (const auto& filter : HighlightFilter::all()) {
        rows.push_back(filter.id + "|" + filter.title + "|" + filter.symbol);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "node|Node.js|shippingbox",
                        "build|Build Artifacts|wrench.and.screwdriver",
                        "android|Android|candybarphone",
                        "docker|Docker|cube.box",
                        "videos|Videos|film",
                        "diskimages|Disk Images|opticaldiscdrive",
                        "archives|Archives|shippingbox.fill",
                        "vms|Virtual Machines|macwindow.on.rectangle",
                        "largemedia|Large Media|photo.stack",
                        "logscaches|Logs & Caches|clock.arrow.circlepath",
                    }));
    // This row and the android one below are picked by position, which holds only while the order
    // checked above does.
    const auto& vms = HighlightFilter::all()[7];
    EXPECT_EQ(vms.names, (std::set<std::string>{"parallels", "virtualbox vms", ".utm"}));
    EXPECT_EQ(vms.extensions,
              (std::set<std::string>{"vmdk", "vdi", "vhd", "vmwarevm", "pvm", "utm", "qcow2"}));
    EXPECT_EQ(vms.categories, std::set<FileCategory>{FileCategory::virtualMachines});
    EXPECT_EQ(HighlightFilter::all()[2].prefixes, (std::vector<std::string>{"android studio"}));
}

TEST(HighlightIndexTest, MatchTable) {
    TreeBuilder builder("/r");
    builder.folder("NODE_MODULES");
    builder.folder("node_modules_old");
    builder.file("x/node_modules", 1);
    builder.folder("Android Studio Preview.app");
    builder.folder("AVD");
    builder.file("Installer.DMG", 1);
    builder.file("dmg", 1);
    builder.file("clip.mp4", 1, {.category = FileCategory::video});
    builder.file("stuff.bin", 1, {.category = FileCategory::caches});
    builder.file("journal.bin", 1, {.category = FileCategory::logs});
    builder.file("server.LOG", 1, {.category = FileCategory::other});
    builder.folder("CrashReporter");
    builder.folder("DiagnosticReports");
    builder.file("pkg/inside.txt", 1, {.category = FileCategory::other});
    const NodeRef root = builder.build();

    // One filter, one node and the expected answer. The negative rows mark the limits: a name must
    // match whole unless the filter lists it as a prefix, and a bare "dmg" is a name without an
    // extension.
    struct Case {
        std::string filter;
        std::string path;
        bool highlighted;
    };
    const Case cases[] = {
        {"node", "NODE_MODULES", true},
        {"node", "x/node_modules", true},  // files too
        {"node", "node_modules_old", false},
        {"android", "Android Studio Preview.app", true},  // prefix
        {"android", "AVD", true},                         // names
        {"diskimages", "Installer.DMG", true},
        {"diskimages", "dmg", false},  // no extension
        {"videos", "clip.mp4", true},
        {"videos", "Installer.DMG", false},
        {"logscaches", "stuff.bin", true},    // category caches
        {"logscaches", "journal.bin", true},  // category logs
        {"logscaches", "server.LOG", true},   // extension
        {"logscaches", "CrashReporter", true},
        {"logscaches", "DiagnosticReports", true},
        {"logscaches", "pkg/inside.txt", false},
        {"node", "pkg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter + " " + c.path);
        // Each case gets its own index, so an answer remembered for one filter cannot decide the
        // next row.
        HighlightIndex index;
        index.update({c.filter});
        EXPECT_EQ(index.isHighlighted(nodeAt(root, c.path)), c.highlighted);
    }
}

// Names and extensions are lower-cased beyond ASCII: the Kelvin sign (U+212A)
// lower-cases to the letter "k".
TEST(HighlightIndexTest, NamesAreLowerCasedBeyondAscii) {
    TreeBuilder builder("/r");
    // In lower case these names read "docker.raw" and "disk.vmdk". Lower-casing only A to Z would
    // leave the Kelvin sign in place, and neither would match.
    builder.file("DOC\u212AER.RAW", 1, {.category = FileCategory::other});
    builder.file("disk.VMD\u212A", 1, {.category = FileCategory::other});
    // The counterpart: "vmdx" is one letter away from the listed "vmdk", so the match above does
    // come from the converted letter and not from a loose comparison.
    builder.file("disk.VMDX", 1, {.category = FileCategory::other});
    const NodeRef root = builder.build();
    HighlightIndex docker;
    docker.update({"docker"});
    EXPECT_TRUE(docker.isHighlighted(nodeAt(root, "DOC\u212AER.RAW")));
    HighlightIndex vms;
    vms.update({"vms"});
    EXPECT_TRUE(vms.isHighlighted(nodeAt(root, "disk.VMD\u212A")));
    EXPECT_FALSE(vms.isHighlighted(nodeAt(root, "disk.VMDX")));
}

TEST(HighlightIndexTest, NoFilterAnswersFalseAndRemembersNothing) {
    TreeBuilder builder("/r");
    builder.folder("node_modules");
    const NodeRef root = builder.build();
    HighlightIndex index;
    index.update({"no-such-filter"});
    EXPECT_FALSE(index.isHighlighted(nodeAt(root, "node_modules")));
    // With no active filter the answer is false for any node, so storing it would only fill the
    // cache.
    EXPECT_EQ(index.cacheSize(), 0u);
}

TEST(HighlightIndexTest, CacheRules) {
    TreeBuilder builder("/r");
    builder.folder("node_modules");
    builder.folder("build");
    const NodeRef root = builder.build();
    const NodeRef build = nodeAt(root, "build");

    HighlightIndex index;
    index.update({"node", "android"});
    EXPECT_FALSE(index.isHighlighted(build));
    EXPECT_TRUE(index.isHighlighted(nodeAt(root, "node_modules")));
    // Two nodes were asked about and both answers are kept: a false is remembered just like a
    // true.
    EXPECT_EQ(index.cacheSize(), 2u);

    // The same enabled filters in another order, or with unknown ids: nothing changes.
    index.update({"android", "node", "unknown"});
    EXPECT_EQ(index.cacheSize(), 2u);
    ASSERT_EQ(index.active().size(), 2u);
    // The active filters follow the table, where node comes first and android third, whatever
    // order the ids were given in.
    EXPECT_EQ(index.active()[0].id, "node");

    // One more filter: the cache empties and "build" is tested again.
    index.update({"node", "android", "build"});
    // The update itself empties the cache. Otherwise the false remembered for "build" under the
    // two earlier filters would hide the new match.
    EXPECT_EQ(index.cacheSize(), 0u);
    EXPECT_TRUE(index.isHighlighted(build));

    // Filters an earlier version offered and Linux has no folders for: kept
    // in the settings, they enable nothing.
    index.update({"xcode", "iosbackups"});
    EXPECT_TRUE(index.active().empty());
}

TEST(HighlightIndexTest, TheCacheIsEmptiedBeforeStoringPastItsBound) {
    TreeBuilder builder("/r");
    // The loop runs up to and including the limit, so the tree holds one file more than the cache
    // can: 40,002 files for 40,001 answers.
    for (std::size_t i = 0; i <= HighlightIndex::kCacheLimit; ++i) {
        builder.file("f" + std::to_string(i), 1, {.category = FileCategory::other});
    }
    const NodeRef root = builder.build();
    HighlightIndex index;
    index.update({"node"});
    std::size_t asked = 0;
    for (const auto& child : root->children()) {
        // Stopping here leaves exactly one child unasked, the last one, which is needed below as a
        // node the cache has not seen.
        if (asked == HighlightIndex::kCacheLimit) break;
        (void)index.isHighlighted(NodeRef(root, child));
        ++asked;
    }
    EXPECT_EQ(index.cacheSize(), HighlightIndex::kCacheLimit);  // 40,001 remembered

    const FileNode* last = root->children().back();
    (void)index.isHighlighted(NodeRef(root, last));
    // The full cache is emptied first and then takes the new answer, which leaves 1 entry and not
    // 40,002.
    EXPECT_EQ(index.cacheSize(), 1u);
}

TEST(HighlightIndexTest, AnswersOfAnotherTreeAreNeverReused) {
    HighlightIndex index;
    index.update({"node"});
    // This reference is declared outside the block because it is used after the builder and the
    // temporary root are gone; it has to keep its tree alive by itself.
    NodeRef first;
    {
        TreeBuilder builder("/r");
        builder.folder("node_modules");
        first = nodeAt(builder.build(), "node_modules");
    }
    EXPECT_TRUE(index.isHighlighted(first));
    TreeBuilder builder("/s");
    builder.folder("plain");
    const NodeRef other = nodeAt(builder.build(), "plain");
    EXPECT_FALSE(index.isHighlighted(other));
    // Only the answer for the second tree is left. The first tree's answer was dropped when a node
    // of another tree was asked about, although the filters had not changed.
    EXPECT_EQ(index.cacheSize(), 1u);
}

}  // namespace
}  // namespace tarnwick
