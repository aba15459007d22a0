// Tests of the directory reader over real folders built at test time, of its
// record parser and failure paths through an injected getdents64, of clone
// sizes on a loop-mounted Btrfs image, and of the fake listing source.
#include "TarnwickCore/Scan/DirectoryReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Support/FakeDirectorySource.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/DirectoryListing.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn in
// BtrfsVolume::run, so that the spawned tools inherit the environment of the test.
extern char** environ;

namespace tarnwick {
namespace {

using testing::FakeDirectorySource;
using testing::TempDir;

// ---- helpers ----------------------------------------------------------------

struct Listing {
    // What readEntries answered. It stays false when the folder could not be opened, so a test
    // that expects a complete listing fails there as well.
    bool complete = false;
    std::vector<RawDirectoryEntry> entries;

    // Gives the first entry of that name, or null when there is none. The pointer leads into
    // `entries`, so it holds only as long as this listing lives and its vector is left unchanged.
    const RawDirectoryEntry* find(const std::string& name) const {
        for (const RawDirectoryEntry& entry : entries)
            if (entry.name == name) return &entry;
        return nullptr;
    }
    // A multiset keeps duplicates. With a plain set, an entry that was listed twice would go
    // unnoticed in the comparisons.
    std::multiset<std::string> names() const {
        std::multiset<std::string> result;
        for (const RawDirectoryEntry& entry : entries) result.insert(entry.name);
        return result;
    }
};

// Answers 0 when the path cannot be examined, without recording a test failure. A symbolic link
// gives the device of the link itself.
std::uint64_t deviceOf(const std::string& path) {
    auto metadata = PathMetadata::lstat(path);
    return metadata ? metadata->deviceID : 0;
}

// Opens, reads and closes one folder. The reader comes in by reference because its counters and
// its memory of refusing devices carry over from one folder to the next, which some tests check by
// listing two folders with one reader.
Listing listFolder(DirectoryReader& reader, const std::string& path) {
    Listing listing;
    auto fd = DirectoryReader::openDirectory(path);
    if (!fd) {
        // ADD_FAILURE records the failure and lets the function go on. A fatal ASSERT would not
        // compile here, because it returns without a value and this function answers a Listing.
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(fd.error().errorNumber);
        return listing;
    }
    // The reader remembers a refusal under the device number it is given here, so tests must ask
    // isDeviceUnsupported with the same deviceOf value.
    listing.complete = reader.readEntries(*fd, deviceOf(path), listing.entries);
    DirectoryReader::closeDirectory(*fd);
    return listing;
}

// With true the reader goes straight to the readdir listing, which it counts as a fallback. With
// false it tries getdents64 first.
DirectoryReader makeReader(bool plainOnly) {
    DirectoryReader::Options options;
    options.plainListingOnly = plainOnly;
    return DirectoryReader(options);
}

// One getdents64 record as the kernel lays it out, padded to 8 bytes.
void appendRecord(std::vector<std::byte>& buffer, std::uint64_t inode, std::uint8_t type,
                  const std::string& name) {
    // Header, name and NUL, rounded up to a multiple of 8 by integer division. With the 19-byte
    // header, "real" gives (19 + 4 + 1 + 7) / 8 * 8 = 24 bytes, and "first", one byte longer,
    // gives 32.
    const std::size_t length = (platform::kDirentHeaderSize + name.size() + 1 + 7) / 8 * 8;
    const std::size_t start = buffer.size();
    // The new bytes are zero, so the NUL after the name and the padding are in place without being
    // written below.
    buffer.resize(start + length, std::byte{0});
    const std::uint64_t offset = 0;
    const auto length16 = static_cast<std::uint16_t>(length);
    // The fields lie at fixed offsets: inode at 0, offset at 8, record length at 16, type at 18
    // and name from 19. Copying bytes avoids any need for alignment. Tests that damage a record
    // rely on the length being at offset 16.
    std::memcpy(buffer.data() + start, &inode, 8);
    std::memcpy(buffer.data() + start + 8, &offset, 8);
    std::memcpy(buffer.data() + start + 16, &length16, 2);
    std::memcpy(buffer.data() + start + 18, &type, 1);
    std::memcpy(buffer.data() + start + 19, name.data(), name.size());
}

// A getdents64 stand-in that plays back a script: each step either copies
// bytes into the buffer, answers a byte count or fails with an errno; after
// the script, 0.
struct ScriptedRecords {
    // Three kinds of step in one type, told apart in this order: passThrough wins, then non-empty
    // bytes, then the answer. The helpers below fill in one kind and leave the other fields
    // neutral.
    struct Step {
        std::vector<std::byte> bytes;  // copied into the buffer when not empty
        long answer = 0;  // answered when `bytes` is empty and not passing through; < 0: -errno
        bool passThrough = false;      // the real call, into the first `realLimit` bytes
        std::size_t realLimit = 0;
    };
    // Played from the front and used up, so a script serves one run of calls and cannot be
    // replayed.
    std::deque<Step> steps;
    // Counts each call, including those made after the script has run out. A test can thus show
    // that the reader did not call again.
    int calls = 0;

    static Step bytesStep(std::vector<std::byte> bytes) {
        return Step{std::move(bytes), 0, false, 0};
    }
    // A positive answer claims that many bytes without writing any, which lets a test lie about
    // the count. A negative one is an errno with its sign turned, such as -EIO.
    static Step answerStep(long answer) { return Step{{}, answer, false, 0}; }
    // The real call, into the first `limit` bytes of the buffer.
    static Step realStep(std::size_t limit) { return Step{{}, 0, true, limit}; }

    // Takes the place of the real call in the reader's options. It performs one step per call,
    // whatever descriptor it is given; the descriptor matters only to a step that passes through.
    Result<std::size_t, platform::SystemError> operator()(int fd, std::span<std::byte> buffer) {
        ++calls;
        // Zero is how getdents64 reports the end of a folder, so a script needs no closing step of
        // its own.
        if (steps.empty()) return std::size_t{0};
        // The step is moved out before pop_front, which destroys the element at the front.
        Step step = std::move(steps.front());
        steps.pop_front();
        // The kernel returns whole records only, so a small limit yields the first few entries and
        // leaves the descriptor placed after them. The limit must not exceed the size of the
        // buffer, as span::first requires.
        if (step.passThrough)
            return platform::readDirectoryRecords(fd, buffer.first(step.realLimit));
        if (step.bytes.empty()) {
            // Turns the sign back: a stored -EINVAL becomes an error with number EINVAL.
            if (step.answer < 0) return fail(platform::SystemError{static_cast<int>(-step.answer)});
            return static_cast<std::size_t>(step.answer);
        }
        // The size is not compared with the buffer here, so a scripted step has to fit into the
        // buffer the reader passes.
        std::memcpy(buffer.data(), step.bytes.data(), step.bytes.size());
        return step.bytes.size();
    }
};

// The lambda holds a shared pointer because the options, and the function in them, may be copied.
// Every copy then plays the same script, and the test can still read `calls` through its own
// pointer.
DirectoryReader readerWithScript(std::shared_ptr<ScriptedRecords> script) {
    DirectoryReader::Options options;
    options.readRecords = [script](int fd, std::span<std::byte> buffer) {
        return (*script)(fd, buffer);
    };
    return DirectoryReader(options);
}

// Sets both times of the path itself; AT_SYMLINK_NOFOLLOW keeps a link's target untouched. An
// ASSERT in a helper like this ends the helper and marks the test as failed, but the calling test
// runs on.
void setTimes(const std::string& path, timespec modification, timespec access) {
    // utimensat expects the access time first, the reverse of the parameter order here.
    const timespec times[2] = {access, modification};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << std::strerror(errno);
}

// Binding a Unix socket creates its node in the file system. The node outlives the descriptor, so
// the socket can be closed at once and still be listed.
void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array (108 bytes on Linux). The strict comparison leaves room for
    // the NUL that the copy below includes, and a very long temporary path fails here instead of
    // running over the array.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

// A failing statfs counts as no, so the caller then goes on as if extents could not be shared.
bool onCloneCapableFileSystem(const std::string& path) {
    struct statfs status {};
    return ::statfs(path.c_str(), &status) == 0 &&
           platform::fileSystemSharesExtents(static_cast<std::uint64_t>(status.f_type));
}

// ---- listing real folders, by either method ---------------------------------

class ReaderByMethod : public ::testing::TestWithParam<bool> {
  protected:
    // The test parameter: false for getdents64 with its fallback, true for the readdir listing
    // alone. Tests of this class run once for each.
    bool plainOnly() const { return GetParam(); }
    // GoogleTest builds a new fixture for each test and parameter, so the two methods do not see
    // each other's files.
    TempDir dir;
};

// The last argument names the two instances, so a failure reads as ".../Bulk" or ".../Plain" and
// not by index.
INSTANTIATE_TEST_SUITE_P(Methods, ReaderByMethod, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Plain" : "Bulk"; });

// The kernel still reports "." and ".." for an empty folder, so this shows that both methods leave
// them out and that nothing left over is not taken for a failure.
TEST_P(ReaderByMethod, FolderWithOnlyDotEntriesIsEmptyAndComplete) {
    dir.mkdir("empty");
    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "empty");
    EXPECT_TRUE(listing.complete);
    EXPECT_TRUE(listing.entries.empty());
    // One folder makes one attempt or one fallback, not both: an attempt that succeeds needs no
    // fallback, and a plain reader does not try getdents64 at all.
    EXPECT_EQ(reader.bulkAttemptCount(), plainOnly() ? 0u : 1u);
    EXPECT_EQ(reader.posixFallbackCount(), plainOnly() ? 1u : 0u);
}

TEST_P(ReaderByMethod, NamesComeBackByteExact) {
    // Names are bytes to Linux, not text. The list holds invalid UTF-8, control characters, a
    // leading dash, the same letter in composed and decomposed form, and 255 bytes, the longest
    // name common file systems take. Any decoding, trimming or normalizing would change at least
    // one of them.
    const std::vector<std::string> names = {
        "plain.txt",
        std::string("bad\xff\xfeutf8"),
        "line\nbreak",
        "-rf",
        " leading and trailing space ",
        "tab\tand\rcarriage",
        std::string("\xc3\xa9 composed"),
        std::string("e\xcc\x81 decomposed"),
        std::string(255, 'n'),
        ".hidden",
    };
    // Each file holds one byte, which is what the size check further down counts on.
    for (const std::string& name : names) dir.write("names/" + name, "x");

    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "names");
    ASSERT_TRUE(listing.complete);
    EXPECT_EQ(listing.names(), std::multiset<std::string>(names.begin(), names.end()));
    for (const RawDirectoryEntry& entry : listing.entries) {
        EXPECT_EQ(entry.errorCode, 0) << entry.name;
        EXPECT_EQ(entry.objectType, kObjectTypeRegular) << entry.name;
        EXPECT_EQ(entry.logicalSize, 1) << entry.name;
    }
}

// Eight entries, with four links among them whose targets are a folder, nothing at all, and each
// other. Following any link would change the type or fail.
TEST_P(ReaderByMethod, ObjectTypesAndLinksAreNeverFollowed) {
    dir.write("t/file", "12345");
    dir.mkdir("t/folder");
    dir.symlink("folder", "t/link-to-folder");
    dir.symlink("nowhere/at/all", "t/dangling");
    // The two links point at each other. Resolving either would end in ELOOP, so an error code of
    // 0 shows that the link itself was examined.
    dir.symlink("loop-b", "t/loop-a");
    dir.symlink("loop-a", "t/loop-b");
    dir.fifo("t/pipe");
    makeSocket(dir / "t/socket");

    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "t");
    ASSERT_TRUE(listing.complete);
    // Together with the lookup of eight expected names below, a count of eight leaves no room for
    // an extra or a doubled entry.
    ASSERT_EQ(listing.entries.size(), 8u);

