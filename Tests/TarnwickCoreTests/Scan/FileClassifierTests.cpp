#include "TarnwickCore/Scan/FileClassifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "TarnwickCore/Platform/MimeDatabase.h"

namespace tarnwick {
namespace {

namespace FC = FileClassifier;
using C = FileCategory;
using std::nullopt;

// ---------------------------------------------------------------------------
// classify(name, path, isDirectory)

struct ClassifyCase {
    std::string name;
    std::optional<std::string> path;
    bool isDirectory;
    FileCategory expected;
};

TEST(FileClassifierTests, ClassifiesNamesAndPaths) {
    const std::vector<ClassifyCase> cases = {
        // Files by extension or bare name.
        {"Photo.JPG", nullopt, false, C::images},
        {"Makefile", nullopt, false, C::code},
        {"GNUmakefile", nullopt, false, C::code},
        {"MAKEFILE", nullopt, false, C::other},
        {"CMakeLists.txt", nullopt, false, C::documents},
        {"CMakeLists", nullopt, false, C::code},
        {"disk.raw", nullopt, false, C::images},
        {"archive.tar.gz", nullopt, false, C::archives},
        {"app.dockerfile", nullopt, false, C::code},
        {"message.partial.emlx", nullopt, false, C::mail},
        {"data.sqlite-wal", nullopt, false, C::databases},
        {"Setup.EXE", nullopt, false, C::packagesInstallers},
        {"README", nullopt, false, C::other},
        {".bashrc", nullopt, false, C::other},
        {"notes.", nullopt, false, C::other},
        // Directories without a path.
        {"Foo.app", nullopt, true, C::applications},
        {"Foo.APP", nullopt, true, C::applications},
        {"Music.musiclibrary", nullopt, true, C::images},
        {"TV.tvlibrary", nullopt, true, C::images},
        {"Project.xcodeproj", nullopt, true, C::developer},
        {"Disk.sparsebundle", nullopt, true, C::diskImages},
        {"Talk.key", nullopt, true, C::documents},
        {"node_modules", nullopt, true, C::developer},
        {"vendor", nullopt, true, C::developer},
        {".git", nullopt, true, C::folder},
        {"Library", nullopt, true, C::folder},
        {"Mail", nullopt, true, C::mail},
        {"Backup", nullopt, true, C::backups},
        {"MobileSync", nullopt, true, C::folder},
        // Files with a path: fragments first, then the extension, then the prefixes.
        {"readme.md", "/Users/a/p/node_modules/x/readme.md", false, C::developer},
        {"tool", "/usr/local/bin/tool", false, C::system},
        {"x.png", "/System/Library/x.png", false, C::images},
        {"libfoo.so", "/usr/lib/libfoo.so", false, C::system},
        {"data.bin", "/opt/tool/data.bin", false, C::system},
        {"a.png", "/home/u/.cache/thumbnails/a.png", false, C::caches},
        {"syslog", "/var/log/syslog", false, C::logs},
        {"report.pdf", "/home/u/docs/report.pdf", false, C::documents},
        {"y", "/Users/x/Library/Caches/node_modules/y", false, C::developer},
        {"m.emlx", "/Users/x/Library/Containers/com.apple.mail/Data/m.emlx", false, C::mail},
        {"d.qcow2", "/Users/x/Library/Containers/com.utmapp.UTM/d.qcow2", false,
         C::virtualMachines},
        {"f.txt", "/Users/x/Library/Containers/com.other/Data/f.txt", false, C::caches},
        {"tool", "/home/u/bin/tool", false, C::other},
        // "/usr" alone is not under the prefix "/usr/".
        {"usrfile", "/usrfile", false, C::other},
        // Directories with a path.
        {"stuff", "/Users/a/Library/Logs/stuff", true, C::logs},
        {"Library", "/Users/a/Library", true, C::folder},
        {"pack", "/p/.git/objects/pack", true, C::developer},
        {"Caches", "/anywhere/Caches", true, C::caches},
        {"Foo.app", "/Users/a/node_modules/Foo.app", true, C::applications},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.path.value_or("(no path)"));
        const std::optional<std::string_view> path =
            c.path ? std::optional<std::string_view>(*c.path) : nullopt;
        EXPECT_EQ(FC::classify(c.name, path, c.isDirectory), c.expected);
    }
}

TEST(FileClassifierTests, ClassifiesAPathAlone) {
    EXPECT_EQ(FC::classifyPath("/Users/a/Library/Caches/", true), C::caches);
    EXPECT_EQ(FC::classifyPath("/tmp/Foo.app/", true), C::applications);
    EXPECT_EQ(FC::classifyPath("/usr/bin/ls", false), C::system);
    EXPECT_EQ(FC::classifyPath("/home/u/Photo.HEIC", false), C::images);
    EXPECT_EQ(FC::classifyPath("/", true), C::folder);
    // The trailing slash is not part of the path the fragments see.
    EXPECT_EQ(FC::classifyPath("/p/x/node_modules/", true), C::developer);
    EXPECT_EQ(FC::classifyPath("/p/x/stuff/DerivedData/", true), C::developer);
    EXPECT_EQ(FC::classifyPath("/p/x/stuff/", true), C::folder);
}

// ---------------------------------------------------------------------------
// Extension tables

TEST(FileClassifierTests, ExtensionTablesHaveTheirSizesAndMergeToThreeHundredTwenty) {
    const std::map<std::string_view, std::size_t> expectedSizes = {
        {"videoExtensions", 29},          {"audioExtensions", 27},
        {"imageExtensions", 37},          {"documentExtensions", 35},
        {"codeExtensions", 88},           {"archiveExtensions", 23},
        {"diskImageExtensions", 6},       {"installerExtensions", 8},
        {"databaseExtensions", 18},       {"fontExtensions", 11},
        {"virtualMachineExtensions", 15}, {"logExtensions", 10},
        {"backupExtensions", 6},          {"mailExtensions", 8},
    };
    ASSERT_EQ(FC::extensionTables().size(), expectedSizes.size());
    for (const auto& table : FC::extensionTables()) {
        ASSERT_TRUE(expectedSizes.contains(table.name)) << table.name;
        EXPECT_EQ(table.extensions.size(), expectedSizes.at(table.name)) << table.name;
    }
    EXPECT_EQ(FC::extensionCategories().size(), 320u);
    EXPECT_EQ(FC::bareNameCategories().size(), 13u);
    EXPECT_EQ(FC::componentCategories().size(), 37u);
    EXPECT_EQ(FC::packageExtensions().size(), 45u);
    EXPECT_EQ(FC::systemPathPrefixes().size(), 9u);
}

TEST(FileClassifierTests, EveryTableEntryClassifiesAsItsTableExceptRaw) {
    for (const auto& table : FC::extensionTables()) {
        for (const std::string_view extension : table.extensions) {
            const std::string name = "file." + std::string(extension);
            const C expected = extension == "raw" ? C::images : table.category;
            EXPECT_EQ(FC::classifyExtension(extension, name), expected)
                << table.name << " " << extension;
        }
    }
}

TEST(FileClassifierTests, ClassifiesExtensionsOfEveryTable) {
    const std::vector<std::pair<std::string_view, FileCategory>> cases = {
        {"mkv", C::video},
        {"dv", C::video},
        {"imovielibrary", C::video},
        {"flac", C::audio},
        {"voc", C::audio},
        {"logicx", C::audio},
        {"heic", C::images},
        {"hdr", C::images},
        {"raw", C::images},
        {"docx", C::documents},
        {"oo3", C::documents},
        {"swift", C::code},
        {"lock", C::code},
        {"v", C::code},
        {"7z", C::archives},
        {"iso", C::archives},
        {"dmg", C::diskImages},
        {"toast", C::diskImages},
        {"deb", C::packagesInstallers},
        {"xip", C::packagesInstallers},
        {"sqlite", C::databases},
        {"sql-journal", C::databases},
        {"woff2", C::fonts},
        {"suit", C::fonts},
        {"qcow2", C::virtualMachines},
        {"bundle-vm", C::virtualMachines},
        {"log", C::logs},
        {"asl", C::logs},
        {"bak", C::backups},
        {"sparsebundle-backup", C::backups},
        {"emlx", C::mail},
        {"partial.emlx", C::mail},
        {"olm", C::mail},
    };
    for (const auto& [extension, expected] : cases) {
        EXPECT_EQ(FC::classifyExtension(extension, "x"), expected) << extension;
    }
}

TEST(FileClassifierTests, ExtensionLookupNeverFallsBackToTheBareName) {
    EXPECT_EQ(FC::classifyExtension("", "Makefile"), C::code);
    EXPECT_EQ(FC::classifyExtension("", "Vagrantfile"), C::code);
    EXPECT_EQ(FC::classifyExtension("", "makefile.txt"), nullopt);
    EXPECT_EQ(FC::classifyExtension("zzz", "Makefile"), nullopt);
    EXPECT_EQ(FC::classifyExtension("txt", "Makefile"), C::documents);
    EXPECT_EQ(FC::classifyExtension("", "README"), nullopt);
    // Case-sensitive: extensions arrive lower-cased.
    EXPECT_EQ(FC::classifyExtension("JPG", "x.JPG"), nullopt);
}

// ---------------------------------------------------------------------------
// Directories and packages

TEST(FileClassifierTests, ScannerDirectoryRuleUsesExtensionThenComponents) {
    struct Case {
        std::string_view name;
        std::string_view extension;
        std::optional<FileCategory> expected;
    };
    const std::vector<Case> cases = {
        {"Foo.app", "app", C::applications},
        {"Share.appex", "appex", C::applications},
        {"Lib.framework", "framework", C::system},
        {"Docs.docset", "docset", C::system},
        {"Photos Library.photoslibrary", "photoslibrary", C::images},
        {"Movie.theater", "theater", C::video},
        {"Song.band", "band", C::audio},
        {"App.xcarchive", "xcarchive", C::developer},
        {"Win.pvm", "pvm", C::virtualMachines},
        {"x.sparsebundle", "sparsebundle", C::diskImages},
        {"Setup.mpkg", "mpkg", C::packagesInstallers},
        {"Note.rtfd", "rtfd", C::documents},
        {"node_modules", "", C::developer},
        {".git", "", C::developer},
        {"Xcode", "", C::developer},
        {"Caches", "", C::caches},
        {"CrashReporter", "", C::logs},
        {"MobileSync", "", C::backups},
        {"Fonts", "", C::fonts},
        {"avd", "", C::virtualMachines},
        {"VirtualBox VMs", "", C::virtualMachines},
        {"vendor", "", nullopt},
        {"Developer", "", nullopt},
        {"Mail", "", nullopt},
        {"caches", "", nullopt},
        {"Documents", "", nullopt},
        {"Foo.zip", "zip", nullopt},
        // The extension rule comes first.
        {"node_modules.app", "app", C::applications},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FC::classifyDirectoryByNameOrExtension(c.name, c.extension), c.expected)
            << c.name;
    }
    EXPECT_EQ(FC::componentCategory("site-packages"), C::developer);
    EXPECT_EQ(FC::componentCategory("Backups.backupdb"), C::backups);
    EXPECT_EQ(FC::componentCategory("Foo.app"), nullopt);
}

