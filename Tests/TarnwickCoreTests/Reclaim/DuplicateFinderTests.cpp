/*
 * Checks the search for files with equal content, from the scanned tree to the groups it returns.
 * The search collects candidates from the tree, keeps those that share a size, compares first
 * blocks, and reads whole only the files still alike, side by side in small sets or one by one. A
 * wrapped file source counts opens, changes files between stages and makes reads fail, and
 * recorded progress reports show the phases. The last cases run the search as a job on its own
 * thread, where cancellation, errors and the shared result matter.
 */
#include "TarnwickCore/Reclaim/DuplicateFinder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>

#include "Support/JobWait.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using Phase = DuplicateProgress::Phase;
using testing::TempDir;
using testing::TreeBuilder;

// A decimal megabyte, so 5 * kMB is no multiple of 65536 and the last block of such a file is a
// partial one.
constexpr std::int64_t kMB = 1000000;

// Content of `size` bytes from a seed; two seeds give different bytes from
// the first one on.
std::string content(std::int64_t size, unsigned seed) {
    // The same seed gives the same bytes each time, and a longer content starts with the shorter
    // one: content(100, 1) is the beginning of content(101, 1). Two files that differ in size
    // alone can be made this way.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top eight bits are taken because the low bits of such a generator repeat after a few
        // steps. The unsigned arithmetic wraps by definition.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// `base` with its last byte changed: equal in every block but the last.
std::string lastByteChanged(std::string base) {
    // An XOR with a nonzero value always changes the byte, and the length stays the same. The
    // string must not be empty, since back() needs a last character.
    base.back() = static_cast<char>(base.back() ^ 0x5A);
    return base;
}

// The files of each group as paths relative to `base`, groups in their order.
std::vector<std::vector<std::string>> relativeNames(const std::vector<DuplicateGroup>& groups,
                                                    const std::string& base) {
    std::vector<std::vector<std::string>> names;
    for (const DuplicateGroup& group : groups) {
        std::vector<std::string> files;
        // The extra 1 skips the slash after the base, so `base` must come without a trailing
        // slash.
        for (const NodeRef& file : group.files)
            files.push_back(file->path().substr(base.size() + 1));
        names.push_back(files);
    }
    return names;
}

// Wraps the real files: counts opens, can change a file just before a chosen
// open and can fail reads from a chosen offset on.
class WatchedSource : public FileContentSource {
  public:
    // Called before each open with the path and how often it was opened
    // (1 for the first time).
    std::function<void(const std::string& path, int openNumber)> beforeOpen;
    // An error number for a read of `path` at `offset`, or 0.
    std::function<int(const std::string& path, std::int64_t offset)> readError;
    // Called after each successful read with the bytes it gave.
    std::function<void(std::size_t bytes)> afterRead;

    // The open is counted first, then the hook runs, then the real file is opened. An open that
    // fails is therefore counted too, and a change made by the hook is what the new descriptor
    // sees.
    Result<std::unique_ptr<FileContentStream>, int> open(const std::string& path) const override {
        int number = 0;
        {
            // The lock ends with this block, before the hook runs. A hook may thus ask this source
            // for its counts, and a slow one does not hold up opens on other threads.
            std::lock_guard guard(mutex_);
            number = ++opens_[path];
        }
        if (beforeOpen) beforeOpen(path, number);
        auto inner = FileContentSource::system().open(path);
        if (!inner) return fail(inner.error());
        // The stream keeps a reference to this source for its hooks, so the source must outlive
        // the streams it hands out.
        return std::unique_ptr<FileContentStream>(
            std::make_unique<Stream>(*this, path, std::move(inner).value()));
    }

    int opens(const std::string& path) const {
        std::lock_guard guard(mutex_);
        // Looked up with find, so asking about a path that was never opened gives 0 and adds no
        // entry.
        auto it = opens_.find(path);
        return it == opens_.end() ? 0 : it->second;
    }
    int totalOpens() const {
        std::lock_guard guard(mutex_);
        int total = 0;
        for (const auto& [path, count] : opens_) total += count;
        return total;
    }

  private:
    class Stream : public FileContentStream {
      public:
        Stream(const WatchedSource& owner, std::string path,
               std::unique_ptr<FileContentStream> inner)
            : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
        platform::FileIdentity identity() const override { return inner_->identity(); }
        Result<std::size_t, int> read(std::span<std::byte> buffer) override {
            if (owner_.readError) {
                // The offset is where this read starts. With a limit of 1048576, a read that
                // starts below it succeeds even if it runs past the limit, and the next one fails.
                // A failed read touches neither the inner stream nor the offset.
                if (const int error = owner_.readError(path_, offset_)) return fail(int{error});
            }
            auto result = inner_->read(buffer);
            // Moves on by the bytes received, not by the size of the buffer, so that short reads
            // keep the offset right. At the end of the file this adds 0, and the hook below is
            // still called, with 0.
            if (result) offset_ += static_cast<std::int64_t>(*result);
            if (owner_.afterRead && result) owner_.afterRead(*result);
            return result;
        }

      private:
        const WatchedSource& owner_;
        std::string path_;
        std::unique_ptr<FileContentStream> inner_;
        std::int64_t offset_ = 0;
    };

    // Mutable because open() is const in the interface yet has to count, and locked because the
    // search opens files from several threads.
    mutable std::mutex mutex_;
    mutable std::map<std::string, int> opens_;
};

// A temporary folder whose files are scanned into a tree, with a Trash
// service whose home trash lies inside it.
class DuplicateFinderTest : public ::testing::Test {
  protected:
    NodeRef scan() {
        auto result = DiskScanner().scan(tmp.path(), ScanOptions::defaults());
        EXPECT_TRUE(result.ok());
        // EXPECT_TRUE does not end the test, so a failed scan must still return something: null.
        return result.ok() ? result->root : nullptr;
    }

    // The list of volume trashes is captured by value, since the service is used after this call
    // has returned. The last callback, which would move an item, always fails, so no test can move
    // a file through this service.
    TrashService trash(std::vector<std::string> volumeTrash = {}) const {
        return TrashService(
            tmp / "home", tmp / "home/.local/share/Trash", [volumeTrash] { return volumeTrash; },
            [](const std::string&) -> Result<std::optional<std::string>, std::string> {
                return fail(std::string("not in tests"));
            });
    }

    Result<std::vector<DuplicateGroup>, DuplicateError> run(
        const NodeRef& root, DuplicateOptions options, const FileContentSource& source,
        std::stop_token stop = {}, std::vector<std::string> volumeTrash = {}) {
        // Reports of an earlier run in the same test would otherwise mix with the new ones.
        reports.clear();
        return DuplicateFinder::find(
            root, options, trash(std::move(volumeTrash)),
            [this](const DuplicateProgress& progress) {
                std::lock_guard guard(reportsMutex);
                reports.push_back(progress);
            },
            std::move(stop), source, 3);
    }

    // The groups as lists of paths relative to the temporary folder.
    std::vector<std::vector<std::string>> relative(
        const std::vector<DuplicateGroup>& groups) const {
        // Relative to the fixture's own folder. Tests that make a folder per row use the free
        // function above with that folder's path instead.
        std::vector<std::vector<std::string>> out;
        for (const DuplicateGroup& group : groups) {
            std::vector<std::string> files;
            for (const NodeRef& file : group.files) {
                files.push_back(file->path().substr(tmp.path().size() + 1));
            }
            out.push_back(std::move(files));
        }
        return out;
    }

    // The tests read the reports after run() has returned. find() gives its result directly, so by
    // then the search is over.
    TempDir tmp;
    std::mutex reportsMutex;
    std::vector<DuplicateProgress> reports;
};

// The options most tests share. Hidden files are not excluded by name here, so that field keeps
// its default; tests that need it set it themselves.
const DuplicateOptions kScreenOptions{
    .minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true};

// ---------------------------------------------------------------------------
// Grouping

TEST_F(DuplicateFinderTest, GroupsOnlyByteIdenticalFiles) {
    const std::string big = content(5 * kMB, 1);
    // A file is opened once for its first block and once more if it must be read whole. Different
    // first blocks cost 2 opens, two files equal in the first 64 KiB cost 4, and three large
    // copies cost 3 + 3 = 6. Files that fit into the first block are settled by the first open, so
    // three small ones cost 3. A size that occurs once costs nothing.
    const struct {
        const char* label;
        std::map<std::string, std::string> files;
        std::int64_t minimumSize;
        // Groups come by wasted bytes, not by file size times count: two files of 2500 waste 2500,
        // three of 1000 waste 2000, so l1 and l2 come first although the other group holds more
        // bytes in all.
        std::vector<std::vector<std::string>> groups;
        int opens;  // files opened in all
    } cases[] = {
        {"nothing large enough", {{"a", "xx"}, {"b", "xx"}}, 3, {}, 0},
        {"no two sizes equal", {{"a", content(100, 1)}, {"b", content(101, 1)}}, 1, {}, 0},
        {"equal size, different first block",
         {{"a", content(200000, 1)}, {"b", content(200000, 2)}},
         1,
         {},
         2},
        {"equal in the first 64 KiB only",
         {{"a", content(200000, 3)}, {"b", lastByteChanged(content(200000, 3))}},
         1,
         {},
         4},
        {"three copies of 5 MB",
         {{"x/one", big}, {"y/two", big}, {"three", big}},
         1,
         {{"three", "x/one", "y/two"}},
         6},
        {"small copies are read once",
         {{"a", "same"}, {"b", "same"}, {"c", "diff"}},
         1,
         {{"a", "b"}},
         3},
        {"empty files never group", {{"a", ""}, {"b", ""}}, 0, {}, 0},
        {"largest waste first",
         {{"s1", content(1000, 5)},
          {"s2", content(1000, 5)},
          {"s3", content(1000, 5)},
          {"l1", content(2500, 6)},
          {"l2", content(2500, 6)}},
         1,
         {{"l1", "l2"}, {"s1", "s2", "s3"}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        for (const auto& [name, bytes] : c.files) local.write(name, bytes);
        auto scanned = DiskScanner().scan(local.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        WatchedSource source;
        // The braces give the minimum size, then whether packages, hidden files and further hard
        // links are excluded. Hidden files stay in.
        auto groups = DuplicateFinder::find(scanned->root, {c.minimumSize, true, false, true},
                                            trash(), {}, {}, source, 2);
        ASSERT_TRUE(groups.ok());
        for (const DuplicateGroup& group : *groups) {
            // Members share one size, so the first stands for the group. One copy is needed and
            // the others are waste: three files of 5,000,000 bytes waste 10,000,000.
            EXPECT_EQ(group.size, group.files.front()->size());
            EXPECT_EQ(group.wastedBytes,
                      group.size * static_cast<std::int64_t>(group.files.size() - 1));
            // 64 hex digits are the 32 bytes of a SHA-256.
            EXPECT_EQ(group.id.size(), 64u);
        }
        EXPECT_EQ(relativeNames(*groups, local.path()), c.groups);
        EXPECT_EQ(source.totalOpens(), c.opens);
    }
}

TEST_F(DuplicateFinderTest, FiveMegabyteTripletIsOneGroup) {
    const std::string big = content(5 * kMB, 7);
    tmp.write("a", big);
    tmp.write("b", big);
    tmp.write("c", big);

    auto groups = run(scan(), kScreenOptions, FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].size, 5 * kMB);
    EXPECT_EQ((*groups)[0].files.size(), 3u);
    EXPECT_EQ((*groups)[0].wastedBytes, 10 * kMB);
    EXPECT_EQ(DuplicateFinder::totalWasted(*groups), 10 * kMB);
    // An empty list of groups must add up to 0.
    EXPECT_EQ(DuplicateFinder::totalWasted({}), 0);
}

// Three bytes are settled in the first-block stage, so the id has to come from that stage's
// digest. It covers the content alone: a size or path mixed into it would give another value.
TEST_F(DuplicateFinderTest, GroupIdIsTheSha256OfTheContent) {
    tmp.write("a", "abc");
    tmp.write("b", "abc");

    auto groups = run(scan(), kScreenOptions, FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].id, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ---------------------------------------------------------------------------
// What is searched

TEST_F(DuplicateFinderTest, FiltersDecideTheCandidates) {
    const std::string bytes = content(3000, 9);
    // The options' filters, without the removed set, which no row sets: a
    // table of shared pointers left null makes GCC 12 warn, falsely, at -O2
    // that one may be destroyed uninitialized.
    struct Filters {
        std::int64_t minimumSize = 0;
        bool excludePackages = false;
        bool excludeHidden = false;
        bool excludeHardlinkDuplicates = false;
        // The one place where a row becomes real options. A new filter must be added here as well
        // as above, or rows that set it would test nothing.
        DuplicateOptions options() const {
            return {.minimumSize = minimumSize,
                    .excludePackages = excludePackages,
                    .excludeHidden = excludeHidden,
                    .excludeHardlinkDuplicates = excludeHardlinkDuplicates};
        }
    };
    // Where no group is expected, two names of equal size are there and the filter must take at
    // least one of them away. In the row with a linked file and a real copy, "a" and "b" are one
    // file, so "a" and "c" are the group even with further links allowed as candidates.
    const struct {
        const char* label;
        // Fills a new folder before it is scanned, so rows cannot see each other's files.
        std::function<void(TempDir&)> prepare;
        Filters filters;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"hidden files with hidden allowed",
         [&](TempDir& t) { t.write(".h/a", bytes), t.write("b", bytes); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {{".h/a", "b"}}},
        {"hidden folder excluded",
         [&](TempDir& t) { t.write(".h/a", bytes), t.write("b", bytes); },
         {.minimumSize = 1,
          .excludePackages = true,
          .excludeHidden = true,
          .excludeHardlinkDuplicates = true},
         {}},
        {"package excluded",
         [&](TempDir& t) { t.write("Tool.app/bin", bytes), t.write("b", bytes); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {}},
        {"package searched",
         [&](TempDir& t) { t.write("Tool.app/bin", bytes), t.write("b", bytes); },
         {.minimumSize = 1, .excludeHardlinkDuplicates = true},
         {{"Tool.app/bin", "b"}}},
        {"hard link of one file is no duplicate",
         [&](TempDir& t) { t.write("a", bytes), t.hardlink("a", "b"); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {}},
        {"hard links kept as candidates still count once",
         [&](TempDir& t) { t.write("a", bytes), t.hardlink("a", "b"); },
         {.minimumSize = 1, .excludePackages = true},
         {}},
        {"a linked file and a real copy",
         [&](TempDir& t) { t.write("a", bytes), t.hardlink("a", "b"), t.write("c", bytes); },
         {.minimumSize = 1, .excludePackages = true},
         {{"a", "c"}}},
        {"symbolic links are no candidates",
         [&](TempDir& t) { t.write("a", bytes), t.symlink(t / "a", "b"); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {}},
        {"database side files are no candidates",
         [&](TempDir& t) { t.write("x.db-wal", bytes), t.write("y.db-wal", bytes); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {}},
        {"a FIFO with minimum size 0",
         [&](TempDir& t) { t.fifo("pipe"), t.fifo("pipe2"), t.write("a", "1"), t.write("b", "1"); },
         {.minimumSize = 0, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {{"a", "b"}}},
        {"the home trash is skipped",
         [&](TempDir& t) {
             // If the trash were searched, its file and "b" would form a group.
             t.write("home/.local/share/Trash/files/a", bytes), t.write("b", bytes);
         },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {}},
        {"a folder named Trash elsewhere is searched",
         [&](TempDir& t) { t.write("other/Trash/files/a", bytes), t.write("b", bytes); },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {{"b", "other/Trash/files/a"}}},
        {"a volume trash is skipped, not its volume",
         [&](TempDir& t) {
             // Three equal files, of which the one in the volume's trash is left out. The other
             // two must still group, which shows that skipping ends at the trash folder and does
             // not take in the volume above it.
             t.write("vol/.Trash-0/files/a", bytes), t.write("vol/b", bytes),
                 t.write("vol/c", bytes);
         },
         {.minimumSize = 1, .excludePackages = true, .excludeHardlinkDuplicates = true},
         {{"vol/b", "vol/c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        c.prepare(local);
        auto scanned = DiskScanner().scan(local.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        // Each row gets the same service, with a home trash and one volume trash, whether or not
        // the row creates those folders. The paths lie in the row's own folder, so the real trash
        // plays no part.
        TrashService service(
            local / "home", local / "home/.local/share/Trash",
            [&local] { return std::vector<std::string>{local / "vol/.Trash-0"}; },
            TrashService::defaultTrashItem(local / "unused"));
        auto groups = DuplicateFinder::find(scanned->root, c.filters.options(), service, {}, {},
                                            FileContentSource::system(), 2);
        ASSERT_TRUE(groups.ok());
        EXPECT_EQ(relativeNames(*groups, local.path()), c.groups);
    }
}

// A search given the tree's removed set sees the tree as a fresh scan of
// what is left would, whatever still lies on the disk: what moved is no
// candidate, and a file whose carrying name moved is found by the name that
// took its bytes ("a" carries the linked file's bytes, "b" is its further
// name, "c" a copy).
TEST_F(DuplicateFinderTest, TheRemovedSetLeavesOutWhatMovedAndHandsAFileToItsNextName) {
    const std::string bytes = content(3000, 13);
    tmp.write("a", bytes);
    tmp.hardlink("a", "b");
    tmp.write("c", bytes);
    tmp.write("f/x", content(4000, 14));
    tmp.write("y", content(4000, 14));
    // One scan serves all three rows, and no file is moved on the disk. The rows differ in the
    // removed set alone.
    const NodeRef root = scan();
    const struct {
        const char* label;
        std::vector<std::string> moved;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"the carrying name moved: its further name stands for the file", {"a"}, {{"b", "c"}, {"f/x", "y"}}},
        {"a moved copy leaves its group", {"c"}, {{"f/x", "y"}}},
        {"a moved folder takes its files along", {"f"}, {{"a", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new set per row, so the names removed in one row are back in the next. The options
        // share ownership of it.
        auto removed = std::make_shared<RemovedNodes>();
        // For "f" the folder's node alone is inserted; the search must work out that "f/x" went
        // with it. That leaves "y" alone at its size, so the second group disappears.
        for (const std::string& path : c.moved) removed->insert(testing::nodeAt(root, path));
        DuplicateOptions options = kScreenOptions;
        options.removed = removed;
        auto groups = run(root, options, FileContentSource::system());
        ASSERT_TRUE(groups.ok());
        std::vector<std::vector<std::string>> found = relative(*groups);
        // The groups come by waste, 4000 before 3000. Sorting them by name lets the table be
        // written without regard to that.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.groups);
    }
}

// A file whose name scanned first (the one carrying its bytes) lies where
// the search does not look is found under its first further name that it
// searches, in group order, as a scan that met that name first would find
// it. The Trash's name sorts before the others ("home" < "x"), as a home's
// ".local" does; "y/copy" is a plain copy of the linked file.
TEST_F(DuplicateFinderTest, AFileWhoseFirstNameIsSkippedIsFoundUnderItsNextName) {
    const std::string bytes = content(3000, 15);
    const std::string inTrash = "home/.local/share/Trash/files/film";
    const struct {
        const char* label;
        std::vector<std::string> names;  // the linked file's names, the first written
        // Without the copy there is a single file under several names. Two of them can be searched
        // in that row, yet they must not be reported as duplicates of each other.
        bool withCopy = true;
        bool excludeHidden = false;
        std::vector<std::string> moved;  // into the removed set
        // Group order puts visible names before hidden ones and then goes by path. Of "x/z/film",
        // "w/.film" and "x/a/film" the second has the smallest path but is hidden, so "x/a/film"
        // stands for the file.
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"the first name lies in the Trash", {inTrash, "x/film"}, true, false, {}, {{"x/film", "y/copy"}}},
        {"of the names searched, the first in group order stands",
         {inTrash, "x/z/film", "w/.film", "x/a/film"}, true, false, {}, {{"x/a/film", "y/copy"}}},
        {"the first name lies in a skipped package", {"Tool.app/film", "x/film"}, true, false, {},
         {{"x/film", "y/copy"}}},
        {"the first name lies in a hidden folder left out", {".h/film", "x/film"}, true, true, {},
         {{"x/film", "y/copy"}}},
        {"the name that took the bytes of a moved one lies in the Trash", {"a/film", inTrash, "x/film"}, true,
         false, {"a/film"}, {{"x/film", "y/copy"}}},
        {"the first name is searched: no further name joins it", {"a/film", "x/film"}, true, false, {},
         {{"a/film", "y/copy"}}},
        {"the names of one file are no group", {inTrash, "x/film", "z/film"}, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        local.write(c.names.front(), bytes);
        // Each further name is linked to the first, so the names share one file and its bytes are
        // on the disk once.
        for (std::size_t i = 1; i < c.names.size(); ++i) local.hardlink(c.names.front(), c.names[i]);
        if (c.withCopy) local.write("y/copy", bytes);
        auto scanned = DiskScanner().scan(local.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        // Guards the setup: the scan must have met the first name before the second and marked the
        // second as a further link. Otherwise the row would not reach the case it describes.
        ASSERT_TRUE(testing::nodeAt(scanned->root, c.names[1])->isHardlinkDuplicate());
        DuplicateOptions options = kScreenOptions;
        options.excludeHidden = c.excludeHidden;
        if (!c.moved.empty()) {
            auto removed = std::make_shared<RemovedNodes>();
            // With "a/film" gone, the file passes to its next name, which here lies in the Trash
            // and is not searched either. The search has to go on to "x/film".
            for (const std::string& path : c.moved) removed->insert(testing::nodeAt(scanned->root, path));
            options.removed = removed;
        }
        // This service knows the home trash and no volume trashes.
        const TrashService service(local / "home", local / "home/.local/share/Trash",
                                   [] { return std::vector<std::string>(); },
                                   TrashService::defaultTrashItem(local / "unused"));
        auto groups = DuplicateFinder::find(scanned->root, options, service, {}, {}, FileContentSource::system(), 2);
        ASSERT_TRUE(groups.ok());
        EXPECT_EQ(relativeNames(*groups, local.path()), c.groups);
    }
}

TEST_F(DuplicateFinderTest, EveryNameOfALinkedFileIsExaminedOnTheThreadsAndOneIsKept) {
    // Twelve files with three names each (one hidden) and a real copy each,
    // and twelve linked files with no copy. With further links as candidates
    // every name reaches the first-block stage on the hashing threads; one
    // name per file remains, the first in group order.
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        // Each i has a size of its own, 3000 to 3110 here and 5000 to 5110 for the files without a
        // copy. No two sets share a size, so each is decided by itself.
        const std::string bytes = content(3000 + 10 * i, 60 + i);
        tmp.write("b/x" + n, bytes);
        // "a/.h0" has the smallest path of the three names but is hidden, so "b/x0" comes first in
        // group order and is the name kept.
        tmp.hardlink("b/x" + n, "a/.h" + n);
        tmp.hardlink("b/x" + n, "c/y" + n);
        tmp.write("d/copy" + n, bytes);
        // Two names with equal digests but one file behind them: this must give no group.
        tmp.write("e/alone" + n, content(5000 + 10 * i, 90 + i));
        tmp.hardlink("e/alone" + n, "e/link" + n);
    }
    WatchedSource source;

    auto groups = run(scan(), {.minimumSize = 1, .excludePackages = true}, source);

    ASSERT_TRUE(groups.ok());
    std::vector<std::vector<std::string>> expected;
    // Each group wastes one copy, 3000 + 10 * i bytes, so the largest i comes first: 3110 for 11
    // down to 3000 for 0.
    for (int i = 11; i >= 0; --i) {
        const std::string n = std::to_string(i);
        expected.push_back({"b/x" + n, "d/copy" + n});
    }
    EXPECT_EQ(relative(*groups), expected);
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        // The contents fit into the first block, so one open per name is enough. An open of each
        // name, and not just of the one kept, shows that names of one file are brought together
        // after this stage and not before it.
        for (const std::string& name : {"a/.h" + n, "b/x" + n, "c/y" + n})
            EXPECT_EQ(source.opens(tmp / name), 1) << name;
    }
    for (const DuplicateGroup& group : *groups) {
        ASSERT_EQ(group.identities.size(), 2u);
        // Identities stand in the same order as the files. The one at index 0 must belong to the
        // name that was kept.
        EXPECT_EQ(group.identities[0], platform::lstatIdentity(group.files[0]->path()));
    }
}

TEST_F(DuplicateFinderTest, TheRootIsNeverSkippedAndInaccessibleFoldersAre) {
    const std::string bytes = content(3000, 11);
    tmp.write("a", bytes);
    tmp.write("b", bytes);
    tmp.write("locked/c", bytes);
    TreeBuilder builder(tmp.path());
    // The empty name stands for the root. Each of its three flags would keep a folder below it out
    // of this search, but the folder the user chose is searched all the same.
    builder.folder("",
                   {FileNodeFlags::hidden, FileNodeFlags::package, FileNodeFlags::inaccessible});
    builder.file("a", 3000);
    builder.file("b", 3000);
    // The file "locked/c" can be read on the disk and equals the other two. The flag in the tree
    // alone is what keeps it out.
    builder.folder("locked", FileNodeFlags::inaccessible);
    builder.file("locked/c", 3000);
    const NodeRef root = builder.build();

    auto groups = run(root,
                      {.minimumSize = 1,
                       .excludePackages = true,
                       .excludeHidden = true,
                       .excludeHardlinkDuplicates = true},
                      FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    EXPECT_EQ(relative(*groups), (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST_F(DuplicateFinderTest, SpecialFilesAreNeverOpenedEvenWhenNotFlagged) {
    // A tree that calls two FIFOs plain files of 0 bytes: they must still be
    // left alone, since opening a FIFO for reading could wait for ever.
    tmp.fifo("p1");
    tmp.fifo("p2");
    TreeBuilder builder(tmp.path());
    builder.file("p1", 0);
    builder.file("p2", 0);
    WatchedSource source;

    auto groups =
        run(builder.build(),
            {.minimumSize = 0, .excludePackages = true, .excludeHardlinkDuplicates = true}, source);

    ASSERT_TRUE(groups.ok());
    EXPECT_TRUE(groups->empty());
    // Zero opens, not just zero groups: the files must be turned away before the source is asked
    // for them.
    EXPECT_EQ(source.totalOpens(), 0);
    // And a direct open of a FIFO answers at once without a digest.
    const platform::FileIdentity identity{0, 0, 10, true};
    // The claimed identity does not help. A path that is no regular file gives no digest, and the
    // call must return without waiting for a writer.
    EXPECT_EQ(DuplicateFinder::hashPrefix(tmp / "p1", identity, FileContentSource::system()),
              std::nullopt);
    EXPECT_FALSE(platform::RegularFileReader::open(tmp / "p1").ok());
}

// ---------------------------------------------------------------------------
// Order inside a group

TEST_F(DuplicateFinderTest, VisibleCopiesComeFirstThenPathOrder) {
    // Order is by bytes: 'B' (0x42) comes before 'a' (0x61), and 0xC3 after 'z' (0x7A). In the
    // last row the decomposed name starts with 'e' (0x65) and would come first as it stands.
    // Composed, it is C3 A9 78, which has the other name C3 A9 as its beginning and so comes after
    // it.
    const struct {
        const char* label;
        std::vector<std::string> names;
        std::vector<std::string> order;
    } cases[] = {
        {"hidden last whatever the path", {"z", ".a"}, {"z", ".a"}},
        {"path order, not name order", {"a/z", "b/a"}, {"a/z", "b/a"}},
        {"case-sensitive", {"a", "B"}, {"B", "a"}},
        {"non-ASCII after ASCII", {"\xC3\xA4", "z"}, {"z", "\xC3\xA4"}},
        {"decomposed names compare in composed form",
         {"e\xCC\x81x", "\xC3\xA9"},
         {"\xC3\xA9", "e\xCC\x81x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        for (const std::string& name : c.names) local.write(name, "same bytes");
        auto scanned = DiskScanner().scan(local.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        auto groups = DuplicateFinder::find(scanned->root, kScreenOptions, trash(), {}, {},
                                            FileContentSource::system(), 1);
        ASSERT_TRUE(groups.ok());
        ASSERT_EQ(groups->size(), 1u);
        std::vector<std::string> order;
        // The names read back here are the bytes on the disk. The composed form serves the
        // comparison and does not replace the name.
        for (const NodeRef& file : (*groups)[0].files) {
            order.push_back(file->path().substr(local.path().size() + 1));
        }
        EXPECT_EQ(order, c.order);
    }
}

// ---------------------------------------------------------------------------
// Files that change or fail between stages

TEST_F(DuplicateFinderTest, FilesThatChangeOrFailToReadDropOut) {
    // Three whole mebibytes and 17 bytes, so the files need several reads and end in a short one.
    const std::string bytes = content(3 * 1048576 + 17, 13);
    const struct {
        const char* label;
        // Called after the scan and before the search. The hooks it sets therefore act on files
        // whose size and identity the tree already holds.
        std::function<void(WatchedSource&, TempDir&)> arrange;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"unchanged", [](WatchedSource&, TempDir&) {}, {{"a", "b", "c"}}},
        {"rewritten between first block and whole file",
         [&](WatchedSource& s, TempDir& t) {
             s.beforeOpen = [&, path = t / "c"](const std::string& p, int n) {
                 // Open number 2 is the one for the whole file. The new content has the same size
                 // and the same first block, so the earlier stages have nothing to object to.
                 if (p == path && n == 2) t.write("c", lastByteChanged(bytes));
             };
         },
         {{"a", "b"}}},
        {"truncated after the scan",
         [&](WatchedSource& s, TempDir& t) {
             s.beforeOpen = [&, path = t / "c"](const std::string& p, int n) {
                 // Cut to 100 bytes just before the first open, the file no longer has the size
                 // that brought it into the set.
                 if (p == path && n == 1) ::truncate(path.c_str(), 100);
             };
         },
         {{"a", "b"}}},
        {"read error part-way",
         [&](WatchedSource& s, TempDir& t) {
             s.readError = [path = t / "c"](const std::string& p, std::int64_t offset) {
                 // The first block is read at offset 0 and passes; the whole-file read fails from
                 // the second mebibyte on. The other two files must still be compared to their
                 // end.
                 return p == path && offset >= 1048576 ? EIO : 0;
             };
         },
         {{"a", "b"}}},
        {"read error in the first block",
         [&](WatchedSource& s, TempDir& t) {
             s.readError = [path = t / "a"](const std::string& p, std::int64_t) {
                 // Fails at once, in the first stage. Taking "a" out shows that the group does not
                 // depend on its first member.
                 return p == path ? EIO : 0;
             };
         },
         {{"b", "c"}}},
        {"replaced by another file of the same size",
         [&](WatchedSource& s, TempDir& t) {
             s.beforeOpen = [&, path = t / "c"](const std::string& p, int n) {
                 if (p != path || n != 2) return;
                 // The new file has the same bytes and size, and the rename puts it in place in
                 // one step. Just its identity tells it from the file read before, and that is
                 // enough to drop it, although its content would match.
                 t.write("c.new", bytes);
                 ::rename((t / "c.new").c_str(), path.c_str());
             };
         },
         {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        local.write("a", bytes);
        local.write("b", bytes);
        local.write("c", bytes);
        auto scanned = DiskScanner().scan(local.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        // A new source per row, so that open numbers start at 1 again.
        WatchedSource source;
        c.arrange(source, local);
        auto groups =
            DuplicateFinder::find(scanned->root, kScreenOptions, trash(), {}, {}, source, 2);
        ASSERT_TRUE(groups.ok());
        EXPECT_EQ(relativeNames(*groups, local.path()), c.groups);
    }
}

TEST_F(DuplicateFinderTest, SetsReadSideBySideSplitByContent) {
    // Equal first blocks everywhere; two pairs of equal content; one file
    // alone; and a set larger than the side-by-side limit.
    const std::string x = content(700000, 41);
    const std::string y = lastByteChanged(x);
    std::string z = x;
    // Flips one bit far behind the first block, which sets this file apart from x and from y in
    // the middle of the reading.
    z[400000] = static_cast<char>(z[400000] ^ 1);
    tmp.write("p/a", x);
    tmp.write("p/b", y);
    tmp.write("p/c", x);
    tmp.write("p/d", y);
    tmp.write("p/e", z);
    const std::string many = content(300000, 43);
    // Ten copies waste 9 * 300000 bytes, more than the 700000 of each pair, so this group comes
    // first.
    for (int i = 0; i < 10; ++i) tmp.write("q/" + std::to_string(i), many);

    auto groups = run(scan(), kScreenOptions, FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    auto names = relative(*groups);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].size(), 10u);  // 2,700,000 wasted bytes
    // The two pairs waste the same amount, so they are sorted here by name before they are
    // compared.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names[1], (std::vector<std::string>{"p/a", "p/c"}));
    EXPECT_EQ(names[2], (std::vector<std::string>{"p/b", "p/d"}));
    EXPECT_NE((*groups)[1].id, (*groups)[2].id);
    // Ten files of the large set and four in the two pairs make 14.
    EXPECT_EQ(reports.back().processed, 14);  // p/e has no whole-file digest
    // Side by side and file by file, each file keeps the identity (times
    // included) of the descriptor it was read through.
    for (const DuplicateGroup& group : *groups) {
        ASSERT_EQ(group.identities.size(), group.files.size());
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            EXPECT_EQ(group.identities[i], platform::lstatIdentity(group.files[i]->path())) << group.files[i]->path();
        }
    }
}

TEST_F(DuplicateFinderTest, SideBySideDigestsEqualFileByFileDigests) {
    // With a whole number of chunks there is no short last read, so the end of the file has to be
    // noticed in some other way.
    const std::string x = content(3 * DuplicateFinder::kTogetherChunkBytes, 47);  // exact chunks
    tmp.write("a", x);
    tmp.write("b", x);
    tmp.write("c", lastByteChanged(x));
    std::vector<DuplicateFinder::Candidate> files;
    for (const char* name : {"a", "b", "c"}) {
        // The node is null because hashing works from the path and the identity. The identity is
        // read from the disk, and the file opened must match it.
        files.push_back({nullptr, tmp / name, *platform::lstatIdentity(tmp / name)});
    }
    std::int64_t read = 0;

    auto together = DuplicateFinder::hashTogether(files, FileContentSource::system(), {}, &read);

    ASSERT_TRUE(together.ok());
    auto alone =
        DuplicateFinder::hashFull(tmp / "a", files[0].identity, FileContentSource::system(), {});
    // Two things are checked: that the call succeeded, and that it holds a digest. A successful
    // call can also come back without one.
    ASSERT_TRUE(alone.ok() && alone.value());
    // The same content, each with the identity of its own descriptor.
    const auto sameContent = [&alone](const std::optional<DuplicateFinder::Digest>& digest,
                                      const platform::FileIdentity& file) {
        // The digest's bytes and hash must agree with the separate read, but the identity must be
        // that of the file passed in. Equal files still have different identities.
        return digest && digest->sha256 == alone.value()->sha256 && digest->bytesRead == alone.value()->bytesRead &&
               digest->file == file;
    };
    EXPECT_EQ(alone.value()->file, files[0].identity);
    EXPECT_TRUE(sameContent((*together)[0], files[0].identity));
    EXPECT_TRUE(sameContent((*together)[1], files[1].identity));
    // "c" has no partner with the same content, so it gets no digest.
    EXPECT_EQ((*together)[2], std::nullopt);
    // All three files are read to the end, as "c" differs in its last byte only. An earlier
    // difference would have let it drop out sooner.
    EXPECT_EQ(read, 3 * static_cast<std::int64_t>(x.size()));

    // A member that fails to read part-way leaves the others comparing.
    WatchedSource failing;
    failing.readError = [path = tmp / "b"](const std::string& p, std::int64_t offset) {
        // The first read at offset 0 succeeds, so the file has already matched the others when it
        // fails.
        return p == path && offset > 0 ? EIO : 0;
    };
    tmp.write("d", x);
    // Takes the place of "c", so the three files now have equal content, and the failure is the
    // one reason left for a missing digest.
    files[2] = {nullptr, tmp / "d", *platform::lstatIdentity(tmp / "d")};
    auto partly = DuplicateFinder::hashTogether(files, failing, {});
    ASSERT_TRUE(partly.ok());
    EXPECT_TRUE(sameContent((*partly)[0], files[0].identity));
    EXPECT_EQ((*partly)[1], std::nullopt);
    EXPECT_TRUE(sameContent((*partly)[2], files[2].identity));
}

TEST_F(DuplicateFinderTest, TwoDifferentFilesThatBothFailPartWayNeverGroup) {
    // Equal in their first mebibyte, different after it; both fail to read
    // beyond it. A digest of what was read would call them equal.
    const std::string first = content(2 * 1048576, 17);
    tmp.write("a", first);
    tmp.write("b", lastByteChanged(first));
    WatchedSource source;
    source.readError = [](const std::string&, std::int64_t offset) {
        return offset >= 1048576 ? EIO : 0;
    };

    auto groups = run(scan(), kScreenOptions, source);

    ASSERT_TRUE(groups.ok());
    EXPECT_TRUE(groups->empty());
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(DuplicateFinderTest, ProgressReportsFollowThePhases) {
    const std::string bytes = content(300000, 19);
    tmp.write("a", bytes);
    tmp.write("b", bytes);
    tmp.write("c", lastByteChanged(bytes));
    tmp.write("d", content(300000, 20));
    tmp.write("e", "unique size");

    auto groups = run(scan(), kScreenOptions, FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    // Reports within one phase may be dropped by time, so their exact number is not fixed. The
    // first and last are compared in full, and those between by phase.
    ASSERT_GE(reports.size(), 3u);
    // Four files share the size 300000. "e" is alone at its size and is no candidate, so 4 of 5
    // files are counted, in one size group.
    EXPECT_EQ(reports.front(), (DuplicateProgress{.phase = Phase::collecting,
                                                  .processed = 4,
                                                  .total = 4,
                                                  .bytesHashed = 0,
                                                  .candidateCount = 4,
                                                  .sizeGroupCount = 1}));
    // c differs from a and b in its last byte only: it is read whole, but
    // gets no whole-file digest, since no other file shares its content.
    EXPECT_EQ(reports.back(), (DuplicateProgress{.phase = Phase::done,
                                                 .processed = 2,
                                                 .total = 2,
                                                 .bytesHashed = 4 * 65536 + 3 * 300000,
                                                 .candidateCount = 4,
                                                 .sizeGroupCount = 1}));
    // The order of the enumerators is the order of the phases. Equal neighbours are allowed; a
    // step back is not.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1].phase, reports[i].phase);
    }
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const auto& r) { return r.phase == Phase::prehashing; }));
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const auto& r) { return r.phase == Phase::hashing; }));
}

TEST_F(DuplicateFinderTest, NothingToCompareStillEndsWithDone) {
    tmp.write("a", "one");
    tmp.write("b", "three");

    auto groups = run(scan(), kScreenOptions, FileContentSource::system());

    ASSERT_TRUE(groups.ok());
    EXPECT_TRUE(groups->empty());
    // Sizes 3 and 5 leave no candidates. The two reading phases are then left out altogether, but
    // a viewer still gets a last report to end on.
    EXPECT_EQ(reports, (std::vector<DuplicateProgress>{{Phase::collecting, 0, 0, 0, 0, 0},
                                                       {Phase::done, 0, 0, 0, 0, 0}}));
}

TEST(DuplicateProgressThrottle, DropsSamePhaseReportsWithinATenthOfASecond) {
    using namespace std::chrono_literals;
    // The throttle reads its time through a callback, so the test sets the clock by hand and never
    // waits.
    std::chrono::steady_clock::time_point now{};
    std::vector<DuplicateProgress> delivered;
    DuplicateProgressThrottle throttle([&](const DuplicateProgress& p) { delivered.push_back(p); },
                                       [&] { return now; });
    // A report passes if its phase is new or 100 ms have gone by since the last one delivered: 99
    // ms is too early, 100 ms is enough. sendNow passes at 130 ms and restarts the wait, so 140 ms
    // is dropped. Reports of the last phase pass even 1 ms apart, so the end is not lost.
    const struct {
        std::chrono::milliseconds at;
        Phase phase;
        bool now;  // sendNow
        bool delivered;
    } steps[] = {
        {0ms, Phase::collecting, false, true},   {50ms, Phase::collecting, false, false},
        {99ms, Phase::collecting, false, false}, {100ms, Phase::collecting, false, true},
        {110ms, Phase::prehashing, false, true}, {120ms, Phase::prehashing, false, false},
        {130ms, Phase::prehashing, true, true},  {140ms, Phase::prehashing, false, false},
        {150ms, Phase::hashing, false, true},    {151ms, Phase::done, false, true},
        {152ms, Phase::done, false, true},
    };
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        now = std::chrono::steady_clock::time_point{} + steps[i].at;
        // The step's number travels in `processed`, so the check below can tell which report
        // arrived and not just that one did.
        const DuplicateProgress progress{steps[i].phase, static_cast<std::int64_t>(i), 0, 0, 0, 0};
        steps[i].now ? throttle.sendNow(progress) : throttle.send(progress);
        if (steps[i].delivered) ++expected;
        ASSERT_EQ(delivered.size(), expected) << "step " << i;
        if (steps[i].delivered) {
            EXPECT_EQ(delivered.back().processed, static_cast<std::int64_t>(i));
        }
    }
}

TEST(DuplicatePhase, RawValues) {
    EXPECT_EQ(rawValue(Phase::collecting), "collecting");
    EXPECT_EQ(rawValue(Phase::done), "done");
    for (Phase phase : kAllDuplicatePhases) {
        EXPECT_EQ(duplicatePhaseFromRawValue(rawValue(phase)), phase);
    }
    EXPECT_EQ(duplicatePhaseFromRawValue("Done"), std::nullopt);
    // A default-made error means a cancelled search; a failed one carries its own text.
    EXPECT_EQ(DuplicateError{}.message(), "The duplicate search was cancelled.");
}

// ---------------------------------------------------------------------------
// Cancellation

TEST_F(DuplicateFinderTest, CancellingInEachStageGivesNoGroups) {
    // Larger than the first block, so the search has work to do in both reading phases and can be
    // stopped in each.
    const std::string bytes = content(5 * 1048576, 23);
    for (int i = 0; i < 4; ++i) tmp.write("f" + std::to_string(i), bytes);
    const NodeRef root = scan();

    for (Phase stopAt : {Phase::prehashing, Phase::hashing}) {
        SCOPED_TRACE(std::string(rawValue(stopAt)));
        std::stop_source stop;
        std::vector<DuplicateProgress> seen;
        auto groups = DuplicateFinder::find(
            root, kScreenOptions, trash(),
            [&](const DuplicateProgress& p) {
                seen.push_back(p);
                // Requested from inside the report, which places the stop in the wanted phase
                // without any timing.
                if (p.phase == stopAt) stop.request_stop();
            },
            stop.get_token(), FileContentSource::system(), 2);
        ASSERT_FALSE(groups.ok());
        EXPECT_EQ(groups.error(), DuplicateError{});
        EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                                 [](const auto& p) { return p.phase == Phase::done; }));
        // After the stop no later phase may begin, so the last report seen is still from this one.
        EXPECT_EQ(seen.back().phase, stopAt);
    }

    std::stop_source already;
    already.request_stop();
    std::vector<DuplicateProgress> seen;
    auto groups = DuplicateFinder::find(
        root, kScreenOptions, trash(), [&](const DuplicateProgress& p) { seen.push_back(p); },
        already.get_token(), FileContentSource::system(), 2);
    ASSERT_FALSE(groups.ok());
    // Stopped before it starts, the search gives not even the first collecting report.
    EXPECT_TRUE(seen.empty());
}

TEST_F(DuplicateFinderTest, CancellingWhileCollectingStopsTheWalk) {
    TreeBuilder builder(tmp.path());
    // These files exist in the tree alone. 40000 is more than twice 16384, so much of the walk is
    // still ahead when the first report comes.
    for (int i = 0; i < 40000; ++i)
        builder.file("d" + std::to_string(i % 50) + "/f" + std::to_string(i), 10);
    const NodeRef root = builder.build();
    std::stop_source stop;
    std::vector<DuplicateProgress> seen;

    auto groups = DuplicateFinder::find(
        root, kScreenOptions, trash(),
        [&](const DuplicateProgress& p) {
            seen.push_back(p);
            stop.request_stop();
        },
        stop.get_token(), FileContentSource::system(), 2);

    ASSERT_FALSE(groups.ok());
    ASSERT_EQ(seen.size(), 1u);
    // The total is 0 because it is not known during the walk. The candidate count is compared with
    // itself, which leaves it open while the other fields are fixed.
    EXPECT_EQ(seen[0], (DuplicateProgress{.phase = Phase::collecting,
                                          .processed = 16384,
                                          .total = 0,
                                          .bytesHashed = 0,
                                          .candidateCount = seen[0].candidateCount,
                                          .sizeGroupCount = 0}));
}

TEST_F(DuplicateFinderTest, CancellingWhileReadingStopsWithinAChunkPerThread) {
    const std::string bytes = content(8 * 1048576, 29);
    for (int i = 0; i < 4; ++i) tmp.write("f" + std::to_string(i), bytes);
    const NodeRef root = scan();
    std::stop_source stop;
    std::atomic<int> readsAfterStop{0};
    WatchedSource source;
    source.afterRead = [&](std::size_t bytes) {
        // Tested first, so the read that causes the stop is not counted, but each one that ends
        // after it is.
        if (stop.stop_requested()) {
            ++readsAfterStop;
            return;
        }
        // Stop once the first whole-file chunk has been read.
        if (bytes == DuplicateFinder::kTogetherChunkBytes) stop.request_stop();
    };

    auto groups = run(root, kScreenOptions, source, stop.get_token());

    ASSERT_FALSE(groups.ok());
    // The four copies are read side by side: the round in progress ends,
    // at most one chunk of each other file.
    EXPECT_LE(readsAfterStop.load(), 3);
}

// ---------------------------------------------------------------------------
// The search on its own thread

TEST_F(DuplicateFinderTest, SearchRunsOnItsOwnThread) {
    tmp.write("a", "same");
    tmp.write("b", "same");
    const std::thread::id caller = std::this_thread::get_id();
    // Starts as true and is cleared by a report that arrives on the calling thread.
    std::atomic<bool> calledElsewhere{true};

    auto search =
        DuplicateSearch::start(scan(), kScreenOptions, trash(), [&](const DuplicateProgress&) {
            if (std::this_thread::get_id() == caller) {
                calledElsewhere = false;
            }
        });
    auto groups = search->result();

    ASSERT_TRUE(groups.ok());
    // Two steps lead to the list: one through the result, one through the pointer that shares the
    // groups.
    EXPECT_EQ(relative(**groups), (std::vector<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_TRUE(search->isFinished());
    EXPECT_TRUE(calledElsewhere);
    EXPECT_TRUE(search->result().ok());  // the same answer again
}

TEST_F(DuplicateFinderTest, CancelledSearchAnswersCancelled) {
    const std::string bytes = content(8 * 1048576, 31);
    for (int i = 0; i < 4; ++i) tmp.write("f" + std::to_string(i), bytes);
    // This mutex guards both flags. The search sets `hashing` and waits for `cancelled`; the test
    // does the reverse. Neither side relies on sleeping.
    std::mutex m;
    std::condition_variable cv;
    bool hashing = false;
    bool cancelled = false;

    // The search waits in its first prehashing report until it was
    // cancelled, so the cancellation lands while it works.
    auto search =
        DuplicateSearch::start(scan(), kScreenOptions, trash(), [&](const DuplicateProgress& p) {
            if (p.phase != Phase::prehashing) return;
            std::unique_lock lock(m);
            hashing = true;
            cv.notify_all();
            // Waiting lets go of the mutex, which is how the test gets in. Later reports of this
            // phase find `cancelled` already true and pass straight through.
            cv.wait(lock, [&] { return cancelled; });
        });
    {
        std::unique_lock lock(m);
        // The condition is tested before waiting, so it does not matter if the search got there
        // first and its notification has already gone by.
        cv.wait(lock, [&] { return hashing; });
        // Must return without waiting for the search, which cannot go on until `cancelled` is set
        // below. The second call must change nothing.
        search->cancel();
        search->cancel();
        cancelled = true;
        cv.notify_all();
    }
    // Asked for after the block above has given up the mutex. While it was held, the search could
    // not leave its wait, and this call would never return.
    auto groups = search->result();

    ASSERT_FALSE(groups.ok());
    EXPECT_EQ(groups.error(), DuplicateError{});
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST_F(DuplicateFinderTest, ADroppedSearchIsCancelledWithoutWaitingForIt) {
    const std::string bytes = content(2 * 1048576, 7);
    for (int i = 0; i < 3; ++i) tmp.write("f" + std::to_string(i), bytes);
    // Two one-way gates: the first tells the test that the search is inside its callback, the
    // second keeps it there until the test lets it go.
    std::latch inCallback(1);
    std::latch release(1);
    testing::CompletionLog log;
    {
        // The once_flag sits behind a shared pointer because it can be neither copied nor moved,
        // while a callback kept in a std::function must be copyable. The other names are captured
        // by reference, so they have to live until the job has ended.
        auto search = DuplicateSearch::start(
            scan(), kScreenOptions, trash(),
            [&, once = std::make_shared<std::once_flag>()](const DuplicateProgress& p) {
                if (p.phase != Phase::prehashing) return;
                std::call_once(*once, [&] {
                    inCallback.count_down();
                    release.wait();
                });
            },
            log.recorder<std::shared_ptr<DuplicateSearch>>(nullptr));
        log.handleStored.count_down();
        inCallback.wait();
        // The search is held in its callback: a destructor that joined would hang here.
    }
    // Comes after the block, so the handle is destroyed while the search is still held. Released
    // any earlier, the search might end by itself and nothing would be shown.
    release.count_down();
    // The job outlives its handle and still reports its end, as cancelled, to the completion
    // callback.
    EXPECT_EQ(log.waitForCall(), JobOutcome::cancelled());
    // Waits for the job's end before the latches and the log that its callbacks refer to go out of
    // scope.
    EXPECT_TRUE(testing::waitForJobsToEnd());
    std::lock_guard lock(log.mutex);
    // The completion must come exactly once, also when the handle is gone.
    EXPECT_EQ(log.calls, 1);
}

TEST_F(DuplicateFinderTest, AThrowingProgressCallbackFailsTheSearchInsteadOfCancellingIt) {
    tmp.write("a", "same");
    tmp.write("b", "same");
    auto search = DuplicateSearch::start(
        scan(), kScreenOptions, trash(),
        [](const DuplicateProgress&) { throw std::runtime_error("the viewer went away"); });
    const auto groups = search->result();
    ASSERT_FALSE(groups.ok());
    EXPECT_EQ(groups.error(), DuplicateError::failed("the viewer went away"));
    EXPECT_EQ(groups.error().message(), "The duplicate search failed: the viewer went away");
    EXPECT_EQ(search->outcome(), JobOutcome::failed("the viewer went away"));
    // A failed search has no groups to offer, so the attempt gives an empty pointer.
    EXPECT_FALSE(search->tryResult());
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

TEST_F(DuplicateFinderTest, ASucceededSearchSharesItsGroupsAndKeepsItsNewestReport) {
    tmp.write("a", "same");
    tmp.write("b", "same");
    auto search = DuplicateSearch::start(scan(), kScreenOptions, trash(), {});
    const auto groups = search->result();
    ASSERT_TRUE(groups.ok());
    // Compares the pointers, not the lists: equal means the same object in memory.
    EXPECT_EQ(groups.value(), search->tryResult());  // one shared list, not a copy
    // No progress callback was passed, yet the newest report is kept and can be asked for.
    ASSERT_TRUE(search->latestProgress());
    EXPECT_EQ(search->latestProgress()->phase, Phase::done);
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

}  // namespace
}  // namespace tarnwick