    const std::map<std::string, std::uint32_t> expected = {
        {"file", kObjectTypeRegular},
        {"folder", kObjectTypeDirectory},
        {"link-to-folder", kObjectTypeSymlink},
        {"dangling", kObjectTypeSymlink},
        {"loop-a", kObjectTypeSymlink},
        {"loop-b", kObjectTypeSymlink},
        {"pipe", kObjectTypeFifo},
        {"socket", kObjectTypeSocket},
    };
    for (const auto& [name, type] : expected) {
        const RawDirectoryEntry* entry = listing.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->objectType, type) << name;
        EXPECT_EQ(entry->errorCode, 0) << name;
        // The link's own attributes, not its target's.
        const auto own = PathMetadata::lstat(dir / ("t/" + name));
        ASSERT_TRUE(own);
        EXPECT_EQ(entry->fileID, own->fileID) << name;
        EXPECT_EQ(entry->deviceID, own->deviceID) << name;
        EXPECT_EQ(entry->logicalSize, own->logicalSize) << name;
        EXPECT_EQ(entry->readerFlags, 0u) << name;
    }
    // The size of a symbolic link is the length of the target text it stores, here 14 bytes, even
    // though that target does not exist.
    EXPECT_EQ(listing.find("dangling")->logicalSize,
              static_cast<std::int64_t>(std::strlen("nowhere/at/all")));
    EXPECT_NE(listing.find("link-to-folder")->fileID, listing.find("folder")->fileID);
}

// Any execute bit marks an entry executable, by either method of reading
// (installed programs are known by it).
TEST_P(ReaderByMethod, ExecuteBitsAreReported) {
    // Each of the three execute bits is set alone once: 0744 for the owner, 0614 for the group,
    // 0605 for others. A check of the owner's bit only would miss the last two.
    const std::map<std::string, mode_t> modes = {
        {"plain", 0644}, {"owner", 0744}, {"group", 0614}, {"others", 0605}, {"all", 0755}};
    for (const auto& [name, mode] : modes) {
        dir.write("x/" + name, "#!/bin/sh\n");
        // chmod sets the exact bits, whereas the mode given when a file is created would first be
        // cut by the umask.
        ASSERT_EQ(::chmod((dir / ("x/" + name)).c_str(), mode), 0);
    }
    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "x");
    ASSERT_TRUE(listing.complete);
    for (const auto& [name, mode] : modes) {
        const RawDirectoryEntry* entry = listing.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->isExecutable, (mode & 0111) != 0) << name;
    }
}

// Logical and allocated size must come from different fields. A file of 64 MiB (67,108,864 bytes)
// without written data has the full logical size but few or no blocks.
TEST_P(ReaderByMethod, SparseFileAllocatesLessThanItsSize) {
    dir.sparse("s/sparse", 64 << 20);
    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "s");
    ASSERT_TRUE(listing.complete);
    const RawDirectoryEntry* entry = listing.find("sparse");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->logicalSize, 64 << 20);
    EXPECT_LT(entry->allocatedSize, entry->logicalSize);
    // How many blocks a hole-only file takes depends on the file system, so the exact figure is
    // compared with lstat and not with a constant.
    EXPECT_EQ(entry->allocatedSize, PathMetadata::lstat(dir / "s/sparse")->allocatedSize);
}

// Two names for one inode must agree in file and device number, the pair by which hard links can
// be recognized, and both must report a link count of 2. The unrelated file guards against a
// number that is the same for all.
TEST_P(ReaderByMethod, HardLinksShareFileIDAndCountLinks) {
    dir.writeSize("h/one", 1000);
    dir.hardlink("h/one", "h/two");
    dir.writeSize("h/single", 10);
    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "h");
    ASSERT_TRUE(listing.complete);
    const RawDirectoryEntry* one = listing.find("one");
    const RawDirectoryEntry* two = listing.find("two");
    // Checked before the pointers are used below; a fatal failure ends the test here instead of
    // following a null pointer.
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->linkCount, 2u);
    EXPECT_EQ(two->linkCount, 2u);
    EXPECT_EQ(one->fileID, two->fileID);
    EXPECT_EQ(one->deviceID, two->deviceID);
    // The device encoding of an entry and of lstat agree, so they compare.
    EXPECT_EQ(one->deviceID, deviceOf(dir / "h"));
    EXPECT_EQ(listing.find("single")->linkCount, 1u);
    EXPECT_NE(listing.find("single")->fileID, one->fileID);
}