TEST(FileClassifierTests, DirectoryRuleUsesExtensionThenNameThenPath) {
    struct Case {
        std::string_view name;
        std::string_view extension;
        std::optional<std::string_view> path;
        std::optional<FileCategory> expected;
    };
    const std::vector<Case> cases = {
        {"Foo.app", "app", nullopt, C::applications},
        {"vendor", "", nullopt, C::developer},
        {"Developer", "", nullopt, C::developer},
        {".git", "", nullopt, nullopt},
        {"Xcode", "", nullopt, nullopt},
        {"CrashReporter", "", nullopt, nullopt},
        {"Backup", "", nullopt, C::backups},
        {"Mail", "", nullopt, C::mail},
        {"Logs", "", nullopt, C::logs},
        {"Library", "", nullopt, nullopt},
        {"objects", "", "/r/.git/objects", C::developer},
        {"Mail", "", "/Users/a/Library/Caches/Mail", C::mail},
        {"x", "", "/Users/a/Library/Caches/x", C::caches},
        {"x", "", "/Users/a/Documents/x", nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FC::classifyDirectory(c.name, c.extension, c.path), c.expected)
            << c.name << " " << c.path.value_or("(no path)");
    }
}

TEST(FileClassifierTests, PackagesGoByTheLowercasedExtension) {
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"Foo.app", true},
        {"Foo.APP", true},
        {"Bar.xcodeproj", true},
        {"x.download", true},
        {"Lib.photoslibrary", true},
        {"app", false},
        {".app", false},
        {"Foo.txt", false},
        {"Foo.app.zip", false},
        {"Foo.", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(FC::isPackage(name), expected) << name;
}

