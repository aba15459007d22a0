/*
 * Tests the service that removes local copies of cloud files and reports one outcome per path, in
 * input order. A path is first judged by its text, then probed for its status, and only then
 * handed to one of two removal operations. Most tests inject those three operations, usually
 * through a fake that records calls, so they can check which operations ran as well as the
 * outcomes. The last test uses the default service on real temporary files, where removal is
 * unavailable and nothing may be deleted.
 */
#include "TarnwickCore/Reclaim/CloudEviction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Platform/CloudFiles.h"

namespace tarnwick {
namespace {

using Kind = EvictionRefusal::Kind;

// A fake provider: probe answers by path, and every call is recorded.
struct FakeProvider {
    // A path without an entry makes the probe return an error, so a forgotten setup line shows up
    // as a failed outcome.
    std::map<std::string, Result<CloudItemStatus, CloudEvictionError>> statuses;
    // Consulted by both removal operations; a path without an entry is removed successfully.
    std::map<std::string, CloudEvictionError> evictionErrors;
    // Shows how far the service got: a path missing here was decided without touching the
    // provider.
    std::vector<std::string> probed;
    std::vector<std::string> ubiquitousEvictions;
    std::vector<std::string> fileProviderEvictions;

    // The callbacks capture this object by pointer, so the fake must outlive the service and stay
    // where it is. Each call builds a new service over the same maps and records. The order of
    // arguments is probe, ubiquitous removal, File Provider removal.
    EvictionService service() {
        return EvictionService(
            [this](const std::string& path) -> Result<CloudItemStatus, CloudEvictionError> {
                probed.push_back(path);
                const auto found = statuses.find(path);
                if (found == statuses.end()) {
                    return fail(CloudEvictionError::other("Couldn't read it"));
                }
                return found->second;
            },
            [this](const std::string& path) { return record(ubiquitousEvictions, path); },
            [this](const std::string& path) { return record(fileProviderEvictions, path); });
    }