// The reference date lies 978,307,200 seconds after the Unix epoch, so a time of 1,000,000,000
// becomes 21,692,800. Nanoseconds are dropped.
TEST_P(ReaderByMethod, TimesAreWholeSecondsSinceTheReferenceDate) {
    struct Case {
        const char* name;
        timespec modification;
        timespec access;
        double expectedModification;
        double expectedAccess;
    };
    // Times before 1970 show which way the fraction goes. Seconds -1 with 500,000,000 nanoseconds
    // is half a second before the epoch, and the expected -978,307,201 is -1 - 978,307,200: the
    // seconds field is taken as it is, rounding down and not towards zero.
    const std::vector<Case> cases = {
        {"billion", {1'000'000'000, 0}, {1'000'086'400, 0}, 21'692'800, 21'779'200},
        {"fraction dropped",
         {1'000'000'000, 999'999'999},
         {1'000'000'001, 1},
         21'692'800,
         21'692'801},
        {"reference date", {978'307'200, 0}, {978'307'199, 0}, 0, -1},
        {"before 1970", {-1, 500'000'000}, {0, 0}, -978'307'201, -978'307'200},
    };
    // All files get their times before the folder is listed, and the values are checked in a
    // second loop against that single listing.
    for (const Case& c : cases) {
        dir.write(std::string("times/") + c.name, "x");
        setTimes(dir / (std::string("times/") + c.name), c.modification, c.access);
    }
    DirectoryReader reader = makeReader(plainOnly());
    const Listing listing = listFolder(reader, dir / "times");
    ASSERT_TRUE(listing.complete);
    for (const Case& c : cases) {
        const RawDirectoryEntry* entry = listing.find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->modificationSeconds, c.expectedModification) << c.name;
        EXPECT_EQ(entry->accessSeconds, c.expectedAccess) << c.name;
    }
}

// One vector is handed to two calls, the fuller folder first. Three entries followed by one must
// leave one; appending would leave four, and writing over the front without shrinking would leave
// three.
TEST_P(ReaderByMethod, EntryArrayIsReplacedNotAppended) {
    dir.write("a/1", "");
    dir.write("a/2", "");
    dir.write("a/3", "");
    dir.write("b/only", "");
    DirectoryReader reader = makeReader(plainOnly());
    std::vector<RawDirectoryEntry> entries;
    for (const char* folder : {"a", "b"}) {
        auto fd = DirectoryReader::openDirectory(dir / folder);
        ASSERT_TRUE(fd);
        EXPECT_TRUE(reader.readEntries(*fd, deviceOf(dir / folder), entries));
        DirectoryReader::closeDirectory(*fd);
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "only");
}

TEST_P(ReaderByMethod, ListingADescriptorThatIsNotAFolderFails) {
    // Neither getdents64 (ENOTDIR) nor fdopendir can list a regular file: the
    // answer is a failed listing, never an empty folder.
    dir.write("file", "data");
    const int fd = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DirectoryReader reader = makeReader(plainOnly());
    // Starts with three blank entries to show that a failed listing clears the vector too. A
    // caller that overlooked the result would otherwise see entries of an earlier folder.
    std::vector<RawDirectoryEntry> entries(3);
    EXPECT_FALSE(reader.readEntries(fd, deviceOf(dir / "file"), entries));
    EXPECT_TRUE(entries.empty());
    ::close(fd);
}

TEST_P(ReaderByMethod, FolderThatNeedsManyBuffersIsListedCompletelyOnce) {
    // The names take 27 to 31 bytes, so their records take 48 or 56 bytes each, about 1.1 MB in
    // all. A much larger read buffer would call for more files, or the count of calls checked at
    // the end would drop.
    constexpr int kCount = 20'000;
    dir.mkdir("big");
    std::set<std::string> expected;
    for (int i = 0; i < kCount; ++i) {
        std::string name = "entry-with-a-longish-name-" + std::to_string(i);
        const int fd =
            ::open((dir / ("big/" + name)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // The name is moved into the set, so this has to stay the last use of it in the loop.
        expected.insert(std::move(name));
    }
    // Wrap the real call to see that the folder really took several buffers.
    auto calls = std::make_shared<int>(0);
    // The counter is held by a shared pointer, so that copies of the function inside the options
    // add to the same number the test reads.
    DirectoryReader::Options options;
    options.plainListingOnly = plainOnly();
    options.readRecords = [calls](int fd, std::span<std::byte> buffer) {
        ++*calls;
        return platform::readDirectoryRecords(fd, buffer);
    };
    DirectoryReader reader(options);
    const Listing listing = listFolder(reader, dir / "big");
    ASSERT_TRUE(listing.complete);
    EXPECT_EQ(listing.entries.size(), static_cast<std::size_t>(kCount));
    const std::multiset<std::string> names = listing.names();
    // Both containers are sorted, so equal ranges mean the same names, each exactly once. A name
    // lost or repeated at the border between two buffers would shift the comparison.
    EXPECT_TRUE(std::equal(names.begin(), names.end(), expected.begin(), expected.end()));
    if (!plainOnly()) {
        // A folder that fits into one buffer takes two calls, one with the records and one that
        // answers 0. More than two therefore means that the records came in several pieces. A
        // plain reader has no such calls to count.
        EXPECT_GT(*calls, 2);
    }
}

// ---- what only the getdents64 path does ---------------------------------------

TEST(DirectoryReaderBulk, RefusalAfterPartOfTheFolderRelistsEachEntryOnce) {
    // The refusal comes after some records were already delivered. The fallback has to start the
    // folder over and drop those records, or the first few files would be listed twice or be
    // missing.
    TempDir dir;
    std::set<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        expected.insert("file-" + std::to_string(i));
        dir.write("d/file-" + std::to_string(i), "x");
    }
    dir.write("e/other", "y");

    auto script = std::make_shared<ScriptedRecords>();
    // A record of a "file-N" name takes 32 bytes here, so 256 bytes hold at most eight of the
    // forty files, and fewer when "." and ".." are among them.
    script->steps.push_back(ScriptedRecords::realStep(256));        // a few records...
    script->steps.push_back(ScriptedRecords::answerStep(-EINVAL));  // ...then refused
    DirectoryReader reader = readerWithScript(script);

    const Listing listing = listFolder(reader, dir / "d");
    EXPECT_TRUE(listing.complete);
    const std::multiset<std::string> names = listing.names();
    EXPECT_TRUE(std::equal(names.begin(), names.end(), expected.begin(), expected.end()));
    EXPECT_TRUE(reader.isDeviceUnsupported(deviceOf(dir / "d")));
    // Attempts are counted per folder and not per call: the two scripted calls belong to one
    // attempt.
    EXPECT_EQ(reader.bulkAttemptCount(), 1u);
    EXPECT_EQ(reader.posixFallbackCount(), 1u);

    // The next folder on that device is not offered to getdents64 again.
    const Listing next = listFolder(reader, dir / "e");
    EXPECT_TRUE(next.complete);
    ASSERT_EQ(next.entries.size(), 1u);
    EXPECT_EQ(next.entries[0].name, "other");
    // The attempt count stands still while the fallback count grows, because the device was marked
    // as refusing by the first folder.
    EXPECT_EQ(reader.bulkAttemptCount(), 1u);
    EXPECT_EQ(reader.posixFallbackCount(), 2u);
    // Still the two scripted steps. A third call would have answered 0 from the used-up script and
    // made this folder look empty.
    EXPECT_EQ(script->calls, 2);
}

// EINVAL and EOPNOTSUPP both mean that the file system refuses the call, not that the folder is
// damaged, so the listing by readdir must still come out complete.
TEST(DirectoryReaderBulk, OperationNotSupportedAlsoFallsBack) {
    TempDir dir;
    dir.write("d/a", "");
    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(ScriptedRecords::answerStep(-EOPNOTSUPP));
    DirectoryReader reader = readerWithScript(script);
    const Listing listing = listFolder(reader, dir / "d");
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(listing.names(), std::multiset<std::string>{"a"});
    EXPECT_EQ(reader.posixFallbackCount(), 1u);
}

// An I/O error, in contrast to a refusal, ends the listing. The result is marked incomplete but
// keeps the entries read so far, so a caller can use them while knowing that some are missing.
TEST(DirectoryReaderBulk, FailureMidListingKeepsWhatWasRead) {
    TempDir dir;
    std::set<std::string> all;
    for (int i = 0; i < 40; ++i) {
        all.insert("file-" + std::to_string(i));
        dir.write("d/file-" + std::to_string(i), "x");
    }
    auto script = std::make_shared<ScriptedRecords>();
    // At most eight records fit into 256 bytes, which puts the error clearly before the end of the
    // forty files.
    script->steps.push_back(ScriptedRecords::realStep(256));
    script->steps.push_back(ScriptedRecords::answerStep(-EIO));
    DirectoryReader reader = readerWithScript(script);

    const Listing listing = listFolder(reader, dir / "d");
    EXPECT_FALSE(listing.complete);
    EXPECT_FALSE(listing.entries.empty());
    // Fewer than all shows that the folder was not quietly read again by the other method, which
    // would have found all forty.
    EXPECT_LT(listing.entries.size(), all.size());
    for (const RawDirectoryEntry& entry : listing.entries) {
        EXPECT_TRUE(all.contains(entry.name)) << entry.name;
        EXPECT_EQ(entry.objectType, kObjectTypeRegular);
    }
    // A failure is not a refusal: no fallback, the device stays on getdents64.
    EXPECT_EQ(reader.posixFallbackCount(), 0u);
    EXPECT_FALSE(reader.isDeviceUnsupported(deviceOf(dir / "d")));
}

TEST(DirectoryReaderBulk, MalformedRecordEndsTheListingAsAFailure) {
    TempDir dir;
    dir.write("d/real", "abc");
    std::vector<std::byte> bytes;
    // The scripted "." must be left out like a real one, which is why a single entry is expected
    // at the end.
    appendRecord(bytes, 1, DT_DIR, ".");
    appendRecord(bytes, 2, DT_REG, "real");
    // A record that claims more bytes than the call returned.
    std::vector<std::byte> broken;
    appendRecord(broken, 3, DT_REG, "beyond");
    const std::uint16_t tooLong = 4096;
    // Overwrites the length field at offset 16. The three records fill 24 + 24 + 32 = 80 bytes, so
    // a length of 4096 points far past what the call returned.
    std::memcpy(broken.data() + 16, &tooLong, 2);
    bytes.insert(bytes.end(), broken.begin(), broken.end());

    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(ScriptedRecords::bytesStep(bytes));
    DirectoryReader reader = readerWithScript(script);
    const Listing listing = listFolder(reader, dir / "d");
    EXPECT_FALSE(listing.complete);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "real");
    // The scripted record carries no size. The 3 comes from examining the real file of that name,
    // so records before the broken one are processed in full.
    EXPECT_EQ(listing.entries[0].logicalSize, 3);
}

// The step claims eight bytes more than the buffer holds and writes nothing. Trusting the count
// would make the parser read past the buffer, so the reader must treat it as a failed listing.
TEST(DirectoryReaderBulk, ByteCountBeyondTheBufferFails) {
    TempDir dir;
    dir.mkdir("d");
    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(
        ScriptedRecords::answerStep(static_cast<long>(DirectoryReader::kBufferSize) + 8));
    DirectoryReader reader = readerWithScript(script);
    EXPECT_FALSE(listFolder(reader, dir / "d").complete);
}

TEST(DirectoryReaderBulk, EntryThatCannotBeExaminedIsKeptWithItsError) {
    // The listing names a file that is gone by the time it is examined.
    TempDir dir;
    dir.write("d/present", "x");
    // The script names two files while the folder holds only "present". This plays the race
    // between listing and examining without depending on timing.
    std::vector<std::byte> bytes;
    appendRecord(bytes, 77, DT_REG, "vanished");
    appendRecord(bytes, 78, DT_REG, "present");
    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(ScriptedRecords::bytesStep(bytes));
    DirectoryReader reader = readerWithScript(script);

    const Listing listing = listFolder(reader, dir / "d");
    // An error of a single entry stays with that entry: the folder itself was read to its end, so
    // the listing still counts as complete.
    EXPECT_TRUE(listing.complete);
    ASSERT_EQ(listing.entries.size(), 2u);
    const RawDirectoryEntry& vanished = listing.entries[0];
    EXPECT_EQ(vanished.name, "vanished");
    EXPECT_EQ(vanished.errorCode, ENOENT);
    EXPECT_EQ(vanished.objectType, kObjectTypeRegular);  // from the listing itself
    // The inode number, like the type, is known from the record alone. The times are not, so they
    // keep the marker for a missing time instead of a date that looks real.
    EXPECT_EQ(vanished.fileID, 77u);
    EXPECT_EQ(vanished.modificationSeconds, kMissingTime);
    EXPECT_EQ(listing.entries[1].errorCode, 0);
}

// ---- listing names and types only -------------------------------------------

TEST(DirectoryReaderNamesOnly, EntriesCarryNameTypeAndFileNumberOnly) {
    // A folder listed twice, once for names and types and once in full, so that the full listing
    // can serve as the reference for types and file numbers.
    TempDir dir;
    dir.writeSize("d/file", 5000);
    dir.mkdir("d/sub");
    ASSERT_EQ(::symlink("file", (dir / "d/link").c_str()), 0);
    DirectoryReader::Options options;
    options.namesAndTypesOnly = true;
    DirectoryReader reader(options);
    // A reader with default options, which examines its entries; the last check of this test
    // confirms that for the file.
    DirectoryReader full;

    const Listing listing = listFolder(reader, dir / "d");
    const Listing examined = listFolder(full, dir / "d");
    ASSERT_TRUE(listing.complete);
    ASSERT_EQ(listing.names(), examined.names());
    // The types may come from the listing (or from an examination where the
    // file system gives none); either way they match a full listing's.
    for (const RawDirectoryEntry& entry : listing.entries) {
        const RawDirectoryEntry* reference = examined.find(entry.name);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(entry.objectType, reference->objectType) << entry.name;
        EXPECT_EQ(entry.fileID, reference->fileID) << entry.name;
        // Entries not examined must hold the starting values, so that nobody takes a size of 0 for
        // a measured one. Those that were examined are left out of this check, as which ones need
        // it depends on the file system.
        if (!entry.examined) {
            EXPECT_EQ(entry.logicalSize, 0) << entry.name;
            EXPECT_EQ(entry.modificationSeconds, kMissingTime) << entry.name;
        }
    }
    EXPECT_TRUE(examined.find("file")->examined);
}

TEST(DirectoryReaderNamesOnly, AnUnknownTypeIsExaminedAndAKnownOneIsNot) {
    // Records as a file system that gives no types (DT_UNKNOWN) lays them
    // out, beside typed ones; the names exist in the folder.
    TempDir dir;
    dir.writeSize("d/untyped", 300);
    dir.mkdir("d/untyped-folder");
    dir.writeSize("d/typed", 400);
    std::vector<std::byte> bytes;
    // The inode numbers are made up. An entry that is examined gets the real number of the file,
    // while one taken from the listing keeps the scripted one, which the last line of this test
    // uses.
    appendRecord(bytes, 1, DT_DIR, ".");
    appendRecord(bytes, 11, DT_UNKNOWN, "untyped");
    appendRecord(bytes, 12, DT_UNKNOWN, "untyped-folder");
    appendRecord(bytes, 13, DT_REG, "typed");
    appendRecord(bytes, 14, DT_UNKNOWN, "vanished");
    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(ScriptedRecords::bytesStep(bytes));
    DirectoryReader::Options options;
    options.namesAndTypesOnly = true;
    // Built by hand and not with readerWithScript, because that helper has no way to set
    // namesAndTypesOnly.
    options.readRecords = [script](int fd, std::span<std::byte> buffer) { return (*script)(fd, buffer); };
    DirectoryReader reader(options);

    const Listing listing = listFolder(reader, dir / "d");
    ASSERT_TRUE(listing.complete);
    struct Case {
        const char* name;
        bool examined;
        std::uint32_t objectType;
        std::int64_t size;
        int errorCode;
    };
    // A size of -1 means that the size is not compared, since the size of a folder differs between
    // file systems. "vanished" counts as examined because the attempt was made; with DT_UNKNOWN in
    // its record and no attributes, its type stays kObjectTypeNone.
    const Case cases[] = {
        {"untyped", true, kObjectTypeRegular, 300, 0},
        {"untyped-folder", true, kObjectTypeDirectory, -1, 0},
        {"typed", false, kObjectTypeRegular, 0, 0},
        // Gone before its examination: kept with the error, as in a full listing.
        {"vanished", true, kObjectTypeNone, 0, ENOENT},
    };
    ASSERT_EQ(listing.entries.size(), std::size(cases));
    for (const Case& item : cases) {
        const RawDirectoryEntry* entry = listing.find(item.name);
        ASSERT_NE(entry, nullptr) << item.name;
        EXPECT_EQ(entry->examined, item.examined) << item.name;
        EXPECT_EQ(entry->objectType, item.objectType) << item.name;
        if (item.size >= 0) { EXPECT_EQ(entry->logicalSize, item.size) << item.name; }
        EXPECT_EQ(entry->errorCode, item.errorCode) << item.name;
        // Time and device come from the examination, so they are checked only where it took place
        // and succeeded.
        if (item.examined && item.errorCode == 0) {
            EXPECT_NE(entry->modificationSeconds, kMissingTime) << item.name;
            EXPECT_EQ(entry->deviceID, deviceOf(dir / "d")) << item.name;
        }
    }
    // 13 is the number from the scripted record, which shows that this entry was taken from the
    // listing as it stood.
    EXPECT_EQ(listing.find("typed")->fileID, 13u);
}

// The two options together: a readdir listing examines its entries even when names and types were
// all that was asked for, so callers may get more than they need but not less.
TEST(DirectoryReaderNamesOnly, APlainListingExaminesEveryEntry) {
    TempDir dir;
    dir.writeSize("d/file", 123);
    DirectoryReader::Options options;
    options.namesAndTypesOnly = true;
    options.plainListingOnly = true;
    DirectoryReader reader(options);
    const Listing listing = listFolder(reader, dir / "d");
    ASSERT_TRUE(listing.complete);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_TRUE(listing.entries[0].examined);
    EXPECT_EQ(listing.entries[0].logicalSize, 123);
}

TEST(DirectoryReaderBulk, FilesOutsideCloneFileSystemsReportNoPrivateSize) {
    TempDir dir;
    // Whether extents can be shared depends on where the temporary folder lies, so the test skips
    // itself there instead of failing on such machines.
    if (onCloneCapableFileSystem(dir.path()))
        GTEST_SKIP() << "the temporary folder is on a file system with shared extents";
    dir.writeSize("d/data", 100'000);
    DirectoryReader reader;
    const Listing listing = listFolder(reader, dir / "d");
    const RawDirectoryEntry* entry = listing.find("data");
    ASSERT_NE(entry, nullptr);
    // The flag tells "not known" apart from "nothing private". A privateSize of 0 means something
    // only when reportsPrivateSize is true, as it is for a fully cloned file.
    EXPECT_FALSE(entry->reportsPrivateSize);
    EXPECT_EQ(entry->privateSize, 0);
    EXPECT_EQ(entry->extFlags, 0u);
}

// ---- listing in runs -------------------------------------------------------------

// Everything `readEntryRuns` handed over, copied, with the length of each run.
struct RunListing {
    bool complete = false;
    std::vector<RawDirectoryEntry> entries;
    // One number per call of the sink, in order. Their sum is the number of entries.
    std::vector<std::size_t> runLengths;
};

// Collects the runs of any listing source. stopAfterRuns makes the sink refuse to go on after that
// many runs; 0 lets the listing run to its end.
RunListing listInRuns(DirectoryListingSource& source, int fd, std::uint64_t device,
                      std::size_t stopAfterRuns = 0) {
    RunListing listing;
    listing.complete =
        source.readEntryRuns(fd, device, [&](std::span<const RawDirectoryEntry> run) {
            listing.runLengths.push_back(run.size());
            // The entries are copied because the span covers slots that the reader fills again for
            // the next run.
            listing.entries.insert(listing.entries.end(), run.begin(), run.end());
            // Returning false stops the listing. With stopAfterRuns of 1, the first run makes the
            // count 1, and 1 < 1 is false, so no second run is asked for.
            return stopAfterRuns == 0 || listing.runLengths.size() < stopAfterRuns;
        });
    return listing;
}

// The counterpart of listFolder for runs, with the same handling of a folder that cannot be
// opened: a recorded failure and an empty, incomplete listing.
RunListing listFolderInRuns(DirectoryReader& reader, const std::string& path,
                            std::size_t stopAfterRuns = 0) {
    auto fd = DirectoryReader::openDirectory(path);
    if (!fd) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    RunListing listing = listInRuns(reader, *fd, deviceOf(path), stopAfterRuns);
    DirectoryReader::closeDirectory(*fd);
    return listing;
}

TEST_P(ReaderByMethod, RunsTogetherAreTheWholeListing) {
    constexpr std::size_t kRun = DirectoryReader::kRunLength;
    // The counts sit at the borders: no entry, one, exactly one run, one more than a run, and
    // several runs with a remainder.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kRun, kRun + 1, 3 * kRun + 7}) {
        SCOPED_TRACE(count);
        const std::string folder = "f" + std::to_string(count);
        dir.mkdir(folder);
        for (std::size_t i = 0; i < count; ++i) {
            // Names both within and beyond the short-string size, so that a
            // reused slot keeps no tail of a longer name.
            const std::string name = (i % 2 ? "n" : "a-name-long-enough-to-need-storage-") +
                                     std::to_string(i);
            // The size in bytes equals the index, so an entry that took its attributes from a
            // neighbour would show in the comparison.
            dir.writeSize(folder + "/" + name, static_cast<std::int64_t>(i));
        }
        DirectoryReader whole = makeReader(plainOnly());
        const Listing expected = listFolder(whole, dir / folder);
        DirectoryReader runs = makeReader(plainOnly());
        const RunListing listing = listFolderInRuns(runs, dir / folder);
        ASSERT_TRUE(listing.complete);
        // Compares entry by entry and in order. Two separate readers list the same unchanged
        // folder, so neither can lean on state left behind by the other.
        EXPECT_EQ(listing.entries, expected.entries);
        for (const std::size_t length : listing.runLengths) {
            EXPECT_GT(length, 0u);
            EXPECT_LE(length, kRun);
        }
        // Division rounded up: no entries give no run at all, kRun entries give one, and kRun + 1
        // give two, the second with a single entry. Runs are thus filled up before they are handed
        // over.
        EXPECT_EQ(listing.runLengths.size(), (count + kRun - 1) / kRun);
    }
}

TEST(DirectoryReaderRuns, AReusedSlotKeepsNothingOfItsLastEntry) {
    // The first run holds entries that vanished before they were examined
    // (error, no attributes); the second run fills the same slots with
    // entries that are there, and so must come without an error.
    constexpr std::size_t kRun = DirectoryReader::kRunLength;
    TempDir dir;
    std::vector<std::byte> bytes;
    // Exactly one run of names that do not exist in the folder. With one fewer, the first real
    // file would land in the first run and the reuse would begin one entry late.
    for (std::size_t i = 0; i < kRun; ++i) appendRecord(bytes, 1000 + i, DT_REG, "gone-" + std::to_string(i));
    for (std::size_t i = 0; i < 3; ++i) {
        dir.write("d/here-" + std::to_string(i), "abc");
        // These names do exist, with three bytes each, so examining them has to succeed in slots
        // that last held ENOENT.
        appendRecord(bytes, 2000 + i, DT_REG, "here-" + std::to_string(i));
    }
    auto script = std::make_shared<ScriptedRecords>();
    script->steps.push_back(ScriptedRecords::bytesStep(bytes));
    DirectoryReader reader = readerWithScript(script);

    const RunListing listing = listFolderInRuns(reader, dir / "d");
    EXPECT_TRUE(listing.complete);
    ASSERT_EQ(listing.entries.size(), kRun + 3);
    // Confirms that the first run really carried errors; without that, the checks on the second
    // run would prove nothing.
    EXPECT_EQ(listing.entries[0].errorCode, ENOENT);
    for (std::size_t i = kRun; i < kRun + 3; ++i) {
        const RawDirectoryEntry& entry = listing.entries[i];
        EXPECT_EQ(entry.name, "here-" + std::to_string(i - kRun));
        EXPECT_EQ(entry.errorCode, 0);
        EXPECT_EQ(entry.logicalSize, 3);
        EXPECT_NE(entry.modificationSeconds, kMissingTime);
    }
}

TEST(DirectoryReaderRuns, TheSinkCanStopTheListing) {
    constexpr std::size_t kRun = DirectoryReader::kRunLength;
    TempDir dir;
    for (std::size_t i = 0; i < 3 * kRun; ++i) dir.write("d/e" + std::to_string(i), "");
    DirectoryReader reader;
    // Three runs are available and the sink stops after the first. A stopped listing answers false
    // just like a failed one, so a caller that stops on purpose must remember that it did.
    const RunListing listing = listFolderInRuns(reader, dir / "d", 1);
    EXPECT_FALSE(listing.complete);
    EXPECT_EQ(listing.runLengths, std::vector<std::size_t>{kRun});
}

TEST(DirectoryReaderRuns, FailuresAndRefusals) {
    // Refused before anything was handed over: listed again with readdir,
    // each entry once. Refused or failed after a run was handed over: the
    // folder ends there, read in part, without an entry handed over twice.
    constexpr std::size_t kRun = DirectoryReader::kRunLength;
    struct Case {
        const char* name;
        // True lets some records through before the error, so that at least one run is already
        // with the sink when the call fails.
        bool realFirst;  // a real getdents64 call into a buffer that holds more than a run
        int error;
        bool complete;
        bool unsupported;
    };
    // Two questions decide the outcome. Whether anything was handed over decides if the folder can
    // be listed again; whether the error is a refusal decides if the device is marked. EINVAL
    // after a run therefore gives an incomplete folder and yet a marked device.
    const Case cases[] = {
        {"refused at once", false, EINVAL, true, true},
        {"not supported at once", false, EOPNOTSUPP, true, true},
        {"refused after a run", true, EINVAL, false, true},
        {"failed after a run", true, EIO, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::set<std::string> all;
        for (std::size_t i = 0; i < 2 * kRun; ++i) {
            all.insert("file-" + std::to_string(i));
            dir.write("d/file-" + std::to_string(i), "x");
        }
        auto script = std::make_shared<ScriptedRecords>();
        // Records of these names take 32 bytes each, so 32 KiB hold up to 1,024 of them. A run has
        // to stay shorter than that, or nothing would be handed over before the error.
        if (c.realFirst) script->steps.push_back(ScriptedRecords::realStep(32 * 1024));
        script->steps.push_back(ScriptedRecords::answerStep(-c.error));
        DirectoryReader reader = readerWithScript(script);

        const RunListing listing = listFolderInRuns(reader, dir / "d");
        EXPECT_EQ(listing.complete, c.complete);
        EXPECT_EQ(reader.isDeviceUnsupported(deviceOf(dir / "d")), c.unsupported);
        std::set<std::string> seen;
        for (const RawDirectoryEntry& entry : listing.entries) {
            EXPECT_TRUE(all.contains(entry.name)) << entry.name;
            // insert reports false for a name already present, which catches an entry handed over
            // both before the error and by a second listing.
            EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " twice";
        }
        // A complete listing must hold all files. A broken one must hold at least the run that was
        // handed over before the error.
        if (c.complete)
            EXPECT_EQ(seen, all);
        else
            EXPECT_GE(seen.size(), kRun);
    }
}

TEST(DirectoryReaderRuns, ASourceWithoutRunsHandsOverItsListingAsOne) {
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::file("a", 1), FakeDirectorySource::file("b", 2)})
        .addFolder("/r/part", {FakeDirectorySource::file("c", 3)})
        .readInPart("/r/part");
    // The first call gives the factory and the second a source made by it, here used only through
    // the DirectoryListingSource interface.
    auto source = fake.factory()();
    auto root = source->openFolder("/r");
    ASSERT_TRUE(root);
    const RunListing whole = listInRuns(*source, *root, FakeDirectorySource::kDevice);
    EXPECT_TRUE(whole.complete);
    // Both entries arrive in one run, so a sink must not count on kRunLength as an upper limit for
    // other sources than the reader.
    EXPECT_EQ(whole.runLengths, std::vector<std::size_t>{2});
    auto part = source->openFolderAt(*root, "part");
    ASSERT_TRUE(part);
    const RunListing partial = listInRuns(*source, *part, FakeDirectorySource::kDevice);
    // A folder marked as read in part still hands over its entries; only the result tells that the
    // listing is not whole.
    EXPECT_FALSE(partial.complete);
    ASSERT_EQ(partial.entries.size(), 1u);
    EXPECT_EQ(partial.entries[0].name, "c");
    source->closeFolder(*part);
    source->closeFolder(*root);
}