// ---------------------------------------------------------------------------
// Path fragments

TEST(FileClassifierTests, PathFragmentsAreTriedInTableOrder) {
    const std::vector<std::pair<std::string_view, std::optional<FileCategory>>> cases = {
        {"/Users/x/Library/Caches/node_modules/y", C::developer},
        {"/Users/x/Library/Containers/com.apple.mail/Data", C::mail},
        {"/Users/x/Library/Containers/com.utmapp.UTM/Data", C::virtualMachines},
        {"/Users/x/Library/Containers/com.other/Data", C::caches},
        {"/Users/x/Library/Application Support/MobileSync/Backup/abc", C::backups},
        {"/Volumes/T/Backups.backupdb/Mac/x", C::backups},
        {"/Users/x/Library/Logs/DiagnosticReports/a.ips", C::logs},
        {"/home/u/go/pkg/mod/github.com/x", C::developer},
        {"/home/u/proj/target/release/app", C::developer},
        {"/home/u/.docker/volumes/x", C::virtualMachines},
        {"/home/u/.npm/_cacache/index", C::caches},
        {"/home/u/.config/chromium/Default/Code Cache/js", C::caches},
        {"/var/log/syslog", C::logs},
        {"/home/u/NODE_MODULES/x", nullopt},
        {"/home/u/node_modules", nullopt},
        {"/home/u/docs/a.txt", nullopt},
        {"", nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FC::classifyByPath(path), expected) << path;
}

// ---------------------------------------------------------------------------
// The MIME database and the type fallback

// A small database folder with one type per behaviour worth checking.
class MimeFixture {
  public:
    MimeFixture() {
        dir.write("globs2", R"(# This file was automatically generated by the
# update-mime-database command. DO NOT EDIT!
90:video/x-fixture-clip:*.fxclip
50:application/x-wrapped-video:*.wvid
5:image/png:*.wvid
50:application/x-lha:*.lzh2
50:application/x-derived-zip:*.dzip
50:application/x-child:*.child
50:font/x-fixture:*.fnt2
50:application/x-font-fixture:*.pfx2
50:text/x-vala:*.vala2
50:text/x-python:*.pyw2
50:application/vnd.appimage:*.appimg
50:application/x-iso9660-appimage:*.appimg
50:application/x-cd-image:*.iso2
50:application/vnd.sqlite3:*.sqlite9
50:text/plain:*.txt2
50:application/pdf:*.pdf2
50:application/x-sheet:*.sheet
50:application/x-worddoc:*.wdoc
50:application/octet-stream:*.blob
50:image/svg+xml-compressed:*.svgz2
50:application/x-new-name:*.newn
50:audio/x-in-container:*.inbox
50:application/x-in-container:*.appbox
40:application/x-low:*.dup
60:audio/x-high:*.dup
50:audio/x-first:*.tie
50:video/x-second:*.tie
50:text/x-c++src:*.CC2:cs
50:image/x-cs:*.csx:cs
50:image/x-upper:*.UPX
50:application/x-ext-flags:*.flg:cs,other:extra
50:application/zip:*.tar.gz9
50:image/png:README*
50:image/png:*.so.[0-9]*
garbage line
x:image/png:*.bad1
50:notatype:*.bad2
50:image/png:*.
50:application/x-loop-a:*.loop
)");
        dir.write("subclasses", R"(application/x-wrapped-video video/mp4
application/x-derived-zip application/zip
application/x-child application/x-zip-alias
text/x-vala text/x-csrc
text/x-csrc text/plain
text/x-python application/x-executable
text/x-python text/plain
application/vnd.appimage application/x-executable
application/vnd.appimage application/vnd.squashfs
application/x-iso9660-appimage application/x-executable
application/x-iso9660-appimage application/x-cd-image
image/svg+xml-compressed application/gzip
application/x-old-name audio/x-wav
audio/x-in-container application/x-av-container
application/x-in-container application/x-av-container
application/x-loop-a application/x-loop-b
application/x-loop-b application/x-loop-a
malformed
)");
        dir.write("aliases", R"(application/x-old-name application/x-new-name
application/x-zip-alias application/zip
)");
        dir.write("generic-icons", R"(application/x-lha:package-x-generic
application/zip:package-x-generic
application/gzip:package-x-generic
application/x-executable:application-x-executable
application/x-sheet:x-office-spreadsheet
application/x-worddoc:x-office-document
application/x-av-container:video-x-generic
)");
        database = MimeDatabase::load(dir.path());
    }

    testing::TempDir dir;
    MimeDatabase database;
};

TEST(FileClassifierTests, MimeDatabaseReadsSimpleGlobsByWeight) {
    const MimeFixture fixture;
    const MimeDatabase& db = fixture.database;
    EXPECT_FALSE(db.empty());
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
        {"fxclip", "video/x-fixture-clip"},
        {"wvid", "application/x-wrapped-video"},  // weight 50 beats 5
        {"dup", "audio/x-high"},                  // the heavier, though listed later
        {"tie", "audio/x-first"},                 // equal weights: the first listed
        {"csx", "image/x-cs"},                    // case-sensitive, written in lower case
        {"upx", "image/x-upper"},                 // case-insensitive, lower-cased
        {"flg", "application/x-ext-flags"},       // flags and later fields
        {"cc2", nullopt},                         // case-sensitive upper case never matches
        {"CC2", nullopt},
        {"gz9", nullopt},  // "*.tar.gz9" needs the whole name
        {"so", nullopt},
        {"bad1", nullopt},
        {"bad2", nullopt},
        {"", nullopt},
        {"unknown", nullopt},
    };
    for (const auto& [extension, expected] : cases) {
        EXPECT_EQ(db.typeForExtension(extension), expected) << extension;
    }
}