    std::optional<CloudEvictionError> record(std::vector<std::string>& calls,
                                             const std::string& path) {
        // Recorded before the error lookup, so attempts that fail are listed too. An empty
        // optional means success.
        calls.push_back(path);
        const auto found = evictionErrors.find(path);
        if (found == evictionErrors.end()) return std::nullopt;
        return found->second;
    }
};

const std::vector<SyncedRoot> kRoots = {{CloudProvider::dropbox, "/cloud/Dropbox"},
                                        {CloudProvider::iCloudDrive, "/cloud/iCloud"}};

// Baseline that the service accepts for removal as it stands; tests change one property at a time
// on a copy. The allocated size is what a successful outcome reports as freed.
CloudItemStatus regularFile(std::int64_t allocated = 4096) {
    CloudItemStatus status;
    status.isRegularFile = true;
    status.allocatedSize = allocated;
    return status;
}

TEST(EvictionService, RefusesBeforeProbing) {
    FakeProvider fake;
    // The trailing slash is judged before the roots: "/elsewhere/file/" is refused as a directory
    // although it also lies outside both roots, and only the form without the slash is refused as
    // outside. "/cloud/Dropbox/../x" resolves to "/cloud/x", which is under neither root despite
    // its leading text.
    const auto outcomes = fake.service().evict(
        {"/cloud/Dropbox/file/", "/elsewhere/file/", "/elsewhere/file", "/cloud/Dropbox/../x"},
        kRoots);
    ASSERT_EQ(outcomes.size(), 4u);
    // The outcome keeps the path exactly as the caller passed it, slash included.
    EXPECT_EQ(outcomes[0], EvictionOutcome::refused("/cloud/Dropbox/file/",
                                                    EvictionRefusal::of(Kind::directory)));
    EXPECT_EQ(outcomes[1].refusal.kind, Kind::directory);
    EXPECT_EQ(outcomes[2], EvictionOutcome::refused("/elsewhere/file",
                                                    EvictionRefusal::of(Kind::outsideSyncedRoot)));
    EXPECT_EQ(outcomes[3].refusal.kind, Kind::outsideSyncedRoot) << "dot segments are resolved";
    EXPECT_TRUE(fake.probed.empty());
    EXPECT_TRUE(fake.service().evict({}, kRoots).empty());
}

TEST(EvictionService, DecidesFromTheProbe) {
    CloudItemStatus directory;
    directory.isDirectory = true;
    CloudItemStatus link;  // neither a folder nor a regular file
    CloudItemStatus dataless = regularFile();
    dataless.isDataless = true;
    // With no downloading status, a ubiquitous item is refused as not current. The "plain" row
    // below also has none, but is not ubiquitous and is evicted.
    CloudItemStatus icloudAbsent = regularFile();
    icloudAbsent.isUbiquitous = true;
    // Copied from the item above to keep the ubiquitous flag. Even "downloaded" is not enough; of
    // the states tried here only "current" lets the removal proceed.
    CloudItemStatus icloudOld = icloudAbsent;
    icloudOld.downloadingStatus = UbiquitousDownloadingStatus::downloaded;
    CloudItemStatus icloudCurrent = icloudAbsent;
    icloudCurrent.downloadingStatus = UbiquitousDownloadingStatus::current;
    CloudItemStatus providerOld = regularFile();
    providerOld.downloadingStatus = UbiquitousDownloadingStatus::notDownloaded;
    // A size other than the default shows that the freed amount comes from the probe.
    CloudItemStatus providerCurrent = regularFile(100);
    providerCurrent.downloadingStatus = UbiquitousDownloadingStatus::current;

    // Each row pairs a probed status with the whole expected outcome. In the last row an allocated
    // size of -5 is reported as 0, so a negative size cannot reduce a total.
    const struct {
        const char* path;
        CloudItemStatus status;
        EvictionOutcome expected;
    } cases[] = {
        {"/cloud/Dropbox/dir", directory,
         EvictionOutcome::refused("/cloud/Dropbox/dir", EvictionRefusal::of(Kind::directory))},
        {"/cloud/Dropbox/link", link,
         EvictionOutcome::refused("/cloud/Dropbox/link",
                                  EvictionRefusal::of(Kind::notRegularFile))},
        {"/cloud/Dropbox/dataless", dataless,
         EvictionOutcome::refused("/cloud/Dropbox/dataless", EvictionRefusal::of(Kind::dataless))},
        {"/cloud/iCloud/absent", icloudAbsent,
         EvictionOutcome::refused("/cloud/iCloud/absent", EvictionRefusal::of(Kind::notCurrent))},
        {"/cloud/iCloud/old", icloudOld,
         EvictionOutcome::refused("/cloud/iCloud/old", EvictionRefusal::of(Kind::notCurrent))},
        {"/cloud/iCloud/current", icloudCurrent,
         EvictionOutcome::evicted("/cloud/iCloud/current", 4096)},
        {"/cloud/Dropbox/old", providerOld,
         EvictionOutcome::refused("/cloud/Dropbox/old", EvictionRefusal::of(Kind::notCurrent))},
        {"/cloud/Dropbox/current", providerCurrent,
         EvictionOutcome::evicted("/cloud/Dropbox/current", 100)},
        {"/cloud/Dropbox/plain", regularFile(-5),
         EvictionOutcome::evicted("/cloud/Dropbox/plain", 0)},
    };
    FakeProvider fake;
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        fake.statuses.insert_or_assign(c.path, c.status);
        paths.push_back(c.path);
    }
    // All rows go through in one call, so a refusal must not stop later items, and outcome i
    // belongs to row i.
    const auto outcomes = fake.service().evict(paths, kRoots);
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i], cases[i].expected) << cases[i].path;
    }
    // Comparing the full lists proves that refused items reached neither operation, and that the
    // ubiquitous item and the other two took different routes.
    EXPECT_EQ(fake.ubiquitousEvictions, std::vector<std::string>{"/cloud/iCloud/current"});
    EXPECT_EQ(fake.fileProviderEvictions,
              (std::vector<std::string>{"/cloud/Dropbox/current", "/cloud/Dropbox/plain"}));
}

TEST(EvictionService, MapsErrorsPerItemAndGoesOn) {
    FakeProvider fake;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        fake.statuses.insert_or_assign(std::string("/cloud/Dropbox/") + name, regularFile());
    }
    // Replaces the status set in the loop; a plain insert would keep the old entry and the probe
    // would succeed.
    fake.statuses.insert_or_assign("/cloud/Dropbox/b",
                                   fail(CloudEvictionError::other("Couldn't read b (errno 2).")));
    fake.evictionErrors.insert_or_assign(
        "/cloud/Dropbox/c", CloudEvictionError::notManagedByFileProvider("Not a provider item."));
    fake.evictionErrors.insert_or_assign("/cloud/Dropbox/d",
                                         CloudEvictionError::fileProviderUnavailable());
    fake.evictionErrors.insert_or_assign("/cloud/Dropbox/e",
                                         CloudEvictionError::notManagedByFileProvider(""));
    const auto outcomes =
        fake.service().evict({"/cloud/Dropbox/a", "/cloud/Dropbox/b", "/cloud/Dropbox/c",
                              "/cloud/Dropbox/d", "/cloud/Dropbox/e"},
                             kRoots);
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(outcomes[0], EvictionOutcome::evicted("/cloud/Dropbox/a", 4096));
    EXPECT_EQ(outcomes[1],
              EvictionOutcome::failed("/cloud/Dropbox/b", "Couldn't read b (errno 2)."));
    // An item the File Provider does not manage counts as refused and carries the provider's own
    // text, whereas an unavailable provider, checked next, counts as failed.
    EXPECT_EQ(outcomes[2].kind, EvictionOutcome::Kind::refused);
    EXPECT_EQ(outcomes[2].refusal.explanation(), "Not a provider item.");
    EXPECT_EQ(outcomes[3],
              EvictionOutcome::failed("/cloud/Dropbox/d",
                                      "File Provider is not available for this file."));
    EXPECT_EQ(outcomes[4].refusal, EvictionRefusal::notCloudManaged(""));
    EXPECT_EQ(CloudEvictionError::notManagedByFileProvider("").localizedDescription(),
              "This file is not managed by a File Provider.");
}