// ---- the record parser ----------------------------------------------------------

TEST(DirentRecordParser, WellFormedBufferGivesEveryRecord) {
    std::vector<std::byte> bytes;
    // The parser keeps "." and "..", as the count of three shows. Leaving them out is the work of
    // the reader.
    appendRecord(bytes, 1, DT_DIR, ".");
    appendRecord(bytes, 2, DT_DIR, "..");
    appendRecord(bytes, 42, DT_LNK, std::string("odd\nname\xff"));
    std::vector<platform::DirentRecord> records;
    ASSERT_TRUE(platform::parseDirentRecords(bytes, records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].inode, 42u);
    EXPECT_EQ(records[2].type, DT_LNK);
    EXPECT_EQ(records[2].name, std::string("odd\nname\xff"));
    // No bytes at all is a valid buffer without records and not a malformed one.
    EXPECT_TRUE(platform::parseDirentRecords({}, records));
}

TEST(DirentRecordParser, MalformedBuffersFailWithoutReadingPastThem) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::byte>&)> damage;  // applied to a two-record buffer
    };
    // Each case damages the second record (at `second`) of a valid buffer, so
    // the first record must survive and the parse must fail.
    std::vector<std::byte> valid;
    appendRecord(valid, 1, DT_REG, "first");
    // The offset of the second record, 32, because "first" takes 19 + 5 + 1 = 25 bytes rounded up.
    // "second" takes 32 as well, so the valid buffer is 64 bytes long.
    const std::size_t second = valid.size();
    appendRecord(valid, 2, DT_REG, "second");
    // Overwrites the length field of the second record only and leaves its other bytes valid, so
    // nothing but the length can be the reason for the failure.
    auto setLength = [second](std::vector<std::byte>& b, std::uint16_t length) {
        std::memcpy(b.data() + second + 16, &length, 2);
    };
    // The limits lie around the 19-byte header. Ten bytes cut it short, a length of 0 would keep a
    // parser on the same record for good, 12 ends inside the header, 19 leaves no byte for the
    // NUL, and 4000 reaches past the 32 bytes left.
    const std::vector<Case> cases = {
        {"truncated header", [second](auto& b) { b.resize(second + 10); }},
        {"zero length", [&](auto& b) { setLength(b, 0); }},
        {"length below the header", [&](auto& b) { setLength(b, 12); }},
        {"length of a header without a name", [&](auto& b) { setLength(b, 19); }},
        {"length past the bytes returned", [&](auto& b) { setLength(b, 4000); }},
        {"name without its NUL",
         [second](auto& b) {
             // Fills the padding as well as the name. Otherwise a zero byte of the padding would
             // still end the name and the record would be valid.
             for (std::size_t i = second + 19; i < b.size(); ++i) b[i] = std::byte{'z'};
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> bytes = valid;
        c.damage(bytes);
        // Copy into an exactly sized heap block so that AddressSanitizer
        // catches any read past the end.
        auto exact = std::make_unique<std::byte[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        std::vector<platform::DirentRecord> records;
        EXPECT_FALSE(platform::parseDirentRecords(
            std::span<const std::byte>(exact.get(), bytes.size()), records))
            << c.what;
        // The damaged record must add nothing, while the record before it stays. That is what lets
        // the reader keep the entries it read before a failure.
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].name, "first") << c.what;
    }
}