TEST(FileClassifierTests, MimeDatabaseResolvesAliasesAndSubclassChains) {
    const MimeFixture fixture;
    const MimeDatabase& db = fixture.database;
    EXPECT_EQ(db.canonicalType("application/x-old-name"), "application/x-new-name");
    EXPECT_EQ(db.canonicalType("image/png"), "image/png");
    EXPECT_THAT(db.lineage("application/x-child"),
                ::testing::ElementsAre("application/x-child", "application/zip"));
    EXPECT_THAT(db.lineage("text/x-vala"),
                ::testing::ElementsAre("text/x-vala", "text/x-csrc", "text/plain"));
    EXPECT_THAT(db.lineage("application/x-old-name"),
                ::testing::ElementsAre("application/x-new-name", "audio/x-wav"));
    EXPECT_THAT(db.lineage("application/x-loop-a"),
                ::testing::ElementsAre("application/x-loop-a", "application/x-loop-b"));
    EXPECT_EQ(db.genericIcon("application/x-zip-alias"), "package-x-generic");
    EXPECT_EQ(db.genericIcon("image/png"), nullopt);
    EXPECT_TRUE(db.conformsTo("application/x-derived-zip", MimeSupertype::archive));
    EXPECT_FALSE(db.conformsTo("application/x-derived-zip", MimeSupertype::text));
}