// An exception is caught per item and its message becomes the failure text. The throwing path
// comes first, so the second outcome proves that the loop carried on.
TEST(EvictionService, AThrowingOperationFailsOnlyItsItem) {
    EvictionService service(
        [](const std::string& path) -> Result<CloudItemStatus, CloudEvictionError> {
            if (path.ends_with("boom")) throw std::runtime_error("probe exploded");
            return regularFile();
        },
        {}, [](const std::string&) -> std::optional<CloudEvictionError> { return std::nullopt; });
    // Neither path is reported as ubiquitous, which is why the ubiquitous operation can be left
    // empty above.
    const auto outcomes = service.evict({"/cloud/Dropbox/boom", "/cloud/Dropbox/fine"}, kRoots);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], EvictionOutcome::failed("/cloud/Dropbox/boom", "probe exploded"));
    EXPECT_EQ(outcomes[1], EvictionOutcome::evicted("/cloud/Dropbox/fine", 4096));
}

// Covers the kinds built from a kind alone, whose text is fixed; a refusal for an unmanaged file
// brings its own text and is checked in other tests.
TEST(EvictionRefusal, Explanations) {
    EXPECT_EQ(EvictionRefusal::of(Kind::outsideSyncedRoot).explanation(),
              "It is not in a synced folder.");
    EXPECT_EQ(EvictionRefusal::of(Kind::directory).explanation(),
              "A folder cannot have its download removed as one item.");
    EXPECT_EQ(EvictionRefusal::of(Kind::notRegularFile).explanation(),
              "Only a regular file can have its download removed.");
    EXPECT_EQ(EvictionRefusal::of(Kind::dataless).explanation(), "There is no local copy to free.");
    EXPECT_EQ(EvictionRefusal::of(Kind::notCurrent).explanation(),
              "The local copy is not the current download.");
}

TEST(EvictionService, LiveOperationsReadTheDiskAndEvictNothing) {
    testing::TempDir dir;
    dir.writeSize("root/file", 10000);
    dir.mkdir("root/folder");
    // The link points at a regular file, so it is refused below only if the probe describes the
    // link itself and does not follow it.
    dir.symlink(dir / "root/file", "root/link");

    const auto file = platform::readCloudItemStatus(dir / "root/file");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->isRegularFile);
    EXPECT_FALSE(file->isUbiquitous);
    EXPECT_EQ(file->downloadingStatus, std::nullopt);
    EXPECT_GT(file->allocatedSize, 0);
    const auto missing = platform::readCloudItemStatus(dir / "root/gone");
    ASSERT_FALSE(missing.ok());
    // The message names only the last path component, not the full temporary path, and adds the
    // system error number.
    EXPECT_EQ(missing.error().localizedDescription(),
              "Couldn't read gone (errno " + std::to_string(ENOENT) + ").");

    // Built without arguments, so it runs on the platform's own operations and not on injected
    // ones.
    const EvictionService live;
    // Folder, link and missing file keep their specific answers even though removal is unavailable
    // here; only the ordinary file gets the unavailable text.
    const auto outcomes =
        live.evict({dir / "root/file", dir / "root/folder", dir / "root/link", dir / "root/gone"},
                   {{CloudProvider::other, dir / "root"}});
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].refusal,
              EvictionRefusal::notCloudManaged(platform::kCloudEvictionUnavailableText));
    EXPECT_EQ(outcomes[1].refusal.kind, Kind::directory);
    EXPECT_EQ(outcomes[2].refusal.kind, Kind::notRegularFile);
    EXPECT_EQ(outcomes[3].kind, EvictionOutcome::Kind::failed);
    // The refusal must also leave the file on disk.
    EXPECT_TRUE(PathMetadata::lstat(dir / "root/file").has_value());

    // This system finds no synced roots: the answer is still that removing a
    // download is not available here, not that the file is outside one.
    const auto outside = live.evict({dir / "root/file"}, {});
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].refusal,
              EvictionRefusal::notCloudManaged(platform::kCloudEvictionUnavailableText));
    // The explanation returns the text given to the refusal unchanged.
    EXPECT_EQ(outside[0].refusal.explanation(), platform::kCloudEvictionUnavailableText);
}

}  // namespace
}  // namespace tarnwick