// ---- examining, from a statx result ---------------------------------------------

TEST(StatxConversion, FieldsTheFileSystemDidNotFillKeepTheirStartingValues) {
    struct statx status {};
    // stx_mask says which fields are valid. The fields below are filled on purpose although the
    // mask leaves them out, so using one without looking at the mask would show.
    status.stx_mask = STATX_INO;  // only the inode
    status.stx_ino = 9;
    status.stx_dev_major = 8;
    status.stx_dev_minor = 3;
    status.stx_mode = S_IFREG;
    status.stx_size = 123;
    status.stx_nlink = 4;
    status.stx_mtime.tv_sec = 1'000'000'000;
    RawDirectoryEntry entry;
    platform::fillEntryFromStatx(status, entry);
    EXPECT_EQ(entry.fileID, 9u);
    // The device must be put together as makedev does it, since these numbers are compared with
    // those that come from lstat.
    EXPECT_EQ(entry.deviceID, makedev(8, 3));
    EXPECT_EQ(entry.objectType, kObjectTypeNone);
    EXPECT_EQ(entry.logicalSize, 0);
    EXPECT_EQ(entry.allocatedSize, 0);
    // The starting value is 1 and not 0: a file with an unknown link count is taken for one with a
    // single name.
    EXPECT_EQ(entry.linkCount, 1u);
    EXPECT_EQ(entry.modificationSeconds, kMissingTime);
    EXPECT_EQ(entry.accessSeconds, kMissingTime);

    // The same status and entry again, now with every field the reader asks for marked valid. The
    // values that were ignored before must all appear.
    status.stx_mask = platform::entryStatxMask();
    status.stx_blocks = 3;
    platform::fillEntryFromStatx(status, entry);
    EXPECT_EQ(entry.objectType, kObjectTypeRegular);
    EXPECT_EQ(entry.logicalSize, 123);
    // Blocks are counted in units of 512 bytes whatever the block size of the file system: 3 * 512
    // = 1536.
    EXPECT_EQ(entry.allocatedSize, 1536);
    EXPECT_EQ(entry.linkCount, 4u);
    EXPECT_EQ(entry.modificationSeconds, 21'692'800);
}