TEST(FileClassifierTests, TypeFallbackMapsMimeTypesOntoCategories) {
    const MimeFixture fixture;
    struct Case {
        std::string_view extension;
        std::optional<FileCategory> expected;  // of both operations
    };
    const std::vector<Case> cases = {
        {"fxclip", C::video},    // top-level media type
        {"wvid", C::video},      // through its parent video/mp4
        {"newn", C::audio},      // parent declared under an alias of the type
        {"lzh2", C::archives},   // generic icon
        {"dzip", C::archives},   // parent application/zip
        {"child", C::archives},  // parent named by an alias of application/zip
        {"fnt2", C::fonts},
        {"pfx2", C::fonts},
        {"vala2", C::code},           // a C-family source through text/x-csrc
        {"pyw2", C::code},            // a script, though also an executable
        {"appimg", C::applications},  // equal weights: the first glob, not the disk image
        {"iso2", C::diskImages},
        {"sqlite9", C::databases},
        {"txt2", C::documents},
        {"pdf2", C::documents},
        {"sheet", C::documents},
        {"svgz2", C::images},  // the image rule precedes the archive rule
        {"tie", C::audio},
        {"inbox", C::audio},   // names its own medium; the container's icon is video
        {"appbox", C::video},  // names none: the container decides
        {"blob", nullopt},
        {"loop", nullopt},
        {"unknown", nullopt},
        {"", nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FC::classifyByUTType(c.extension, fixture.database), c.expected) << c.extension;
        EXPECT_EQ(FC::uncachedUTTypeCategory(c.extension, fixture.database), c.expected)
            << c.extension;
    }
}