// ---- shared extents -------------------------------------------------------------

TEST(ExtentTally, PrivateSizeAndFlagsFollowTheSharedExtents) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, bool>> extents;  // length, shared
        std::int64_t allocated;
        // Empty when the extents allow no statement, which is different from a private size of 0.
        std::optional<std::int64_t> privateSize;
        std::uint32_t flags;
    };
    // Only unshared extents add to the private size: 4096 private beside 8192 shared gives 4096.
    // The length of a compressed extent counts its uncompressed bytes, 131,072 against 8,192 on
    // disk, hence the cap. Blocks without a single extent contradict each other, so no usage is
    // given.
    const std::vector<Case> cases = {
        {"all private", {{4096, false}, {8192, false}}, 12288, 12288, 0},
        {"all shared", {{4096, true}, {8192, true}}, 12288, 0, 0x41},
        {"partly shared", {{4096, false}, {8192, true}}, 12288, 4096, 0x1},
        {"capped at allocated (compressed)", {{131072, false}}, 8192, 8192, 0},
        {"no blocks, no extents", {}, 0, 0, 0},
        {"blocks but no extents says nothing", {}, 4096, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        platform::ExtentTally tally;
        for (const auto& [length, shared] : c.extents) tally.add(length, shared);
        const auto usage = platform::usageFromTally(tally, c.allocated);
        ASSERT_EQ(usage.has_value(), c.privateSize.has_value()) << c.what;
        // Both are empty at this point, because the line above ends the test when just one of them
        // is.
        if (!usage) continue;
        EXPECT_EQ(usage->privateSize, *c.privateSize) << c.what;
        EXPECT_EQ(usage->extFlags, c.flags) << c.what;
    }
}

// A Btrfs image loop-mounted for one test. Needs root and loop devices; skips
// with the reason when the machine refuses.
class BtrfsVolume : public ::testing::Test {
  protected:
    // Makes a sparse image, formats it and mounts it through a loop device. A skip in SetUp keeps
    // the test body from running, but TearDown still runs, so it must cope with each stage reached
    // here.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
        image_ = dir_ / "volume.img";
        mountPoint_ = dir_ / "mnt";
        dir_.mkdir("mnt");
        const int fd = ::open(image_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length to 128 MiB without writing data, so the image takes disk space only for
        // what Btrfs later writes into it.
        ASSERT_EQ(::ftruncate(fd, 128 << 20), 0);
        ::close(fd);
        const std::string mkfs = findProgram("mkfs.btrfs");
        if (mkfs.empty()) GTEST_SKIP() << "mkfs.btrfs is not installed";
        if (run({mkfs, "-q", image_}) != 0) GTEST_SKIP() << "mkfs.btrfs failed";
        // A mount program that is not found gives an empty name, for which run answers -1, so this
        // case ends in the same skip.
        if (run({findProgram("mount"), "-o", "loop", "-t", "btrfs", image_, mountPoint_}) != 0)
            GTEST_SKIP() << "the machine refused to loop-mount a Btrfs image";
        // Set only after the mount succeeded; TearDown unmounts nothing unless it is true.
        mounted_ = true;
    }

    // Runs before dir_ is destroyed, which matters because the mount point and the image both lie
    // inside that folder.
    void TearDown() override {
        if (mounted_) {
            // When the normal unmount fails, for instance because a descriptor is still open on
            // the volume, "-l" detaches the mount point at once and leaves the rest until the last
            // user is gone.
            if (run({findProgram("umount"), mountPoint_}) != 0)
                (void)run({findProgram("umount"), "-l", mountPoint_});
        }
        // "mount -o loop" detaches on unmount; make sure no loop device still
        // holds the image.
        std::error_code ec;
        // With the error code passed in, a missing /sys/block gives an empty loop instead of an
        // exception.
        for (const auto& device : std::filesystem::directory_iterator("/sys/block", ec)) {
            std::ifstream backing(device.path() / "loop" / "backing_file");
            std::string file;
            // Block devices without a backing file fail to open here and are passed over.
            // Comparing the path with this test's own image leaves loop devices of other programs
            // alone.
            if (backing && std::getline(backing, file) && file == image_)
                (void)run(
                    {findProgram("losetup"), "-d", "/dev/" + device.path().filename().string()});
        }
    }

    std::string at(const std::string& name) const { return mountPoint_ + "/" + name; }

    // Btrfs assigns blocks only when data is written out. Without the fsync, a listing right
    // afterwards could see no allocated size and no final extents. A size of 0 works too, since
    // write then answers 0.
    void writeFile(const std::string& name, std::size_t bytes, char fill) {
        const int fd = ::open(at(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string data(bytes, fill);
        ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }

    // FICLONE makes the target refer to the extents of the source without copying data. Both files
    // have to lie on the same file system, which `at` ensures.
    void cloneFile(const std::string& from, const std::string& to) {
        const int source = ::open(at(from).c_str(), O_RDONLY | O_CLOEXEC);
        const int target = ::open(at(to).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(source, 0);
        ASSERT_GE(target, 0);
        ASSERT_EQ(::ioctl(target, FICLONE, source), 0) << std::strerror(errno);
        ASSERT_EQ(::fsync(target), 0);
        ::close(source);
        ::close(target);
    }

    // Opened without O_TRUNC, so the blocks after the first `bytes` stay as they are. Btrfs writes
    // the changed part to new blocks, which gives a clone some private data while the rest remains
    // shared.
    void overwrite(const std::string& name, std::size_t bytes) {
        const int fd = ::open(at(name).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string data(bytes, 'w');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }

    // Looks in fixed system folders and not in PATH, which may lack the sbin folders. posix_spawn
    // needs the full path in any case. An empty answer means that the program was not found.
    static std::string findProgram(const std::string& name) {
        for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            const std::string path = folder + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

    // Runs a program (no shell) with its output sent to /dev/null.
    static int run(const std::vector<std::string>& arguments) {
        // An empty program name is what findProgram gives for a missing tool, so callers can pass
        // its result on without checking it.
        if (arguments.empty() || arguments[0].empty()) return -1;
        // argv points into the strings of `arguments`, which stay alive until the function
        // returns, and must end with a null pointer. The casts are there because posix_spawn takes
        // pointers to non-const characters.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are replaced in the child only; the output of the test itself is not
        // touched.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself and not -1, so anything other than 0 means
        // that there is no child to wait for.
        if (spawned != 0) return -1;
        int status = 0;
        // A signal can interrupt the wait while the child still runs, so EINTR tries again. Giving
        // up would leave the child unreaped and its result unknown.
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        // A program ended by a signal has no exit status and counts as -1. Callers treat anything
        // but 0 as failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir dir_;
    std::string image_;
    std::string mountPoint_;
    bool mounted_ = false;
};

// Sharing has no direction: after the clone, the original has no private block either, so both
// files must report 0 private bytes of their 256 KiB and carry both flags.
TEST_F(BtrfsVolume, FileAndItsCloneShareAllBlocks) {
    writeFile("original", 256 << 10, 'o');
    cloneFile("original", "copy");
    DirectoryReader reader;
    const Listing listing = listFolder(reader, mountPoint_);
    ASSERT_TRUE(listing.complete);
    for (const char* name : {"original", "copy"}) {
        const RawDirectoryEntry* entry = listing.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->allocatedSize, 256 << 10) << name;
        EXPECT_TRUE(entry->reportsPrivateSize) << name;
        EXPECT_EQ(entry->privateSize, 0) << name;
        EXPECT_EQ(entry->extFlags, kExtFlagMayShareBlocks | kExtFlagSharesAllBlocks) << name;
    }
}

TEST_F(BtrfsVolume, FileWithItsOwnDataIsAllPrivate) {
    writeFile("own", 256 << 10, 'a');
    // An empty file has no blocks and no extents. That is a known private size of 0, so it still
    // reports one, in contrast to the folder.
    writeFile("empty", 0, 'a');
    // mnt is the mount point, so this folder is made on the Btrfs volume and not in the temporary
    // folder below it.
    dir_.mkdir("mnt/folder");
    DirectoryReader reader;
    const Listing listing = listFolder(reader, mountPoint_);
    ASSERT_TRUE(listing.complete);
    const RawDirectoryEntry* own = listing.find("own");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->reportsPrivateSize);
    // Rules out that the equality on the next line holds only because both values are 0.
    EXPECT_GT(own->allocatedSize, 0);
    EXPECT_EQ(own->privateSize, own->allocatedSize);
    EXPECT_EQ(own->extFlags, 0u);

    const RawDirectoryEntry* empty = listing.find("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->reportsPrivateSize);
    EXPECT_EQ(empty->privateSize, 0);

    const RawDirectoryEntry* folder = listing.find("folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->reportsPrivateSize);
}

TEST_F(BtrfsVolume, PartlyOverwrittenCloneSharesTheRest) {
    writeFile("original", 256 << 10, 'o');
    cloneFile("original", "copy");
    overwrite("copy", 64 << 10);
    DirectoryReader reader;
    const Listing listing = listFolder(reader, mountPoint_);
    ASSERT_TRUE(listing.complete);
    const RawDirectoryEntry* copy = listing.find("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->reportsPrivateSize);
    // Of the 256 KiB, the overwritten first 64 KiB have new blocks of their own and the remaining
    // 192 KiB still belong to the shared extent. The flag for sharing everything must therefore be
    // gone.
    EXPECT_EQ(copy->privateSize, 64 << 10);
    EXPECT_EQ(copy->extFlags, kExtFlagMayShareBlocks);
    // The original's single extent is still referenced by the copy's tail.
    const RawDirectoryEntry* original = listing.find("original");
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->privateSize, 0);
    EXPECT_EQ(original->extFlags, kExtFlagMayShareBlocks | kExtFlagSharesAllBlocks);
}

// Even where extents can be shared, the readdir method gives no private size. A caller has to take
// this as unknown, since these two files do in fact share their blocks.
TEST_F(BtrfsVolume, PlainListingReportsNoPrivateSize) {
    writeFile("original", 64 << 10, 'o');
    cloneFile("original", "copy");
    DirectoryReader reader = makeReader(true);
    const Listing listing = listFolder(reader, mountPoint_);
    ASSERT_TRUE(listing.complete);
    ASSERT_EQ(listing.entries.size(), 2u);
    for (const RawDirectoryEntry& entry : listing.entries) {
        EXPECT_FALSE(entry.reportsPrivateSize) << entry.name;
        EXPECT_EQ(entry.extFlags, 0u) << entry.name;
    }
}

TEST_F(BtrfsVolume, SkippingPrivateSizesLeavesTheExtentsUnread) {
    writeFile("original", 64 << 10, 'o');
    cloneFile("original", "copy");
    DirectoryReader::Options options;
    // Leaves out only the private size. The checks on examined and logicalSize below show that the
    // other attributes are still read.
    options.skipPrivateSize = true;
    DirectoryReader reader(options);
    const Listing listing = listFolder(reader, mountPoint_);
    ASSERT_TRUE(listing.complete);
    ASSERT_EQ(listing.entries.size(), 2u);
    for (const RawDirectoryEntry& entry : listing.entries) {
        EXPECT_TRUE(entry.examined) << entry.name;
        EXPECT_EQ(entry.logicalSize, 64 << 10) << entry.name;
        EXPECT_FALSE(entry.reportsPrivateSize) << entry.name;
        EXPECT_EQ(entry.extFlags, 0u) << entry.name;
    }
}

// ---- opening folders and path metadata -----------------------------------------

TEST(DirectoryOpen, OpensOnlyRealFoldersWithoutFollowingLinks) {
    TempDir dir;
    dir.mkdir("folder/child");
    dir.write("file", "x");
    dir.symlink("folder", "link-to-folder");
    struct Case {
        const char* what;
        std::string path;
        int error;  // 0: opens
    };
    // The length 13 keeps the NUL inside the string. Cut off at the NUL, the path would name the
    // existing folder and open it, so EINVAL shows that the path is checked as a whole. A link to
    // a folder gives ENOTDIR, the same as a file.
    const std::vector<Case> cases = {
        {"folder", dir / "folder", 0},
        {"symbolic link to a folder", dir / "link-to-folder", ENOTDIR},
        {"regular file", dir / "file", ENOTDIR},
        {"missing", dir / "missing", ENOENT},
        {"embedded NUL", dir / std::string("folder\0/child", 13), EINVAL},
    };
    for (const Case& c : cases) {
        auto fd = DirectoryReader::openDirectory(c.path);
        if (c.error == 0) {
            ASSERT_TRUE(fd) << c.what;
            DirectoryReader::closeDirectory(*fd);
        } else {
            ASSERT_FALSE(fd) << c.what;
            EXPECT_EQ(fd.error(), DirectoryReadError::openFailed(c.error)) << c.what;
        }
    }
}

// The name must be one plain component. This is what keeps a walk from leaving the folder it holds
// open, even if the tree is changed meanwhile.
TEST(DirectoryOpen, RelativeOpenStaysInsideItsParent) {
    TempDir dir;
    dir.mkdir("parent/child");
    dir.write("parent/file", "x");
    dir.symlink("child", "parent/link");
    auto parent = DirectoryReader::openDirectory(dir / "parent");
    ASSERT_TRUE(parent);

    auto child = DirectoryReader::openDirectoryAt(*parent, "child");
    ASSERT_TRUE(child);
    // Compares the inode behind the descriptor with that of the path, because a successful open
    // alone does not tell which folder was opened.
    EXPECT_EQ(PathMetadata::lstat(dir / "parent/child")->fileID, [&] {
        struct stat status {};
        ::fstat(*child, &status);
        return static_cast<std::uint64_t>(status.st_ino);
    }());
    DirectoryReader::closeDirectory(*child);

    // Two groups: names that exist but are no folder give ENOTDIR from the open, and names that
    // are not a single component give EINVAL. An absolute path belongs to the second, because
    // openat ignores the descriptor for it.
    const std::vector<std::pair<std::string, int>> refused = {
        {"link", ENOTDIR}, {"file", ENOTDIR},
        {"..", EINVAL},    {".", EINVAL},
        {"", EINVAL},      {"child/..", EINVAL},
        {"/tmp", EINVAL},  {std::string("child\0x", 7), EINVAL},
    };
    for (const auto& [name, error] : refused) {
        auto fd = DirectoryReader::openDirectoryAt(*parent, name);
        ASSERT_FALSE(fd) << name;
        EXPECT_EQ(fd.error().errorNumber, error) << name;
    }
    DirectoryReader::closeDirectory(*parent);
}

TEST(PathMetadataLstat, DescribesThePathItselfOrNothing) {
    TempDir dir;
    dir.writeSize("file", 5000);
    setTimes(dir / "file", {1'000'000'000, 700}, {1'000'000'000, 0});
    dir.mkdir("folder");
    dir.symlink("missing-target", "dangling");
    dir.symlink("folder", "link-to-folder");

    EXPECT_FALSE(PathMetadata::lstat(dir / "missing"));
    EXPECT_FALSE(PathMetadata::lstat(""));
    // "file" exists, so cutting the path at its NUL would wrongly give metadata. The length 5
    // keeps the NUL in the string.
    EXPECT_FALSE(PathMetadata::lstat(dir / std::string("file\0", 5)));

    const auto file = PathMetadata::lstat(dir / "file");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isDirectory);
    EXPECT_FALSE(file->isSymlink);
    EXPECT_EQ(file->logicalSize, 5000);
    EXPECT_GE(file->allocatedSize, 4096);
    // Allocated space is counted in units of 512 bytes, so any other remainder would point to a
    // wrong conversion.
    EXPECT_EQ(file->allocatedSize % 512, 0);
    EXPECT_EQ(file->linkCount, 1u);
    ASSERT_TRUE(file->modificationDate);
    EXPECT_EQ(secondsSinceReferenceDate(*file->modificationDate), 21'692'800);

    const auto folder = PathMetadata::lstat(dir / "folder");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_FALSE(folder->isSymlink);

    for (const char* link : {"dangling", "link-to-folder"}) {
        const auto metadata = PathMetadata::lstat(dir / link);
        ASSERT_TRUE(metadata) << link;
        EXPECT_TRUE(metadata->isSymlink) << link;
        EXPECT_FALSE(metadata->isDirectory) << link;
        // The link has an inode of its own. The number of the folder would mean that the link was
        // followed.
        EXPECT_NE(metadata->fileID, folder->fileID) << link;
    }
}

TEST(PathMetadataLstat, FarFutureTimeIsPinnedNotOverflowed) {
    struct stat status {};
    status.st_mode = S_IFREG;
    // The largest number of seconds cannot be expressed in nanoseconds within 64 bits; the
    // multiplication would overflow and could give a date in the past.
    status.st_mtim.tv_sec = std::numeric_limits<std::int64_t>::max();
    const PathMetadata metadata = platform::metadataFromStat(status);
    ASSERT_TRUE(metadata.modificationDate);
    // About the year 2262, the last that a Date holds.
    EXPECT_GT(secondsSinceReferenceDate(*metadata.modificationDate), 8.2e9);
}

// ---- the real reader as a listing source ----------------------------------------

TEST(DirectoryReaderSource, FactoryReadersListThroughTheSeam) {
    TempDir dir;
    dir.write("root/sub/file", "abc");
    DirectoryListingSourceFactory factory = DirectoryReader::factory();
    // From here on the test uses the interface alone, as a scanner would: metadata, open by path,
    // open relative to a descriptor, read, close.
    std::unique_ptr<DirectoryListingSource> source = factory();
    ASSERT_TRUE(source->pathMetadata(dir / "root"));
    auto root = source->openFolder(dir / "root");
    ASSERT_TRUE(root);
    auto sub = source->openFolderAt(*root, "sub");
    ASSERT_TRUE(sub);
    std::vector<RawDirectoryEntry> entries;
    EXPECT_TRUE(source->readEntries(*sub, deviceOf(dir / "root/sub"), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "file");
    EXPECT_EQ(entries[0].logicalSize, 3);
    source->closeFolder(*sub);
    source->closeFolder(*root);
}

// A chain of `levels` folders below `root`, built with descriptors so that it
// may go deeper than the path limit. Beside the folder at `linkLevel` lies
// "link", a symbolic link to that folder, and the last folder holds "marker"
// and "last-link", a link to itself. Answers the names, outermost first.
std::vector<std::string> makeChainWithLinks(const std::string& root, int levels, int linkLevel,
                                            std::size_t nameLength) {
    // Failures are recorded with EXPECT because the function answers a value, which the fatal
    // checks do not allow.
    std::vector<std::string> names;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        // The index makes each name differ from the others: with a length of 1 they are n0, n1 and
        // so on.
        names.push_back(std::string(nameLength, 'n') + std::to_string(i));
        EXPECT_EQ(::mkdirat(fd, names.back().c_str(), 0755), 0);
        // The target is the bare name, read relative to the folder the link lies in, so it stays
        // short at any depth.
        if (i == linkLevel) { EXPECT_EQ(::symlinkat(names.back().c_str(), fd, "link"), 0); }
        // The next folder is opened before the current one is closed, as it can be reached only
        // through it. Just one or two descriptors are open at a time, however long the chain is.
        const int next = ::openat(fd, names.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(next, 0);
        ::close(fd);
        fd = next;
    }
    const int marker = ::openat(fd, "marker", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(marker, 0);
    ::close(marker);
    // Points at its own folder, so following it leads back to where "marker" is. A chain that ends
    // with it would seem to work if links were followed.
    EXPECT_EQ(::symlinkat(".", fd, "last-link"), 0);
    ::close(fd);
    return names;
}

TEST(DirectoryReaderSource, OpeningAChainBelowAFolderRefusesALinkOnAnyComponent) {
    struct Shape {
        const char* label;
        int levels;
        std::size_t nameLength;
    };
    // The long chain is beyond what openat2 takes in one path, so it is
    // opened name by name: the fallback where openat2 is unavailable.
    const std::vector<Shape> shapes = {{"short", 4, 1}, {"beyond the path limit", 24, 200}};
    // The same expectations go to the reader itself and to the reader wrapped in a forwarding
    // source, so the two ways of opening a chain must agree on what they refuse.
    const std::vector<std::pair<const char*, DirectoryListingSourceFactory>> sources = {
        {"reader", DirectoryReader::factory()},
        {"name by name", [] {
             return std::make_unique<testing::ForwardingDirectorySource>(
                 std::make_unique<DirectoryReader>());
         }}};
    for (const Shape& shape : shapes) {
        TempDir dir;
        dir.mkdir("root");
        // Places the link in the middle, at index 2 of 4 or 12 of 24, where a check of the last
        // component alone would miss it. The long chain comes to over 4,800 bytes, more than the
        // 4,096 of PATH_MAX.
        const int linkLevel = shape.levels / 2;
        const std::vector<std::string> names =
            makeChainWithLinks(dir / "root", shape.levels, linkLevel, shape.nameLength);
        // Only the component at linkLevel is replaced, so n0/n1/link/n3 would reach the same last
        // folder as n0/n1/n2/n3 if the link were followed.
        std::vector<std::string> throughLink = names;
        throughLink[static_cast<std::size_t>(linkLevel)] = "link";
        std::vector<std::string> lastIsLink = names;
        lastIsLink.push_back("last-link");
        // Left out for the long chain, since its path could not be handed to the file system in
        // one piece.
        if (shape.levels < 10) {
            // Followed, both links lead to the marker's folder.
            std::string followed = dir / "root";
            for (const std::string& name : throughLink) followed += "/" + name;
            EXPECT_TRUE(std::filesystem::exists(followed + "/marker"));
            EXPECT_TRUE(std::filesystem::exists(followed + "/last-link/marker"));
        }
        for (const auto& [label, factory] : sources) {
            SCOPED_TRACE(std::string(shape.label) + ", " + label);
            std::unique_ptr<DirectoryListingSource> source = factory();
            auto root = source->openFolder(dir / "root");
            ASSERT_TRUE(root);
            const auto open = [&](const std::vector<std::string>& chain) {
                // The views point into the strings of `chain`, which outlive the call.
                const std::vector<std::string_view> views(chain.begin(), chain.end());
                return source->openFolderBelow(*root, views);
            };

            auto intact = open(names);
            ASSERT_TRUE(intact);
            std::vector<RawDirectoryEntry> entries;
            EXPECT_TRUE(source->readEntries(*intact, deviceOf(dir / "root"), entries));
            // Exactly "marker" and "last-link", which shows that the descriptor leads to the
            // innermost folder and not to one on the way.
            ASSERT_EQ(entries.size(), 2u);
            source->closeFolder(*intact);

            for (const auto& chain : {throughLink, lastIsLink}) {
                auto refused = open(chain);
                ASSERT_FALSE(refused);
                const int error = refused.error().errorNumber;
                // The error depends on how the chain is opened. openat2 reports ELOOP when told to
                // accept no links, while opening a link as a folder without following it gives
                // ENOTDIR.
                EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
            }
            // Each component must be a single name, and there must be at least one. A "..", a
            // slash within a name, an empty name and an empty chain are all refused with EINVAL,
            // before it matters whether they would lead anywhere.
            for (const std::vector<std::string>& invalid :
                 {std::vector<std::string>{names[0], "..", names[0]},
                  std::vector<std::string>{names[0] + "/" + names[1]},
                  std::vector<std::string>{names[0], ""}, std::vector<std::string>{}}) {
                auto refused = open(invalid);
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.error().errorNumber, EINVAL);
            }
            source->closeFolder(*root);
        }
    }
}

// ---- the fake listing source ----------------------------------------------------

TEST(FakeDirectorySourceTest, ServesTheTableToEverySourceOfItsFactory) {
    // One table serves all sources of a factory, and so do the counters and descriptors. This lets
    // a test give each worker its own source and still check the total.
    FakeDirectorySource fake;
    RawDirectoryEntry dataless = FakeDirectorySource::file(".cloud", 5000);
    dataless.readerFlags = kReaderFlagDataless | kReaderFlagHidden;
    fake.addFolder("/r", {FakeDirectorySource::folder("a"), dataless,
                          FakeDirectorySource::entry("pipe", kObjectTypeFifo)})
        .addFolder("/r/a", {FakeDirectorySource::file("f", 10)}, 7)
        .readInPart("/r/a")
        .failOpen("/r/locked", EACCES);

    auto factory = fake.factory();
    auto first = factory();
    auto second = factory();

    const auto rootMetadata = first->pathMetadata("/r");
    ASSERT_TRUE(rootMetadata);
    EXPECT_TRUE(rootMetadata->isDirectory);
    EXPECT_FALSE(first->pathMetadata("/nowhere"));

    auto root = first->openFolder("/r");
    ASSERT_TRUE(root);
    std::vector<RawDirectoryEntry> entries;
    EXPECT_TRUE(first->readEntries(*root, FakeDirectorySource::kDevice, entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].readerFlags, kReaderFlagDataless | kReaderFlagHidden);
    // The fake rounds 5000 bytes up to whole blocks of 4096, which makes 8192, so allocated and
    // logical size differ as on a real disk.
    EXPECT_EQ(entries[1].allocatedSize, 8192);
    EXPECT_EQ(entries[1].deviceID, FakeDirectorySource::kDevice);
    EXPECT_NE(entries[0].fileID, entries[1].fileID);

    // Another worker's source opens relative to the first one's descriptor.
    auto child = second->openFolderAt(*root, "a");
    ASSERT_TRUE(child);
    EXPECT_FALSE(second->readEntries(*child, 7, entries));  // read in part
    ASSERT_EQ(entries.size(), 1u);
    // The 7 given with the folder replaces the default device, which is how a test can place a
    // mount point in the table.
    EXPECT_EQ(entries[0].deviceID, 7u);
    EXPECT_EQ(fake.openDescriptors(), 2);

    // A failure set up for a path gives its own error, and a path that is not in the table gives
    // ENOENT. The relative open refuses ".." as the real reader does.
    EXPECT_EQ(second->openFolder("/r/locked").error().errorNumber, EACCES);
    EXPECT_EQ(second->openFolder("/r/missing").error().errorNumber, ENOENT);
    EXPECT_EQ(second->openFolderAt(*root, "..").error().errorNumber, EINVAL);

    second->closeFolder(*child);
    first->closeFolder(*root);
    // Zero after both closes, though each folder was closed by the source that opened it. Tests
    // can use this number to find descriptors that were not given back.
    EXPECT_EQ(fake.openDescriptors(), 0);
    // The root and its child. The three refused opens are not counted.
    EXPECT_EQ(fake.openCount(), 2);
    EXPECT_EQ(fake.readCount(), 2);
}

}  // namespace
}  // namespace tarnwick