TEST(FileClassifierTests, OnlyTheUncachedLookupIgnoresGenericContent) {
    const MimeFixture fixture;
    EXPECT_EQ(FC::classifyByUTType("wdoc", fixture.database), C::documents);
    EXPECT_EQ(FC::uncachedUTTypeCategory("wdoc", fixture.database), nullopt);
}

TEST(FileClassifierTests, AMissingDatabaseGivesNoAnswer) {
    const testing::TempDir dir;
    const MimeDatabase missing = MimeDatabase::load(dir / "no-such-folder");
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(missing.typeForExtension("png"), nullopt);
    EXPECT_EQ(FC::classifyByUTType("png", missing), nullopt);
    EXPECT_EQ(FC::uncachedUTTypeCategory("png", missing), nullopt);

    // A folder with globs2 only still answers by the media type.
    dir.write("partial/globs2", "50:video/x-only:*.onlyv\n50:application/x-zip-child:*.zc\n");
    const MimeDatabase partial = MimeDatabase::load(dir / "partial");
    EXPECT_EQ(FC::classifyByUTType("onlyv", partial), C::video);
    EXPECT_EQ(FC::classifyByUTType("zc", partial), nullopt);
}

TEST(FileClassifierTests, ADefaultDatabaseIsEmpty) {
    const MimeDatabase empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(FC::classifyByUTType("mp4", empty), nullopt);
}

// ---------------------------------------------------------------------------
// UTTypeCache

TEST(FileClassifierTests, TypeCacheLooksUpEachExtensionOnce) {
    std::map<std::string, int> calls;
    UTTypeCache cache([&calls](std::string_view extension) -> std::optional<FileCategory> {
        ++calls[std::string(extension)];
        if (extension == "vid") return C::video;
        if (extension == "odd") return C::other;  // read as "no category"
        return nullopt;
    });
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(cache.category("nope"), nullopt);
        EXPECT_EQ(cache.category("vid"), C::video);
        EXPECT_EQ(cache.category("odd"), nullopt);
        EXPECT_EQ(cache.category(""), nullopt);
    }
    EXPECT_EQ(calls, (std::map<std::string, int>{{"nope", 1}, {"vid", 1}, {"odd", 1}}));
    EXPECT_EQ(cache.size(), 3u);
}

TEST(FileClassifierTests, TypeCacheServesManyThreads) {
    std::atomic<int> lookups{0};
    UTTypeCache cache([&lookups](std::string_view extension) -> std::optional<FileCategory> {
        ++lookups;
        if (extension.size() % 2 == 0) return C::archives;
        return nullopt;
    });
    const std::vector<std::string> extensions = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"};
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    const std::string& extension = extensions[i % extensions.size()];
                    const auto expected =
                        extension.size() % 2 == 0 ? std::optional(C::archives) : nullopt;
                    if (cache.category(extension) != expected) ++wrong;
                    if (FC::classify("x." + extension, nullopt, false) == C::folder) ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cache.size(), extensions.size());
    // Racing misses may look up the same extension more than once, never per call.
    EXPECT_LE(lookups.load(), static_cast<int>(extensions.size()) * 8);
}

}  // namespace
}  // namespace tarnwick
