/*
 * Exercises moving items to the Trash, sweeping stale records, counting, measuring and emptying,
 * on real files inside temporary folders. A move writes a record to info/ first, syncs it, and
 * then renames the item into files/, so the tests compare both folders after a success and after a
 * failure. Failures and foreign mounts that a plain disk will not produce come from subclasses of
 * TrashSystem, which change the answer of chosen calls and pass the rest on. TrashService is
 * tested on top of the platform functions, sometimes with a fake operation in place of the real
 * move. Cases that need root or the right to mount are skipped or left out where that right is
 * missing.
 */
#include "TarnwickCore/Reclaim/TrashService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/TrashRecords.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using platform::TrashSystem;
using testing::ChildRun;
using testing::runWithBindMount;
using testing::TempDir;

// A file that cannot be opened gives an empty text, the same as an empty file. Tests that must
// tell the two apart use exists as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// lstat does not follow a link, so a dangling link counts as existing. That matters where the
// trashed item is itself a link.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Gives `path` to another user. Only root may; other runs skip what needs it.
bool giveToAnotherUser(const std::string& path) {
    // chown takes plain numbers, so no account with this id has to exist. The false result lets a
    // caller skip its test.
    return ::chown(path.c_str(), 54321, 54321) == 0;
}

// Sorted because a folder is listed in no fixed order. A folder that cannot be listed gives an
// empty list, so an empty result covers both "nothing in it" and "never created".
std::vector<std::string> namesIn(const std::string& folder) {
    auto names = platform::listFolder(folder);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    return *names;
}

// A home folder with its trash inside a fresh temporary folder.
class TrashTest : public ::testing::Test {
  protected:
    // Builds a new service on each call, wired to the real move into userTrash. The list of volume
    // trash folders is copied into the callback, so the service may outlive the argument.
    TrashService service(std::vector<std::string> volumeTrash = {}) const {
        return TrashService(
            home, userTrash, [volumeTrash] { return volumeTrash; },
            TrashService::defaultTrashItem(userTrash));
    }

    // Declared first because the initialisers of home and userTrash read it, and members are
    // initialised in the order of declaration.
    TempDir tmp;
    std::string home = tmp / "home";
    std::string userTrash = tmp / "home/.local/share/Trash";
};

// ---------------------------------------------------------------------------
// Moving

TEST_F(TrashTest, MovesAnItemAndWritesItsTrashInfo) {
    // The folder is made along with the file. The Trash does not exist yet, so the move also has
    // to create files/ and info/.
    tmp.write("home/docs/report.txt", "hello");
    const std::string source = tmp / "home/docs/report.txt";

    const TrashOutcome outcome = service().moveToTrash(source);

    ASSERT_TRUE(outcome.succeeded()) << *outcome.failure;
    EXPECT_EQ(outcome.source, source);
    EXPECT_EQ(outcome.trashedTo, userTrash + "/files/report.txt");
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(readFile(userTrash + "/files/report.txt"), "hello");
    const std::string info = readFile(userTrash + "/info/report.txt.trashinfo");
    // The record opens with its group heading, then the full path in percent encoding, then the
    // date. The item comes from the home Trash, so the path is absolute; on a volume it is
    // relative, as a later test shows.
    const std::string head =
        "[Trash Info]\nPath=" + platform::percentEncodePath(source) + "\nDeletionDate=";
    ASSERT_TRUE(info.starts_with(head)) << info;
    const std::string date = info.substr(head.size());
    ASSERT_EQ(date.size(), 20u) << date;  // YYYY-MM-DDThh:mm:ss and a newline
    for (std::size_t i = 0; i < 19; ++i) {
        // A '0' in the pattern accepts any digit and every other character must match itself:
        // date[4] has to be '-', date[10] 'T' and date[13] ':'. The date itself depends on the
        // clock, so only its form is checked.
        const char expected = std::string("0000-00-00T00:00:00")[i];
        if (expected == '0') {
            EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
        } else {
            EXPECT_EQ(date[i], expected) << date;
        }
    }
    EXPECT_EQ(date.back(), '\n');
}

TEST_F(TrashTest, FoldersMoveWholeAndTheTrashIsCreatedPrivate) {
    tmp.write("home/proj/src/a.c", "int a;");
    // The mode checked at the end says something about creation only if the Trash was not there
    // before.
    ASSERT_FALSE(exists(userTrash));

    // The request ends in a slash. The name in the Trash must still be "proj", which a plain
    // search for the last slash would have turned into an empty name.
    const TrashOutcome outcome = service().moveToTrash(tmp / "home/proj/");

    ASSERT_TRUE(outcome.succeeded()) << *outcome.failure;
    EXPECT_EQ(outcome.trashedTo, userTrash + "/files/proj");
    EXPECT_EQ(readFile(userTrash + "/files/proj/src/a.c"), "int a;");
    struct stat info {};
    ASSERT_EQ(::stat(userTrash.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: nobody but the owner may
    // enter, list or change the Trash.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, NameCollisionsGetNumberedNamesAndNothingIsOverwritten) {
    tmp.write("home/a/notes.txt", "first");
    tmp.write("home/b/notes.txt", "second");
    tmp.write("home/c/notes.txt", "third");
    // A stray item without its .trashinfo holds "notes.txt.3": the move
    // must not overwrite it, and must release the reserved name again.
    tmp.write("home/.local/share/Trash/files/notes.txt.3", "stray");
    // info/ is made beforehand but holds no record for the stray item, so the name "notes.txt.3"
    // looks free until the item is to be put in files/.
    tmp.mkdir("home/.local/share/Trash/info", 0700);

    // One request with three items of the same name. The first takes "notes.txt", the second ".2",
    // the third tries ".3", runs into the stray item and ends at ".4".
    const auto outcomes = service().moveToTrash(
        {tmp / "home/a/notes.txt", tmp / "home/b/notes.txt", tmp / "home/c/notes.txt"});

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].trashedTo, userTrash + "/files/notes.txt");
    EXPECT_EQ(outcomes[1].trashedTo, userTrash + "/files/notes.txt.2");
    EXPECT_EQ(outcomes[2].trashedTo, userTrash + "/files/notes.txt.4");
    EXPECT_EQ(readFile(userTrash + "/files/notes.txt"), "first");
    EXPECT_EQ(readFile(userTrash + "/files/notes.txt.2"), "second");
    EXPECT_EQ(readFile(userTrash + "/files/notes.txt.3"), "stray");
    EXPECT_EQ(readFile(userTrash + "/files/notes.txt.4"), "third");
    // No "notes.txt.3.trashinfo" is left: a record reserved for a name that turned out to be taken
    // is removed before the next number is tried. Otherwise it would claim the stray item as this
    // move's own.
    EXPECT_EQ(namesIn(userTrash + "/info"),
              (std::vector<std::string>{"notes.txt.2.trashinfo", "notes.txt.4.trashinfo",
                                        "notes.txt.trashinfo"}));
}

TEST_F(TrashTest, LongNamesAreCutSoThatTheTrashInfoNameFits) {
    // The name has 200 + 2 + 52 = 254 bytes. That is a valid file name, but with the ten bytes of
    // ".trashinfo" the record's name would need 264, more than the 255 the file system takes.
    const std::string longName = std::string(200, 'a') + "\xC3\xA9" + std::string(52, 'b');
    ASSERT_EQ(longName.size(), 254u);
    tmp.write("home/" + longName, "x");

    const TrashOutcome outcome = service().moveToTrash(tmp / ("home/" + longName));

    ASSERT_TRUE(outcome.succeeded()) << *outcome.failure;
    const std::string trashName = outcome.trashedTo->substr(outcome.trashedTo->rfind('/') + 1);
    EXPECT_LE(trashName.size() + 10, 255u);
    // The cut at 245 bytes falls among the trailing letters: 200 + 2 + 43. The two-byte character
    // lies wholly before it and is kept.
    EXPECT_EQ(trashName, longName.substr(0, 245));
    EXPECT_TRUE(exists(userTrash + "/info/" + trashName + ".trashinfo"));
}

TEST_F(TrashTest, LongNamesAreCutOnWholeCharactersAndStrayBytesSingly) {
    // 245 bytes fit beside ".trashinfo".
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        // Stray continuation bytes form no character: each counts alone.
        {std::string(254, '\x80'), std::string(245, '\x80')},
        {std::string(254, '\xBF'), std::string(245, '\xBF')},
        // A two-byte character across the limit goes whole.
        {std::string(244, 'a') + "\xC3\xA9" + std::string(8, 'b'), std::string(244, 'a')},
        // A four-byte character ending exactly at the limit stays.
        {std::string(241, 'a') + "\xF0\x9F\x98\x80" + std::string(9, 'b'),
         std::string(241, 'a') + "\xF0\x9F\x98\x80"},
        // A lead byte without its continuation is a stray byte of its own.
        {std::string(244, 'a') + "\xC3" + std::string(9, 'b'), std::string(244, 'a') + "\xC3"},
    };
    // The cases share one Trash. Their kept names all differ, so no numbered name gets in the way
    // of the comparison. In the third case the two-byte character would take bytes 245 and 246, so
    // only 244 bytes stay; in the fourth the character ends on byte 245 and stays.
    for (const auto& c : cases) {
        ASSERT_LE(c.name.size(), 255u);
        tmp.write("home/" + c.name, "x");
        const TrashOutcome outcome = service().moveToTrash(tmp / ("home/" + c.name));
        ASSERT_TRUE(outcome.succeeded()) << *outcome.failure;
        const std::string trashName = outcome.trashedTo->substr(outcome.trashedTo->rfind('/') + 1);
        EXPECT_EQ(trashName, c.kept);
        EXPECT_TRUE(exists(userTrash + "/info/" + trashName + ".trashinfo"));
    }
}

TEST_F(TrashTest, APathWithANulByteIsRefusedAndNothingMoves) {
    tmp.mkdir("home/folder");
    tmp.write("home/folder/inner", "i");
    // The NUL is built with the string constructor because it would end a literal. Handed to a
    // system call as a C string this path stops at "home/folder", so a move that did not look
    // first would take the whole folder instead of the item named.
    const std::string path = tmp / "home/folder" + std::string(1, '\0') + "/inner";

    const TrashOutcome outcome = service().moveToTrash(path);

    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.failure, "This item cannot be moved to the Trash.");
    EXPECT_TRUE(exists(tmp / "home/folder/inner"));
    // The refusal comes before anything lasting is reserved: neither folder holds an entry,
    // whether or not it was created.
    EXPECT_TRUE(namesIn(userTrash + "/files").empty());
    EXPECT_TRUE(namesIn(userTrash + "/info").empty());
}

// Encoding works on bytes, not characters, so a two-byte letter becomes two escapes and a byte
// that is not valid UTF-8 is escaped like the rest. The slash stays as it is, and so the folders
// in the path can still be told apart.
TEST(TrashInfoPath, PercentEncodesEverythingButPlainCharacters) {
    const struct {
        std::string path;
        std::string encoded;
    } cases[] = {
        {"/home/ann/plain-name_1.txt~", "/home/ann/plain-name_1.txt~"},
        {"/a b/c", "/a%20b/c"},
        {"/new\nline", "/new%0Aline"},
        {"/100%", "/100%25"},
        {"/caf\xC3\xA9", "/caf%C3%A9"},
        {"/bad\xFFutf8", "/bad%FFutf8"},
        {"/-dash/#?&=", "/-dash/%23%3F%26%3D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::percentEncodePath(c.path), c.encoded) << c.path;
    }
}

TEST_F(TrashTest, AwkwardNamesKeepTheirBytesInPathLine) {
    // A leading dash, a space, a line break, a percent sign and a byte outside UTF-8 in one name.
    // Unescaped, the line break would cut the Path line in two, and the percent sign would be read
    // as the start of an escape.
    const std::string name = "-odd name\nwith %\xFF";
    tmp.write("home/" + name, "x");

    const TrashOutcome outcome = service().moveToTrash(tmp / ("home/" + name));

    ASSERT_TRUE(outcome.succeeded()) << *outcome.failure;
    // Only the record is encoded. In files/ the item keeps its name byte for byte, and the
    // record's own file name uses the same raw bytes.
    EXPECT_EQ(readFile(userTrash + "/files/" + name), "x");
    const std::string info = readFile(userTrash + "/info/" + name + ".trashinfo");
    // The temporary folder's own path goes through the encoder too, because it may hold characters
    // that need escaping.
    EXPECT_NE(info.find("Path=" + platform::percentEncodePath(tmp / "home/") +
                        "-odd%20name%0Awith%20%25%FF\n"),
              std::string::npos)
        << info;
}

TEST_F(TrashTest, AFailingItemAmidOthersKeepsOrderAndLosesNothing) {
    tmp.write("home/one", "1");
    tmp.write("home/three", "3");
    // The second path does not exist and the last repeats the first, so by its turn the item has
    // already been moved by this same request.
    const std::vector<std::string> request{tmp / "home/one", tmp / "home/missing",
                                           tmp / "home/three", tmp / "home/one"};

    const auto outcomes = service().moveToTrash(request);

    ASSERT_EQ(outcomes.size(), 4u);
    // The outcomes stand in the order of the request, one for each entry, failures included.
    // Callers may match them by index.
    for (std::size_t i = 0; i < request.size(); ++i) EXPECT_EQ(outcomes[i].source, request[i]);
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(outcomes[1].failure, "No such file or directory");
    EXPECT_EQ(outcomes[1].trashedTo, std::nullopt);
    EXPECT_TRUE(outcomes[2].succeeded());
    EXPECT_FALSE(outcomes[3].succeeded());  // already gone

    // failures keeps the order of the outcomes and leaves the successes out.
    const auto failures = TrashOutcome::failures(outcomes);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].source, request[1]);
    EXPECT_EQ(failures[1].source, request[3]);
    const auto bySource = TrashOutcome::bySource(outcomes);
    // Four outcomes but three different sources: the map has one entry for the path asked for
    // twice.
    EXPECT_EQ(bySource.size(), 3u);
    EXPECT_EQ(bySource.at(request[0]), std::nullopt);  // the later outcome wins
    EXPECT_EQ(bySource.at(request[2]), userTrash + "/files/three");
    // The map shows no place for the first item, because its second attempt failed, but the item
    // is in the Trash all the same.
    EXPECT_EQ(readFile(userTrash + "/files/one"), "1");
    EXPECT_EQ(readFile(userTrash + "/files/three"), "3");
    EXPECT_EQ(namesIn(userTrash + "/info"),
              (std::vector<std::string>{"one.trashinfo", "three.trashinfo"}));
}

TEST_F(TrashTest, EmptyRequestGivesNoOutcomes) {
    // The vector type is spelled out because a bare {} would fit the overload for a single path as
    // well.
    EXPECT_TRUE(service().moveToTrash(std::vector<std::string>{}).empty());
}

TEST_F(TrashTest, RefusesTheTrashItselfAndItemsAlreadyInIt) {
    tmp.write("home/x", "x");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/x").succeeded());

    // Three paths that must be refused: an item in files/, the Trash folder itself, and a folder
    // above it. A rename cannot put a folder inside itself, so the last one gets its own reason
    // instead of a bare system error.
    EXPECT_EQ(service().moveToTrash(userTrash + "/files/x").failure,
              "The item is already in the Trash.");
    EXPECT_EQ(service().moveToTrash(userTrash).failure, "The item is already in the Trash.");
    EXPECT_EQ(service().moveToTrash(tmp / "home/.local").failure,
              "The Trash itself lies inside this folder.");
    EXPECT_TRUE(exists(userTrash + "/files/x"));
}

TEST_F(TrashTest, OperationSeamReceivesThePathsUnchanged) {
    std::vector<std::string> seen;
    // The fourth argument stands in for the real move. It records what it was given and gives each
    // of the three possible answers: a place, an error, or success without a known place.
    TrashService fake(
        home, userTrash, [] { return std::vector<std::string>{}; },
        [&seen](const std::string& path) -> Result<std::optional<std::string>, std::string> {
            seen.push_back(path);
            if (path == "b") return fail(std::string("no"));
            // An empty optional inside a successful result means the item was moved but nobody
            // knows where to. It must not be taken for a failure.
            if (path == "c") return std::optional<std::string>();
            return std::optional<std::string>("/t/" + path);
        });

    const auto outcomes = fake.moveToTrash({"a/", "b", "c"});

    // The service passes paths on as they came, trailing slash included; tidying them is left to
    // the operation.
    EXPECT_EQ(seen, (std::vector<std::string>{"a/", "b", "c"}));
    EXPECT_EQ(outcomes[0], (TrashOutcome{"a/", "/t/a/", std::nullopt}));
    EXPECT_EQ(outcomes[1], (TrashOutcome{"b", std::nullopt, "no"}));
    EXPECT_EQ(outcomes[2], (TrashOutcome{"c", std::nullopt, std::nullopt}));
    // Success is decided by the missing failure text, not by the presence of a destination.
    EXPECT_TRUE(outcomes[2].succeeded());
}

// ---------------------------------------------------------------------------
// Guarded copies: the last copy of a content never goes

// Two copies of one content, k/x.bin (kept) and t/x.bin (ticked), recorded as
// a search records them; each case changes the disk after the search and
// moves a request through the real move, which checks at each rename.
TEST_F(TrashTest, AGuardedCopyMovesOnlyWhileAnotherRecordedCopyStays) {
    // Opening for reading and writing does not cut the file to zero length first, so it stays the
    // same file with the same size: "same bytes" and "diff bytes" both have ten characters. Only
    // the content and the times tell that it changed.
    const auto rewriteInPlace = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
        // A program's rewrite moves the times; set them apart from the
        // recorded ones so that the case never depends on the clock's grain.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, AT_SYMLINK_NOFOLLOW), 0);
    };
    struct Case {
        const char* name;
        std::function<void(TempDir&)> change;  // after the search
        std::vector<std::string> request;      // relative to home; "+" marks a guarded copy
        std::vector<std::string> outcomes;     // per item: "moved" or the failure
        std::string keptBytes;                 // what home/k/x.bin holds afterwards ("" : nothing there)
    };
    const std::string same = "same bytes";
    // In the last two rows the request itself would remove the other copy. With "k/x.bin" first,
    // the guard finds that copy already gone. With "k" after it, the guarded copy is still
    // refused, so the check also takes into account what the same request is yet to move. An entry
    // without "+" has no guard and moves as asked.
    const Case cases[] = {
        {"nothing changed", [](TempDir&) {}, {"+t/x.bin"}, {"moved"}, same},
        {"the kept copy rewritten with other bytes of the same size",
         [&](TempDir& t) { rewriteInPlace(t / "home/k/x.bin", "diff bytes"); }, {"+t/x.bin"},
         {"kept, it is the last copy of this content"}, "diff bytes"},
        {"the ticked copy's folder swapped for a link to the kept copy's folder",
         [](TempDir& t) {
             // After the swap "home/t/x.bin" leads to the kept file. Without a comparison against
             // the recorded identity the move would take the kept copy under the ticked copy's
             // path.
             ASSERT_EQ(::rename((t / "home/t").c_str(), (t / "home/t.old").c_str()), 0);
             t.symlink(t / "home/k", "home/t");
         },
         {"+t/x.bin"}, {"kept, it changed since the search"}, same},
        {"every copy asked for after that swap",
         [](TempDir& t) {
             // With the same swap, the kept path still holds the recorded file, but the other
             // recorded path no longer leads to its own file, so it does not count as a second
             // copy. The ticked path fails on its own identity, and neither item moves.
             ASSERT_EQ(::rename((t / "home/t").c_str(), (t / "home/t.old").c_str()), 0);
             t.symlink(t / "home/k", "home/t");
         },
         {"+k/x.bin", "+t/x.bin"},
         {"kept, it is the last copy of this content", "kept, it changed since the search"}, same},
        {"a new file saved under the ticked name",
         [&](TempDir& t) {
             // The path and the bytes are the same as before, but it is another file, written
             // after the search. Nobody ticked this one, so equal content is not enough to move
             // it.
             ASSERT_EQ(::unlink((t / "home/t/x.bin").c_str()), 0);
             t.write("home/t/x.bin", same);
         },
         {"+t/x.bin"}, {"kept, it changed since the search"}, same},
        {"the kept copy gone", [](TempDir& t) { ASSERT_EQ(::unlink((t / "home/k/x.bin").c_str()), 0); },
         {"+t/x.bin"}, {"kept, it is the last copy of this content"}, ""},
        {"the kept copy replaced by a link to the ticked one",
         [](TempDir& t) {
             // A link holds no bytes of its own. If it counted as a copy, moving the ticked file
             // would leave only a link that leads nowhere.
             ASSERT_EQ(::unlink((t / "home/k/x.bin").c_str()), 0);
             t.symlink(t / "home/t/x.bin", "home/k/x.bin");
         },
         {"+t/x.bin"}, {"kept, it is the last copy of this content"}, same},
        {"the kept copy replaced by a hard link to the ticked one",
         [](TempDir& t) {
             // Two names of one file are a single copy of the content, so a second name must not
             // pass as the copy that stays.
             ASSERT_EQ(::unlink((t / "home/k/x.bin").c_str()), 0);
             ASSERT_EQ(::link((t / "home/t/x.bin").c_str(), (t / "home/k/x.bin").c_str()), 0);
         },
         // A new name of the ticked file changes its own status time too.
         {"+t/x.bin"}, {"kept, it changed since the search"}, same},
        {"the ticked copy gone", [](TempDir& t) { ASSERT_EQ(::unlink((t / "home/t/x.bin").c_str()), 0); },
         {"+t/x.bin"}, {"No such file or directory"}, same},
        {"the kept copy queued in the same batch", [](TempDir&) {}, {"k/x.bin", "+t/x.bin"},
         {"moved", "kept, it is the last copy of this content"}, ""},
        {"the kept copy's folder queued in the same batch, after it", [](TempDir&) {}, {"+t/x.bin", "k"},
         {"kept, it is the last copy of this content", "moved"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, because its change to the disk must not carry over into
        // the next case.
        TempDir t;
        t.write("home/k/x.bin", same);
        t.write("home/t/x.bin", same);
        const std::string trash = t / "home/.local/share/Trash";
        // One list is shared by the guards of a request, so every guard knows the same set of
        // recorded copies, its own included.
        const auto copies = std::make_shared<std::vector<platform::TrashCopy>>();
        for (const char* name : {"home/k/x.bin", "home/t/x.bin"}) {
            // The identities have to be taken before the change below, as they play the part of
            // what the search saw.
            copies->push_back({t / name, *platform::lstatIdentity(t / name)});
        }
        c.change(t);

        std::vector<platform::TrashRequest> request;
        for (const std::string& item : c.request) {
            const bool guarded = item.starts_with('+');
            const std::string path = t / ("home/" + item.substr(guarded ? 1 : 0));
            std::optional<platform::TrashGuard> guard;
            if (guarded) {
                // Finds the recorded identity of the guarded path itself. A "+" entry must
                // therefore name one of the two recorded files; another path would not be found,
                // and the result is dereferenced without a check.
                const auto own = std::find_if(copies->begin(), copies->end(),
                                              [&](const platform::TrashCopy& copy) { return copy.path == path; });
                guard = platform::TrashGuard{own->identity, copies};
            }
            request.push_back({path, guard});
        }
        // The service is given the batch operation here, not the one for single items, because
        // only a batch can check a guard; a later test shows what the other does.
        const auto outcomes = TrashService(t / "home", trash, [] { return std::vector<std::string>{}; },
                                           TrashService::defaultTrashBatch(trash))
                                  .moveToTrash(request);

        ASSERT_EQ(outcomes.size(), c.outcomes.size());
        std::size_t moved = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            // A success and a failure text are folded into one string so that both can stand in
            // the same table column.
            EXPECT_EQ(outcomes[i].succeeded() ? std::string("moved") : *outcomes[i].failure, c.outcomes[i]) << i;
            if (outcomes[i].succeeded()) ++moved;
        }
        // exists does not follow a link, but readFile does. In the case with the link this reads
        // the ticked copy through it, which proves that the copy was left in place.
        EXPECT_EQ(exists(t / "home/k/x.bin") ? readFile(t / "home/k/x.bin") : "", c.keptBytes);
        // Nothing kept leaves a .trashinfo behind.
        EXPECT_EQ(namesIn(trash + "/info").size(), moved);
        EXPECT_EQ(namesIn(trash + "/files").size(), moved);
    }
}

// An operation that gets only a path cannot check a guard at the moment of the rename. The service
// therefore refuses guarded items itself and never hands them on, even when nothing has changed on
// disk.
TEST_F(TrashTest, AnOperationOfOneItemKeepsEveryGuardedItem) {
    tmp.write("home/a", "a");
    tmp.write("home/b", "b");
    std::vector<std::string> seen;
    TrashService fake(
        home, userTrash, [] { return std::vector<std::string>{}; },
        [&seen](const std::string& path) -> Result<std::optional<std::string>, std::string> {
            seen.push_back(path);
            return std::optional<std::string>("/t");
        });
    // The list of copies is null: a guarded item has to be turned down on this route before anyone
    // looks into the list.
    const platform::TrashGuard guard{*platform::lstatIdentity(tmp / "home/b"), nullptr};

    const auto outcomes = fake.moveToTrash({{tmp / "home/a", std::nullopt}, {tmp / "home/b", guard}});

    // Only the first path reached the operation. Had the guarded one been passed on, the fake
    // would have reported it as moved.
    EXPECT_EQ(seen, std::vector<std::string>{tmp / "home/a"});
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(outcomes[1].failure, "kept, it is the last copy of this content");
}

// ---------------------------------------------------------------------------
// Injected failures

// Real system calls, with a chosen failure for a chosen call.
class FailingSystem : public TrashSystem {
  public:
    // Gets the old name of a rename and returns the errno to fail with; 0 lets the real call run.
    // Choosing by name makes one item of a request fail while its neighbours go through.
    std::function<int(const std::string& name)> renameError = [](const std::string&) { return 0; };
    int writeError = 0;
    int mkdirError = 0;
    // The end of the path that must not be created. Folders with another ending are still made, so
    // a test can block one trash folder and leave the rest alone.
    std::string mkdirFailing;

    int renameAt2(int oldDirFd, const std::string& oldName, int newDirFd,
                  const std::string& newName, unsigned flags) override {
        // errno is set along with the -1 because the code under test reads its reason from there,
        // as it would after a real system call.
        if (const int error = renameError(oldName)) {
            errno = error;
            return -1;
        }
        return TrashSystem::renameAt2(oldDirFd, oldName, newDirFd, newName, flags);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (writeError != 0) {
            errno = writeError;
            return -1;
        }
        return TrashSystem::write(fd, data, size);
    }
    int syncfs(int fd) override {
        // Counted before the failure is considered, so an attempt that fails is counted as well.
        ++syncs;
        if (syncError != 0) {
            errno = syncError;
            return -1;
        }
        return TrashSystem::syncfs(fd);
    }
    // Kept apart from the syncfs counter: a request of several items must sync the file system
    // once, and a request of one item only its own record.
    int fsync(int fd) override {
        ++fsyncs;
        return TrashSystem::fsync(fd);
    }
    int syncError = 0;
    int syncs = 0;
    int fsyncs = 0;
    int mkdir(const std::string& path, mode_t mode) override {
        if (mkdirError != 0 && path.ends_with(mkdirFailing)) {
            errno = mkdirError;
            return -1;
        }
        return TrashSystem::mkdir(path, mode);
    }
};

TEST_F(TrashTest, FailedRenameRollsBackTheReservation) {
    const struct {
        // Two of the errors are passed on as the system's own text. EXDEV gets a sentence of its
        // own, since it also has to say that the item is not copied instead.
        int error;
        std::string failure;
    } cases[] = {
        {EIO, "Input/output error"},
        {EXDEV, "The item is on another file system than its trash folder and is not copied."},
        {EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        tmp.write("home/item", "keep me");
        FailingSystem system;
        // Compares the name being renamed, so only the step that moves the item fails.
        system.renameError = [&](const std::string& name) { return name == "item" ? c.error : 0; };

        auto moved = platform::moveToTrash(tmp / "home/item", userTrash, system);

        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error(), c.failure);
        EXPECT_EQ(readFile(tmp / "home/item"), "keep me");
        // The record is written before the rename. When the rename fails it must be taken back, or
        // it would name an item that never arrived.
        EXPECT_TRUE(namesIn(userTrash + "/info").empty());
        EXPECT_TRUE(namesIn(userTrash + "/files").empty());
    }
}

TEST_F(TrashTest, ARequestSyncsItsTrashInfoOnceAndAFailedSyncMovesNothing) {
    for (int i = 0; i < 5; ++i) tmp.write("home/many/" + std::to_string(i), "x");
    std::vector<platform::TrashRequest> request;
    for (int i = 0; i < 5; ++i) request.push_back({tmp / ("home/many/" + std::to_string(i)), std::nullopt});
    FailingSystem system;
    // Each of the five records can be written, but the sync that makes them durable fails. No
    // rename may follow, because a crash could then leave a trashed item without its record.
    system.syncError = EIO;

    auto failed = platform::moveToTrash(request, userTrash, system);

    ASSERT_EQ(failed.size(), 5u);
    for (const auto& result : failed) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "The Trash information could not be written (Input/output error).");
    }
    // One attempt served the whole request: the failed sync is not tried again for each item.
    EXPECT_EQ(system.syncs, 1);
    EXPECT_EQ(system.fsyncs, 0);
    EXPECT_TRUE(namesIn(userTrash + "/info").empty());
    EXPECT_EQ(namesIn(tmp / "home/many").size(), 5u);

    // Both the error and the counter are reset, so the second pass over the same five files starts
    // from zero. They are all still in place after the failed one.
    system.syncError = 0;
    system.syncs = 0;
    // The third item fails at its rename: only its .trashinfo goes again.
    system.renameError = [](const std::string& name) { return name == "2" ? EACCES : 0; };
    auto moved = platform::moveToTrash(request, userTrash, system);

    EXPECT_EQ(system.syncs, 1);
    // Five records were made durable without a single fsync, by the one call for the whole file
    // system.
    EXPECT_EQ(system.fsyncs, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(moved[i].ok(), i != 2) << i;
    EXPECT_EQ(moved[2].error(), "Permission denied");
    // The records of the four moved items stay. Names here are the old ones, since none of them
    // was taken before.
    EXPECT_EQ(namesIn(userTrash + "/info"), (std::vector<std::string>{"0.trashinfo", "1.trashinfo", "3.trashinfo",
                                                                      "4.trashinfo"}));
    EXPECT_EQ(namesIn(tmp / "home/many"), std::vector<std::string>{"2"});

    // A request of one item syncs its own file only.
    system.renameError = [](const std::string&) { return 0; };
    ASSERT_TRUE(platform::moveToTrash(tmp / "home/many/2", userTrash, system).ok());
    // The counter still shows the one sync of the request before: a single item does not force the
    // whole file system to disk.
    EXPECT_EQ(system.syncs, 1);
    EXPECT_EQ(system.fsyncs, 1);
}

// A request stopped between chunks moves the chunks before the stop, whole
// with their records, and leaves every later item where it was, unrecorded;
// an item inside a folder not reached stays with that folder.
TEST_F(TrashTest, AStoppedRequestLeavesTheItemsNotReachedUntouched) {
    const std::size_t chunk = platform::kTrashRecordsPerSync;
    // Ten items more than a chunk, so the request goes over into a second chunk. The folder and
    // the file inside it are added after them and would also belong there.
    const std::size_t count = chunk + 10;
    std::vector<platform::TrashRequest> request;
    for (std::size_t i = 0; i < count; ++i) {
        tmp.write("home/many/" + std::to_string(i), "x");
        request.push_back({tmp / ("home/many/" + std::to_string(i)), std::nullopt});
    }
    tmp.write("home/late/inner", "x");
    request.push_back({tmp / "home/late", std::nullopt});
    request.push_back({tmp / "home/late/inner", std::nullopt});
    std::vector<std::size_t> asked;

    auto moved = platform::moveToTrash(request, userTrash, platform::TrashSystem::real(),
                                       [&asked](std::size_t handled) {
                                           asked.push_back(handled);
                                           return false;
                                       });

    // The callback was asked once, after the first full chunk, and was told how many items had
    // been handled. Its false ended the request, so there is no second question.
    EXPECT_EQ(asked, std::vector<std::size_t>{chunk});
    ASSERT_EQ(moved.size(), request.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (i < chunk) {
            EXPECT_TRUE(moved[i].ok()) << i;
        } else {
            ASSERT_FALSE(moved[i].ok()) << i;
            // Items not reached carry their own reason, so a caller can tell "not tried" from a
            // real failure and ask again.
            EXPECT_EQ(moved[i].error(), platform::kNotTried) << i;
        }
    }
    EXPECT_EQ(namesIn(userTrash + "/info").size(), chunk);
    EXPECT_EQ(namesIn(userTrash + "/files").size(), chunk);
    EXPECT_EQ(namesIn(tmp / "home/many").size(), count - chunk);
    EXPECT_EQ(readFile(tmp / "home/late/inner"), "x");

    // Asked again and never stopped, the service moves the rest.
    std::vector<platform::TrashRequest> rest(request.begin() + static_cast<std::ptrdiff_t>(chunk),
                                             request.begin() + static_cast<std::ptrdiff_t>(count));
    // Ten items are left, from index chunk up to count; the folder and its inner file are not
    // asked for again. The callback returns true, so nothing is held back this time.
    const auto outcomes = service().moveToTrash(rest, [](std::size_t) { return true; });
    ASSERT_EQ(outcomes.size(), rest.size());
    for (const TrashOutcome& outcome : outcomes) EXPECT_TRUE(outcome.succeeded()) << outcome.source;
    EXPECT_TRUE(namesIn(tmp / "home/many").empty());
}

// The records in info/ whose item is not in files/.
std::size_t recordsNamingNothing(const std::string& trash) {
    std::size_t count = 0;
    for (const std::string& record : namesIn(trash + "/info")) {
        // Takes for granted that the names in info/ end in ".trashinfo" and cuts that many
        // characters off to get the item's name.
        const std::string name = record.substr(0, record.size() - std::string(".trashinfo").size());
        if (!exists(trash + "/files/" + name)) ++count;
    }
    return count;
}

// A process killed right after a sync, before its renames, leaves the records
// of one chunk at most that name nothing.
TEST_F(TrashTest, ARequestSyncsInChunksSoAKillLeavesOneChunkOfRecordsAtMost) {
    class CountingSystem : public FailingSystem {
      public:
        explicit CountingSystem(std::string trash) : trash_(std::move(trash)) {}
        int syncfs(int fd) override {
            // Looks at the Trash at the worst moment for a kill: the records of this chunk are
            // written and not one of its items has been renamed yet. The items of earlier chunks
            // must have arrived by now, or the number would grow from sync to sync.
            worst = std::max(worst, recordsNamingNothing(trash_));
            return FailingSystem::syncfs(fd);
        }
        std::size_t worst = 0;

      private:
        std::string trash_;
    };
    // The numbers fix the size of a chunk at 256: 256 items need one sync, one more needs a
    // second, and 700 are split into 256, 256 and 188.
    const struct {
        std::size_t items;
        int syncs;
    } cases[] = {{2, 1}, {256, 1}, {257, 2}, {700, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TempDir own;
        const std::string trash = own / "Trash";
        std::vector<platform::TrashRequest> request;
        for (std::size_t i = 0; i < c.items; ++i) {
            own.write("items/" + std::to_string(i), "x");
            request.push_back({own / ("items/" + std::to_string(i)), std::nullopt});
        }
        // Given the path of a Trash that does not exist yet. namesIn returns an empty list for it,
        // so the count is right from the first sync on.
        CountingSystem system(trash);
        const auto moved = platform::moveToTrash(request, trash, system);
        EXPECT_EQ(system.syncs, c.syncs);
        EXPECT_EQ(system.fsyncs, 0);
        EXPECT_LE(system.worst, platform::kTrashRecordsPerSync);
        EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const auto& r) { return r.ok(); }),
                  static_cast<std::ptrdiff_t>(c.items));
        EXPECT_EQ(namesIn(trash + "/files").size(), c.items);
        // After the last chunk each record has its item, so the records without one were only ever
        // a passing state.
        EXPECT_EQ(recordsNamingNothing(trash), 0u);
    }
}

// Items of one name from many folders take numbered names; each request
// tries a name it finds taken once, not once per item (which made a request
// of a hundred thousand such items take minutes).
TEST_F(TrashTest, ManyItemsOfOneNameTryEachTakenTrashNameOnce) {
    class TakenNamesSystem : public FailingSystem {
      public:
        int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
            const int fd = FailingSystem::openAt(dirFd, name, flags, mode);
            // Only an exclusive create can fail with EEXIST, and it does so when the record's name
            // is in use. Each count is thus one try wasted on a taken name.
            if (fd < 0 && errno == EEXIST && (flags & O_EXCL) != 0) ++taken;
            return fd;
        }
        int taken = 0;
    };
    constexpr int kItems = 200;
    std::vector<platform::TrashRequest> first;
    std::vector<platform::TrashRequest> second;
    for (int i = 0; i < kItems; ++i) {
        // The content is the number of the source folder. It shows later which of the many files
        // of the same name ended up under which numbered name.
        const std::string path = "home/p" + std::to_string(i) + "/package.json";
        tmp.write(path, std::to_string(i));
        (i < kItems / 2 ? first : second).push_back({tmp / path, std::nullopt});
    }
    const auto expectMoved = [&](const auto& results, int from) {
        for (int i = 0; i < kItems / 2; ++i) {
            // The first item of all keeps the plain name and the second gets ".2". With from = 100
            // the first result must be "package.json.101", holding the text "100".
            const int number = from + i + 1;
            const std::string name = number == 1 ? "package.json" : "package.json." + std::to_string(number);
            ASSERT_TRUE(results[i].ok()) << results[i].error();
            EXPECT_EQ(results[i].value(), userTrash + "/files/" + name);
            EXPECT_EQ(readFile(userTrash + "/files/" + name), std::to_string(from + i));
            EXPECT_TRUE(exists(userTrash + "/info/" + name + ".trashinfo")) << name;
        }
    };

    TakenNamesSystem system;
    const auto moved = platform::moveToTrash(first, userTrash, system);
    expectMoved(moved, 0);
    // The names given out within one request are remembered, so not even the second item tries the
    // plain name again.
    EXPECT_EQ(system.taken, 0);

    // A later request finds the hundred names taken, once each.
    system.taken = 0;
    const auto movedLater = platform::moveToTrash(second, userTrash, system);
    expectMoved(movedLater, kItems / 2);
    // The first item passes the hundred taken names and the others go on from there. Starting over
    // for each item would meet 100, then 101, up to 199 taken names, 14950 in all.
    EXPECT_EQ(system.taken, kItems / 2);
}

// An item inside another item of the same request moves with that item,
// whatever the order; a link's target is not inside the link.
TEST_F(TrashTest, ItemsInsideAnotherItemOfTheRequestMoveWithIt) {
    // "dir2/k" begins with the same letters as "dir" but does not lie inside it, so a bare prefix
    // comparison would be wrong. "link/x" is reached through the link but lives in "target"; it
    // moves by itself, and the link then moves as a link.
    const struct {
        const char* name;
        std::vector<std::string> items;       // below the home
        std::vector<std::string> answers;     // below files/; empty: the item stays
        std::vector<std::string> trashNames;  // files/ afterwards
        std::vector<std::string> stay;        // still in the home
    } cases[] = {
        {"a folder between two of its files", {"dir/g", "dir", "dir/h"}, {"dir/g", "dir", "dir/h"}, {"dir"}, {}},
        {"deeper", {"dir/sub/h", "dir"}, {"dir/sub/h", "dir"}, {"dir"}, {}},
        {"a sibling with a shared prefix is no child", {"dir", "dir2/k"}, {"dir", "k"}, {"dir", "k"}, {"dir2"}},
        {"through a link to a folder", {"link/x", "link"}, {"x", "link"}, {"link", "x"}, {"target"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same tree is built anew for every case, because the one before has moved parts of it
        // away.
        TempDir own;
        const std::string trash = own / "Trash";
        own.write("home/dir/g", "g");
        own.write("home/dir/h", "h");
        own.write("home/dir/sub/h", "h");
        own.write("home/dir2/k", "k");
        own.write("home/target/x", "x");
        own.symlink(own / "home/target", "home/link");
        std::vector<platform::TrashRequest> request;
        for (const std::string& item : c.items) request.push_back({own / ("home/" + item), std::nullopt});
        const auto moved = platform::moveToTrash(request, trash, TrashSystem::real());
        ASSERT_EQ(moved.size(), c.items.size());
        for (std::size_t i = 0; i < moved.size(); ++i) {
            ASSERT_TRUE(moved[i].ok()) << c.items[i] << ": " << moved[i].error();
            // An item inside another one gets the place it has within the moved folder, such as
            // "files/dir/g", not a name directly below files/.
            EXPECT_EQ(moved[i].value(), trash + "/files/" + c.answers[i]);
            EXPECT_TRUE(exists(moved[i].value())) << moved[i].value();
        }
        EXPECT_EQ(namesIn(trash + "/files"), c.trashNames);
        // Only the outer item has a record. One for "dir/g" would name something that is not
        // directly in files/.
        EXPECT_EQ(recordsNamingNothing(trash), 0u);
        for (const std::string& item : c.items) EXPECT_FALSE(exists(own / ("home/" + item))) << item;
        // What was not asked for has to remain: the folder around "k", and the folder the link led
        // to.
        for (const std::string& kept : c.stay) EXPECT_TRUE(exists(own / ("home/" + kept))) << kept;
    }

    // The outer item cannot move: the items inside it stay with it and say why.
    tmp.write("home/dir/g", "g");
    tmp.write("home/dir/h", "h");
    FailingSystem system;
    // Only the rename of the outer folder fails. Had the two files been moved by themselves, they
    // would have left a folder that was to stay whole.
    system.renameError = [](const std::string& name) { return name == "dir" ? EACCES : 0; };
    const auto kept = platform::moveToTrash(
        {{tmp / "home/dir/g", std::nullopt}, {tmp / "home/dir", std::nullopt}, {tmp / "home/dir/h", std::nullopt}},
        userTrash, system);
    ASSERT_EQ(kept.size(), 3u);
    for (const auto& result : kept) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "Permission denied");
    }
    EXPECT_EQ(namesIn(tmp / "home/dir"), (std::vector<std::string>{"g", "h"}));
    EXPECT_TRUE(namesIn(userTrash + "/info").empty());
}

// Sets the modification time of `path` (not following a link) to `age`
// before now.
void makeOld(const std::string& path, std::chrono::seconds age) {
    // UTIME_OMIT leaves the access time as it is. The ASSERT below ends only this helper and marks
    // the test as failed; the caller goes on.
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::time(nullptr) - static_cast<std::time_t>(age.count());
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A record's text with the DeletionDate of `age` ago, in local time as
// trashing programs write it; a negative age writes no date.
std::string recordText(std::chrono::seconds age) {
    // The Path is the same in every record, because the sweep finds a record's item by the
    // record's file name.
    std::string text = "[Trash Info]\nPath=/home/u/x\n";
    if (age.count() < 0) return text;
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(age.count());
    std::tm local{};
    ::localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return text + "DeletionDate=" + date + "\n";
}

// A record goes only when it names nothing and both of its clocks call it
// old: its file's time (which a lagging network volume sets far back, so a
// record another program wrote a moment ago may look two hours old) and its
// own DeletionDate, with a day allowed for the trashing program's zone. One
// without a readable date never goes; a dangling link in files/ is an item.
TEST_F(TrashTest, TheSweepRemovesOnlyRecordsOldByBothClocksThatNameNothing) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Negative, which makes recordText leave out the date line. An age of zero would still write
    // one, with the time of now.
    constexpr seconds kNoDate{-1};
    // The rows approach both limits from either side. A file 10 minutes old stays and one of 61
    // minutes may go; a date 20 hours back stays and one of 26 hours may go. Only the first two
    // rows are old by both and name nothing.
    const struct {
        const char* record;  // in info/
        seconds fileAge;
        seconds dateAge;
        const char* text;  // the record's text instead of one with that date
        const char* item;  // in files/: "file", "link" (dangling), "folder" or none
        bool removed;
    } cases[] = {
        {"gone.trashinfo", hours(2), hours(72), nullptr, nullptr, true},
        {"gone.2.trashinfo", minutes(61), hours(26), nullptr, nullptr, true},
        {"lagging.trashinfo", hours(2), seconds(5), nullptr, nullptr, false},
        {"other-zone.trashinfo", hours(2), hours(20), nullptr, nullptr, false},
        {"young.trashinfo", minutes(10), hours(72), nullptr, nullptr, false},
        {"no-date.trashinfo", hours(2), kNoDate, nullptr, nullptr, false},
        {"bad-date.trashinfo", hours(2), kNoDate, "[Trash Info]\nDeletionDate=last week\n", nullptr, false},
        {"other-group.trashinfo", hours(2), kNoDate, "[Other]\nDeletionDate=2001-01-01T00:00:00\n", nullptr,
         false},
        {"kept.trashinfo", hours(2), hours(72), nullptr, "file", false},
        {"folder.trashinfo", hours(2), hours(72), nullptr, "folder", false},
        {"dangling.trashinfo", hours(2), hours(72), nullptr, "link", false},
        {"notes.txt", hours(2), hours(72), nullptr, nullptr, false},
        {".trashinfo", hours(2), hours(72), nullptr, nullptr, false},
    };
    const std::string trash = tmp / "Trash";
    tmp.mkdir("Trash/files");
    tmp.mkdir("Trash/info");
    tmp.mkdir("Trash/info/odd.trashinfo");  // a folder is no record
    makeOld(trash + "/info/odd.trashinfo", hours(2));
    for (const auto& c : cases) {
        const std::string record(c.record);
        // Cuts at the last ".trashinfo", so "gone.2.trashinfo" gives "gone.2". A name without that
        // ending is kept whole, which does no harm here because such rows have no item.
        const std::string name = record.substr(0, record.rfind(".trashinfo"));
        tmp.write("Trash/info/" + record, c.text != nullptr ? std::string(c.text) : recordText(c.dateAge));
        // After the write, because writing sets the modification time to now.
        makeOld(trash + "/info/" + record, c.fileAge);
        if (c.item == nullptr) continue;
        const std::string kind(c.item);
        if (kind == "file") tmp.write("Trash/files/" + name, "x");
        if (kind == "folder") tmp.mkdir("Trash/files/" + name);
        // The target does not exist. The link is still an item in the Trash, so looking for it
        // must not follow it, or its record would be swept away.
        if (kind == "link") tmp.symlink(tmp / "nowhere", "Trash/files/" + name);
    }

    EXPECT_EQ(platform::removeStaleTrashRecords(trash), 2u);
    for (const auto& c : cases) {
        EXPECT_EQ(exists(trash + "/info/" + c.record), !c.removed) << c.record;
    }
    EXPECT_TRUE(exists(trash + "/info/odd.trashinfo"));
    // Thirteen rows, less the two removed, plus the folder made above: twelve entries.
    EXPECT_EQ(namesIn(trash + "/info").size(), std::size(cases) - 2 + 1);

    // A trash folder that is a link is not touched.
    tmp.write("Trash/info/gone.trashinfo", recordText(hours(72)));
    // The same record was swept a moment ago in the real folder, so only the link in the path can
    // explain that it stays now.
    makeOld(trash + "/info/gone.trashinfo", hours(2));
    tmp.symlink(trash, "linked");
    EXPECT_EQ(platform::removeStaleTrashRecords(tmp / "linked"), 0u);
    EXPECT_TRUE(exists(trash + "/info/gone.trashinfo"));

    // Once a run: the first summary sweeps, later ones leave a new record be.
    const TrashService service(home, trash, [] { return std::vector<std::string>{}; },
                               TrashService::defaultTrashItem(trash));
    // An empty measurement is enough. The summary's figures play no part here, only the sweep it
    // sets off.
    const auto measure = [](const std::string&) { return DirectoryMeasurement{}; };
    (void)service.summary(measure);
    EXPECT_FALSE(exists(trash + "/info/gone.trashinfo"));
    // As old as the one just removed, so the second summary would have swept it had it looked.
    tmp.write("Trash/info/gone.trashinfo", recordText(hours(72)));
    makeOld(trash + "/info/gone.trashinfo", hours(2));
    (void)service.summary(measure);
    EXPECT_TRUE(exists(trash + "/info/gone.trashinfo"));
}

// Lands a move's item in files/ at the moment the sweep takes a record out
// of its name, as another program whose record came first would.
class LandingSystem : public TrashSystem {
  public:
    // The full path of files/, set by the test before the sweep starts.
    std::string files;
    int renameAt2(int oldDirFd, const std::string& oldName, int newDirFd, const std::string& newName,
                  unsigned flags) override {
        const int result = TrashSystem::renameAt2(oldDirFd, oldName, newDirFd, newName, flags);
        // Only a record leaving its name has an old name with this ending. When the sweep puts the
        // record back, the old name is the one set aside, so nothing lands a second time.
        if (result == 0 && oldName.ends_with(".trashinfo")) {
            // Ten is the length of ".trashinfo", so the item appears under exactly the name the
            // record speaks for.
            std::ofstream(files + "/" + oldName.substr(0, oldName.size() - 10)) << "landed";
        }
        return result;
    }
};

// The sweep looks for a record's item again after taking the record out of
// its name, and puts it back when the item has come meanwhile; a record left
// out of its name by a sweep cut short goes back too.
TEST_F(TrashTest, TheSweepPutsBackARecordWhoseItemArrivesAndOneItLeftAside) {
    const std::string trash = tmp / "Trash";
    tmp.mkdir("Trash/files");
    const std::string text = recordText(std::chrono::hours(72));
    tmp.write("Trash/info/slow-copy.trashinfo", text);
    // Old by both clocks and without an item, so the sweep does take it and comes upon the item
    // only at its second look.
    makeOld(trash + "/info/slow-copy.trashinfo", std::chrono::hours(2));
    // The state after a sweep that ended between taking a record out of its name and deleting it.
    // The item of that name is there, so the record is still needed.
    tmp.write("Trash/info/cut-short.sweeping~", text);
    tmp.write("Trash/files/cut-short", "x");
    LandingSystem system;
    system.files = trash + "/files";

    // Nothing counts as removed: both records are back under their own names, with no ".sweeping~"
    // entry left over.
    EXPECT_EQ(platform::removeStaleTrashRecords(trash, system), 0u);
    EXPECT_EQ(namesIn(trash + "/info"),
              (std::vector<std::string>{"cut-short.trashinfo", "slow-copy.trashinfo"}));
    EXPECT_EQ(readFile(trash + "/info/slow-copy.trashinfo"), text);
    EXPECT_EQ(readFile(trash + "/files/slow-copy"), "landed");
}

// A record left aside by a sweep cut short, whose name a newer record took
// since: the newer one speaks for the item and stays as it is; the one left
// aside goes instead of staying in info/ for good.
TEST_F(TrashTest, TheSweepDropsARecordItLeftAsideWhenANewerOneTookItsName) {
    const std::string trash = tmp / "Trash";
    tmp.mkdir("Trash/files");
    const std::string older = recordText(std::chrono::hours(72));
    // Five seconds old, so the sweep has no ground to remove this one.
    const std::string newer = recordText(std::chrono::seconds(5));
    tmp.write("Trash/info/taken.sweeping~", older);
    tmp.write("Trash/info/taken.trashinfo", newer);
    tmp.write("Trash/files/taken", "x");

    // The result counts stale records only. Dropping the one left aside is not included, although
    // the file is gone afterwards.
    EXPECT_EQ(platform::removeStaleTrashRecords(trash), 0u);
    EXPECT_EQ(namesIn(trash + "/info"), (std::vector<std::string>{"taken.trashinfo"}));
    // Putting the old record back with a plain rename would have replaced the newer text, so the
    // content is compared and not just the name.
    EXPECT_EQ(readFile(trash + "/info/taken.trashinfo"), newer);
    EXPECT_EQ(readFile(trash + "/files/taken"), "x");
}

TEST_F(TrashTest, FailedTrashInfoWriteLeavesNothingBehind) {
    tmp.write("home/item", "keep me");
    FailingSystem system;
    // The record's file can be created, but writing its text fails as on a full disk. An empty
    // record would otherwise be left in info/.
    system.writeError = ENOSPC;

    auto moved = platform::moveToTrash(tmp / "home/item", userTrash, system);

    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(),
              "The Trash information could not be written (No space left on device).");
    EXPECT_EQ(readFile(tmp / "home/item"), "keep me");
    EXPECT_TRUE(namesIn(userTrash + "/info").empty());
}

// ---------------------------------------------------------------------------
// Trash folders on other file systems

// Makes `volume` look like the top folder of its own file system: every path
// outside it reports another device.
class VolumeSystem : public FailingSystem {
  public:
    explicit VolumeSystem(std::string volume) : volume_(std::move(volume)) {}
    // Stands in for a mount: the device number changes at the parent of the volume, which is how
    // its top folder can be found without mounting anything. The slash in the comparison keeps a
    // neighbour such as "vol2" outside.
    int stat(const std::string& path, struct stat* out) override {
        const int result = TrashSystem::stat(path, out);
        if (result == 0 && !(path == volume_ || path.starts_with(volume_ + "/"))) {
            out->st_dev = out->st_dev + 1;
        }
        return result;
    }

  private:
    std::string volume_;
};

TEST_F(TrashTest, VolumeItemsGoToTheVolumeTrashByTheFreedesktopRules) {
    const std::string uid = std::to_string(::getuid());
    // The rows differ in what a bad folder leads to. A shared .Trash that is a link or lacks the
    // sticky bit is passed over in favour of the user's own .Trash-uid. When that one is a link, a
    // file or someone else's, there is nothing to fall back on and the move fails.
    const struct {
        const char* label;
        std::function<void(TempDir&)> prepare;
        std::string trashFolder;  // relative to the volume; empty when the move must fail
        std::string failure;      // part of the reason
    } cases[] = {
        {"nothing there yet", [](TempDir&) {}, ".Trash-" + uid, ""},
        {"sticky shared .Trash", [](TempDir& t) { t.mkdir("vol/.Trash", 01777); }, ".Trash/" + uid,
         ""},
        {"shared .Trash without sticky bit", [](TempDir& t) { t.mkdir("vol/.Trash", 0777); },
         ".Trash-" + uid, ""},
        {"shared .Trash is a link",
         [](TempDir& t) {
             // The target has the sticky mode a shared .Trash needs, so the link is the only thing
             // wrong with it.
             t.mkdir("elsewhere", 01777);
             t.symlink(t / "elsewhere", "vol/.Trash");
         },
         ".Trash-" + uid, ""},
        {"own trash is a link",
         [&uid](TempDir& t) {
             // The folder behind the link is private and belongs to the user. It must be refused
             // all the same, since following it would carry the item to a place outside the
             // volume's Trash.
             t.mkdir("elsewhere", 0700);
             t.symlink(t / "elsewhere", "vol/.Trash-" + uid);
         },
         "", "is not a real folder"},
        {"own trash is a file", [&uid](TempDir& t) { t.write("vol/.Trash-" + uid, ""); }, "",
         "is not a real folder"},
        {"own trash belongs to another user",
         [&uid](TempDir& t) {
             t.mkdir("vol/.Trash-" + uid, 0700);
             ASSERT_TRUE(giveToAnotherUser(t / ("vol/.Trash-" + uid)));
         },
         "", "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Giving a folder away needs root; other runs leave that case out.
        if (std::string_view(c.label) == "own trash belongs to another user" && ::geteuid() != 0) {
            continue;
        }
        TempDir t;
        t.write("vol/docs/item.txt", "data");
        c.prepare(t);
        VolumeSystem system(t / "vol");

        auto moved =
            platform::moveToTrash(t / "vol/docs/item.txt", t / "home/.local/share/Trash", system);

        if (c.trashFolder.empty()) {
            ASSERT_FALSE(moved.ok());
            EXPECT_NE(moved.error().find(c.failure), std::string::npos) << moved.error();
            EXPECT_EQ(readFile(t / "vol/docs/item.txt"), "data");
            // The row with the linked folder would have got a files/ folder here if the move had
            // followed the link. In the other rows the path does not exist anyway.
            EXPECT_FALSE(exists(t / "elsewhere/files"));
            continue;
        }
        ASSERT_TRUE(moved.ok()) << moved.error();
        const std::string trash = t / ("vol/" + c.trashFolder);
        // The name of the chosen folder shows which rule applied; the item lies in its files/
        // under its own name.
        EXPECT_EQ(*moved, trash + "/files/item.txt");
        EXPECT_EQ(readFile(trash + "/files/item.txt"), "data");
        // Relative to the volume's top folder.
        EXPECT_NE(readFile(trash + "/info/item.txt.trashinfo").find("\nPath=docs/item.txt\n"),
                  std::string::npos);
        // The home Trash was passed in but counts as another device here. The move must not even
        // create it.
        EXPECT_FALSE(exists(t / "home/.local/share/Trash"));
    }
}

TEST_F(TrashTest, VolumeTrashThatCannotBeCreatedFailsClearly) {
    tmp.write("vol/item", "data");
    VolumeSystem system(tmp / "vol");
    system.mkdirError = EROFS;
    // Only the user's own folder on the volume is blocked. There is no shared .Trash, so this is
    // the last place the move can try.
    system.mkdirFailing = "/.Trash-" + std::to_string(::getuid());

    auto moved = platform::moveToTrash(tmp / "vol/item", userTrash, system);

    ASSERT_FALSE(moved.ok());
    // The message names the volume, the folder that was tried and the system's reason. The item
    // does not go to the home Trash instead, because that would mean copying it.
    EXPECT_EQ(moved.error(), "There is no usable trash folder on the volume at " + tmp / "vol" +
                                 ": " + tmp / "vol/.Trash-" + std::to_string(::getuid()) +
                                 " could not be created (Read-only file system).");
    EXPECT_EQ(readFile(tmp / "vol/item"), "data");
}

TEST_F(TrashTest, VolumeTrashFoldersFollowTheFreedesktopRules) {
    const std::string uid = std::to_string(::getuid());
    tmp.mkdir("m1/.Trash-" + uid, 0700);
    tmp.mkdir("m 2/.Trash", 01777);
    tmp.mkdir("m 2/.Trash/" + uid, 0700);
    tmp.mkdir("m 2/.Trash-" + uid, 0700);  // both kinds: both listed
    tmp.mkdir("m4", 0755);
    tmp.symlink(tmp / "m1", "m4/.Trash-" + uid);  // a link: not a trash folder
    // Made without a sticky bit on the parent, so the folder inside does not count, although it is
    // private and has the right name.
    tmp.mkdir("m5/.Trash/" + uid, 0700);          // .Trash without sticky bit
    tmp.mkdir("m6", 0755);                        // no trash at all
    tmp.mkdir("m7/.Trash-" + uid, 0700);
    // Skips the whole test and not just this folder, since the expected list relies on m7
    // belonging to someone else.
    if (!giveToAnotherUser(tmp / ("m7/.Trash-" + uid))) GTEST_SKIP() << "chown needs root";

    // The space in "m 2" must survive, and m1 is given twice but may appear only once in the
    // answer.
    const auto folders = platform::volumeTrashFolders(
        {"/", tmp / "m1", tmp / "m 2", tmp / "m4", tmp / "m5", tmp / "m6", tmp / "m7", tmp / "m1"},
        ::getuid());

    // The order is that of the mount points, and within "m 2" the shared folder comes before the
    // user's own.
    EXPECT_EQ(folders,
              (std::vector<std::string>{tmp / ("m1/.Trash-" + uid), tmp / ("m 2/.Trash/" + uid),
                                        tmp / ("m 2/.Trash-" + uid)}));
}

// ---------------------------------------------------------------------------
// Counting and the summary

TEST_F(TrashTest, ItemCountLeavesOutDsStoreOnlyAndAddsVolumeTrashes) {
    tmp.write("home/.local/share/Trash/files/a", "");
    tmp.write("home/.local/share/Trash/files/.hidden", "");
    tmp.write("home/.local/share/Trash/files/.DS_Store", "");
    tmp.write("home/.local/share/Trash/files/.ds_store", "");
    tmp.write("vol/.Trash-0/files/b", "");
    tmp.write("vol/.Trash-0/files/.DS_Store", "");

    // Three from the home Trash and one from the volume: a, .hidden, .ds_store and b. The name
    // left out is matched with its exact capitals.
    EXPECT_EQ(service({tmp / "vol/.Trash-0"}).itemCount(), 4);
    // A listed folder that does not exist adds nothing and does not spoil the count of the others.
    EXPECT_EQ(service({tmp / "vol/.Trash-0", tmp / "nowhere"}).itemCount(), 4);
}

// One volume's Trash reached by two listed paths (the file system mounted
// twice) is one Trash: counted, measured and emptied once.
TEST_F(TrashTest, ATrashListedByTwoPathsCountsOnce) {
    tmp.writeSize("vol/.Trash-0/files/b", 5000);
    // The link makes the same folder reachable under a second path, which stands in for a file
    // system mounted twice. Comparing the path texts would not notice.
    tmp.symlink(tmp / "vol", "again");
    const TrashService twice = service({tmp / "vol/.Trash-0", tmp / "again/.Trash-0"});

    // The first of the two paths is kept. The home Trash is in this list although it has not been
    // created; the summary below lists only what is there.
    EXPECT_EQ(twice.distinctTrashFolders(),
              (std::vector<std::string>{userTrash, tmp / "vol/.Trash-0"}));
    EXPECT_EQ(twice.itemCount(), 1);
    const TrashSummary summary = twice.summary(DiskScanner());
    EXPECT_EQ(summary.locations, std::vector<std::string>{tmp / "vol/.Trash-0"});
    EXPECT_EQ(summary.itemCount, 1);
    EXPECT_EQ(summary.size, 5000);
    EXPECT_EQ(twice.emptyTrash(30), EmptyTrashOutcome::emptied());
}

TEST_F(TrashTest, ItemCountIsAbsentWhenNoTrashCanBeListed) {
    // No Trash that can be listed gives no number at all, which is different from zero: zero means
    // a Trash was read and found empty.
    EXPECT_EQ(service().itemCount(), std::nullopt);
    EXPECT_EQ(service({tmp / "nowhere"}).itemCount(), std::nullopt);
    // A trash whose files/ is not a folder cannot be listed.
    tmp.write("home/.local/share/Trash/files", "not a folder");
    EXPECT_EQ(service().itemCount(), std::nullopt);
    tmp.write("home/.local/share/Trash/.DS_Store", "");
    // The home Trash still cannot be listed, but the empty folder on the volume can, so the answer
    // turns from absent into 0.
    tmp.mkdir("vol/.Trash-0/files");
    EXPECT_EQ(service({tmp / "vol/.Trash-0"}).itemCount(), 0);
}

TEST_F(TrashTest, SummaryAddsTheMeasuredTrashFoldersInOrder) {
    tmp.write("home/.local/share/Trash/files/a", "");
    tmp.write("home/.local/share/Trash/files/b", "");
    tmp.write("v1/.Trash-0/files/c", "");
    tmp.mkdir("v2/.Trash-0");  // exists, but measured as missing below
    tmp.write("v3/.Trash-0/files", "unlistable");
    std::vector<std::string> measured;
    auto measure = [&](const std::string& path) {
        measured.push_back(path);
        // A folder reported as missing by the measurement is left out of the locations, though its
        // Trash folder exists.
        if (path == tmp / "v2/.Trash-0/files") return DirectoryMeasurement::missing();
        return DirectoryMeasurement(100, 4096, 1, 1, false, std::int64_t{40});
    };

    const TrashSummary summary =
        service({tmp / "v1/.Trash-0", tmp / "v2/.Trash-0", tmp / "nowhere", tmp / "v3/.Trash-0"})
            .summary(measure);

    // The path that does not exist is never measured. The others are measured at their files/
    // folder, home first and then in the order they were listed.
    EXPECT_EQ(measured, (std::vector<std::string>{userTrash + "/files", tmp / "v1/.Trash-0/files",
                                                  tmp / "v2/.Trash-0/files", tmp / "v3/.Trash-0/files"}));
    // Three folders were measured as present, hence 3 × 100, 3 × 4096 and 3 × 40. The item count
    // comes from listing and not from the measurement: a, b and c, with nothing from v3, whose
    // files/ is a plain file.
    EXPECT_EQ(summary, TrashSummary({userTrash, tmp / "v1/.Trash-0", tmp / "v3/.Trash-0"}, 3, 300,
                                    3 * 4096, std::int64_t{120}));
}

TEST_F(TrashTest, SummaryOfNoTrashIsEmptyAndAbsentReclaimableTakesAllocated) {
    EXPECT_EQ(service({tmp / "nowhere"}).summary(DiskScanner()), TrashSummary::empty());
    const TrashSummary summary({"/t"}, 1, 10, 4096, std::nullopt);
    // Without a reclaimable figure the allocated size takes its place, not the apparent size of
    // 10.
    EXPECT_EQ(summary.reclaimableSize, 4096);
}

TEST_F(TrashTest, SummaryWithTheScannerMeasuresWhatWasTrashed) {
    tmp.writeSize("home/big.bin", 200000);
    ASSERT_TRUE(service().moveToTrash(tmp / "home/big.bin").succeeded());

    const TrashSummary summary = service().summary(DiskScanner());

    EXPECT_EQ(summary.locations, std::vector<std::string>{userTrash});
    EXPECT_EQ(summary.itemCount, 1);
    // The item only: its .trashinfo is not counted.
    EXPECT_EQ(summary.size, 200000);

    // Many tiny items: their sizes, never the larger .trashinfo files.
    for (int i = 0; i < 50; ++i) tmp.write("home/tiny/" + std::to_string(i), "x");
    std::vector<std::string> tiny;
    for (int i = 0; i < 50; ++i) tiny.push_back(tmp / ("home/tiny/" + std::to_string(i)));
    for (const TrashOutcome& outcome : service().moveToTrash(tiny)) ASSERT_TRUE(outcome.succeeded());
    // Fifty files of one byte each on top of the first item. The records in info/ are longer than
    // one byte, so counting them would be noticed at once.
    EXPECT_EQ(service().summary(DiskScanner()).size, 200000 + 50);
}

// A trashed file that keeps a second name outside the Trash frees nothing
// when the Trash is emptied: the summary's reclaimable size, the one figure
// shown for the Trash, leaves its bytes out; a file with both names inside
// the Trash frees its bytes once.
TEST_F(TrashTest, SummaryLeavesOutFilesThatKeepANameOutsideTheTrash) {
    tmp.writeSize("home/Videos/film.mkv", 400000);
    // Only this second name is trashed, and the one in Videos stays. Both names of both.bin go
    // into the Trash.
    tmp.hardlink("home/Videos/film.mkv", "home/film-link.mkv");
    tmp.writeSize("home/both.bin", 100000);
    tmp.hardlink("home/both.bin", "home/both-again.bin");
    tmp.writeSize("home/plain.bin", 50000);
    for (const TrashOutcome& outcome :
         service().moveToTrash({tmp / "home/film-link.mkv", tmp / "home/both.bin",
                                tmp / "home/both-again.bin", tmp / "home/plain.bin"})) {
        ASSERT_TRUE(outcome.succeeded()) << outcome.source;
    }

    const TrashSummary summary = service().summary(DiskScanner());

    EXPECT_EQ(summary.itemCount, 4);
    const auto onDisk = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        // st_blocks counts units of 512 bytes, whatever the block size of the file system is.
        return static_cast<std::int64_t>(info.st_blocks) * 512;
    };
    const std::int64_t film = onDisk(tmp / "home/Videos/film.mkv");
    const std::int64_t both = onDisk(userTrash + "/files/both.bin");
    const std::int64_t plain = onDisk(userTrash + "/files/plain.bin");
    // With a size of zero the last comparison would hold even if the file's other name were
    // ignored.
    ASSERT_GT(film, 0);
    // Whatever the files/ folder's own blocks add, they add to both.
    EXPECT_GE(summary.allocatedSize, film + both + plain);
    // The two sizes differ by the film alone. both.bin is in each of them once, though it has two
    // names in the Trash, because all its names would go with the emptying.
    EXPECT_EQ(summary.allocatedSize - summary.reclaimableSize, film);
}

// The Trash's figure is what emptying frees: its items, never the files/
// folder's own blocks, which emptying keeps. An empty Trash reads 0 in every
// size mode; a Trash of one file reads that file's blocks.
TEST_F(TrashTest, SummaryIsWhatEmptyingFreesAndAnEmptyTrashReadsZero) {
    // Both folders are made by hand so that the first case has a Trash that exists and is empty.
    // Without them the summary would have no location.
    std::filesystem::create_directories(userTrash + "/files");
    std::filesystem::create_directories(userTrash + "/info");
    struct Case {
        const char* what;
        std::vector<std::string> trashed;  // relative to the temporary folder
    };
    // The order counts: both cases use the same Trash, and the empty one has to come before the
    // file is moved in.
    const Case cases[] = {{"an empty Trash", {}}, {"a Trash of one file", {"home/plain.bin"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t items = 0;
        for (const std::string& item : c.trashed) {
            tmp.writeSize(item, 50000);
            ASSERT_TRUE(service().moveToTrash(tmp / item).succeeded()) << item;
            struct stat info {};
            const std::string inTrash = userTrash + "/files/" + std::filesystem::path(item).filename().string();
            ASSERT_EQ(::lstat(inTrash.c_str(), &info), 0) << inTrash;
            // Measured on the file in the Trash, in blocks, because the expected figure is what
            // the disk gets back and not the 50000 bytes written.
            items += static_cast<std::int64_t>(info.st_blocks) * 512;
        }
        const TrashSummary summary = service().summary(DiskScanner());
        EXPECT_EQ(summary.locations, std::vector<std::string>{userTrash});
        EXPECT_EQ(summary.itemCount, static_cast<std::int64_t>(c.trashed.size()));
        EXPECT_EQ(summary.allocatedSize, items);
        EXPECT_EQ(summary.reclaimableSize, items);
        if (c.trashed.empty()) {
            EXPECT_EQ(summary.size, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Emptying

TEST_F(TrashTest, EmptyingRemovesOnlyWhatIsInTheTrash) {
    // Everything in "outside" is reached by some link in the Trash but does not belong to it. It
    // has to be unchanged at the end.
    tmp.write("outside/precious.txt", "keep");
    tmp.mkdir("outside/folder");
    tmp.write("outside/folder/inner.txt", "keep");
    tmp.write("home/a.txt", "a");
    tmp.write("home/tree/deep/er/file", "f");
    tmp.symlink(tmp / "outside/precious.txt", "home/link-to-file");
    tmp.symlink(tmp / "outside/folder", "home/link-to-folder");
    // Links inside a trashed folder, at two depths: emptying removes the
    // links, never what they lead to.
    tmp.symlink(tmp / "outside/folder", "home/tree/link-to-folder");
    tmp.symlink(tmp / "outside/precious.txt", "home/tree/deep/link-to-file");
    tmp.symlink(tmp / "outside", "home/tree/deep/er/link-to-outside");
    tmp.write("vol/item", "v");
    ASSERT_TRUE(service()
                    .moveToTrash({tmp / "home/a.txt", tmp / "home/tree", tmp / "home/link-to-file",
                                  tmp / "home/link-to-folder"})
                    .size() == 4);
    ::chmod((userTrash + "/files/tree/deep").c_str(), 0500);  // read-only folder inside
    // A record without an item, a leftover directorysizes file and a file that is no part of a
    // trash folder. Emptying takes the first two and leaves the third.
    tmp.write("home/.local/share/Trash/info/orphan.trashinfo", "[Trash Info]\n");
    tmp.write("home/.local/share/Trash/directorysizes", "");
    tmp.write("home/.local/share/Trash/unrelated.txt", "not ours to remove");
    tmp.write("vol/.Trash-0/files/item", "v");
    tmp.write("vol/.Trash-0/info/item.trashinfo", "[Trash Info]\n");

    const auto trash = service({tmp / "vol/.Trash-0"});
    // The four items moved above and the one on the volume. This also confirms that the moves took
    // place before the emptying is judged.
    EXPECT_EQ(trash.itemCount(), 5);
    EXPECT_EQ(trash.emptyTrash(30), EmptyTrashOutcome::emptied());

    // Zero and not absent: emptying removes what is in files/ but keeps the folder, so it can
    // still be listed.
    EXPECT_EQ(trash.itemCount(), 0);
    EXPECT_TRUE(namesIn(userTrash + "/info").empty());
    EXPECT_TRUE(namesIn(tmp / "vol/.Trash-0/info").empty());
    EXPECT_FALSE(exists(userTrash + "/directorysizes"));
    EXPECT_EQ(readFile(userTrash + "/unrelated.txt"), "not ours to remove");
    EXPECT_EQ(readFile(tmp / "outside/precious.txt"), "keep");
    EXPECT_EQ(readFile(tmp / "outside/folder/inner.txt"), "keep");
}

// A home Trash that is a symbolic link is no Trash: left out of the folders,
// the count, the summary and emptying alike, so that no figure promises what
// emptying would refuse. Should the link appear between the listing and the
// emptying, emptying the folder still refuses it.
TEST_F(TrashTest, AHomeTrashThatIsALinkIsNoTrash) {
    // The target is laid out like a proper Trash, with files/ and info/, so that only the link at
    // the top gives it away.
    tmp.writeSize("outside/files/big.bin", 300000);
    tmp.write("outside/info/big.bin.trashinfo", "[Trash Info]\n");
    tmp.mkdir("home/.local/share", 0755);
    tmp.symlink(tmp / "outside", "home/.local/share/Trash");
    tmp.writeSize("vol/.Trash-0/files/v.bin", 5000);
    const TrashService trash = service({tmp / "vol/.Trash-0"});

    EXPECT_EQ(trash.distinctTrashFolders(), std::vector<std::string>{tmp / "vol/.Trash-0"});
    EXPECT_EQ(trash.itemCount(), 1);
    const TrashSummary summary = trash.summary(DiskScanner());
    EXPECT_EQ(summary.locations, std::vector<std::string>{tmp / "vol/.Trash-0"});
    EXPECT_EQ(summary.itemCount, 1);
    EXPECT_EQ(summary.size, 5000);
    EXPECT_EQ(service().summary(DiskScanner()), TrashSummary::empty());
    // With the volume left out, no Trash remains that could be read, so there is no count at all.
    EXPECT_EQ(service().itemCount(), std::nullopt);

    EXPECT_EQ(trash.emptyTrash(30), EmptyTrashOutcome::emptied());
    EXPECT_EQ(readFile(tmp / "outside/files/big.bin").size(), 300000u);
    EXPECT_TRUE(namesIn(tmp / "vol/.Trash-0/files").empty());

    // Called directly, past the service that would have left the link out of its list. This is how
    // a link that turns up late would meet the function.
    const auto report = platform::emptyTrashFolder(
        userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(report.failures, std::vector<std::string>{userTrash + ": it is not a real folder"});
    EXPECT_EQ(readFile(tmp / "outside/files/big.bin").size(), 300000u);
}

TEST_F(TrashTest, EmptyingRefusesTrashFoldersThatAreNotSafe) {
    tmp.write("home/.local/share/Trash/files/mine", "mine");
    tmp.write("vol/.Trash-0/files/other", "keep too");
    // Only the Trash folder itself changes hands. That is enough to refuse it, whatever the
    // folders inside it say.
    if (!giveToAnotherUser(tmp / "vol/.Trash-0")) GTEST_SKIP() << "chown needs root";

    const EmptyTrashOutcome outcome = service({tmp / "vol/.Trash-0"}).emptyTrash(30);

    // The refused folder is reported as one item, with its path and the reason. It does not stop
    // the work: the home Trash has been emptied by then.
    EXPECT_EQ(outcome,
              EmptyTrashOutcome::failed("1 item could not be removed from the Trash: " +
                                        tmp / "vol/.Trash-0" + ": it belongs to another user."));
    EXPECT_TRUE(namesIn(userTrash + "/files").empty());
    EXPECT_EQ(readFile(tmp / "vol/.Trash-0/files/other"), "keep too");
}

TEST_F(TrashTest, EmptyingThatRunsOutOfTimeStopsAndSaysSo) {
    tmp.write("home/a", "a");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/a").succeeded());

    // A limit of zero seconds has passed before the first item. Both the item and its record must
    // remain, so that it can still be restored.
    EXPECT_EQ(service().emptyTrash(0), EmptyTrashOutcome::timedOut());
    EXPECT_EQ(readFile(userTrash + "/files/a"), "a");
    EXPECT_TRUE(exists(userTrash + "/info/a.trashinfo"));

    // Infinity cannot be turned into clock ticks, which are whole numbers, so a deadline computed
    // naively from it would be meaningless. It has to work as "no limit".
    EXPECT_EQ(service().emptyTrash(std::numeric_limits<double>::infinity()),
              EmptyTrashOutcome::emptied());
    EXPECT_EQ(service().emptyTrash(0), EmptyTrashOutcome::emptied());  // nothing left to do
}

// Unlinking a chosen entry fails.
class StuckSystem : public TrashSystem {
  public:
    int unlinkAt(int dirFd, const std::string& name, int flags) override {
        // Matches the bare name wherever it occurs. The record is called "stuck.trashinfo" and is
        // not covered, so it would be deleted if the code tried.
        if (name == "stuck") {
            errno = EPERM;
            return -1;
        }
        return TrashSystem::unlinkAt(dirFd, name, flags);
    }
};

TEST_F(TrashTest, AnItemThatCannotBeRemovedKeepsItsTrashInfo) {
    tmp.write("home/stuck", "s");
    tmp.write("home/free", "f");
    ASSERT_EQ(TrashOutcome::failures(service().moveToTrash({tmp / "home/stuck", tmp / "home/free"}))
                  .size(),
              0u);
    StuckSystem system;

    const auto report = platform::emptyTrashFolder(
        userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30), system);

    EXPECT_EQ(report.removedItems, 1u);
    EXPECT_FALSE(report.timedOut);
    EXPECT_EQ(report.failures,
              std::vector<std::string>{userTrash + "/files/stuck: Operation not permitted"});
    EXPECT_EQ(namesIn(userTrash + "/files"), std::vector<std::string>{"stuck"});
    // A record goes only once its item is gone. Without it the remaining item would have lost its
    // original path and could not be put back.
    EXPECT_EQ(namesIn(userTrash + "/info"), std::vector<std::string>{"stuck.trashinfo"});
}

// Cannot open the trash's files/ folder.
class ClosedFilesSystem : public TrashSystem {
  public:
    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        // Only files/ is blocked; info/ can still be opened and worked on.
        if (name == "files") {
            errno = EACCES;
            return -1;
        }
        return TrashSystem::openAt(dirFd, name, flags, mode);
    }
};

TEST_F(TrashTest, EmptyingReportsAFilesFolderItCannotOpenAndKeepsEveryTrashInfo) {
    tmp.write("home/kept", "k");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/kept").succeeded());
    // A file in info/ that is no record. It shows that the folder was worked on even though files/
    // could not be read.
    tmp.write("home/.local/share/Trash/info/stray.txt", "not a trash info");
    ClosedFilesSystem system;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

    const auto report = platform::emptyTrashFolder(userTrash, deadline, system);

    EXPECT_EQ(report.failures,
              std::vector<std::string>{userTrash + "/files: Permission denied"});
    // The record stays because nobody could see whether its item is still there. The stray file
    // speaks for no item and is gone.
    EXPECT_EQ(namesIn(userTrash + "/info"), std::vector<std::string>{"kept.trashinfo"});
    EXPECT_EQ(namesIn(userTrash + "/files"), std::vector<std::string>{"kept"});

    // The same with no info/ at all: the call after the failing open fails
    // too (ENOENT), and the first error must not be lost to it.
    ASSERT_EQ(::rename((userTrash + "/info").c_str(), (tmp / "info-aside").c_str()), 0);
    const auto second = platform::emptyTrashFolder(userTrash, deadline, system);
    EXPECT_EQ(second.failures,
              std::vector<std::string>{userTrash + "/files: Permission denied"});
}

TEST_F(TrashTest, EmptyingATrashWithoutInfoFolderIsNoFailure) {
    tmp.write("home/gone", "g");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/gone").succeeded());
    // Moved aside inside the temporary folder, so the Trash has an item but no info/ at all.
    // Another program may well leave it like that.
    ASSERT_EQ(::rename((userTrash + "/info").c_str(), (tmp / "info-aside").c_str()), 0);

    EXPECT_EQ(service().emptyTrash(30), EmptyTrashOutcome::emptied());
    EXPECT_TRUE(namesIn(userTrash + "/files").empty());
}

// Reports another device for one folder inside the trash, as a file system
// mounted there would.
class MountedInsideSystem : public TrashSystem {
  public:
    int fstatAt(int dirFd, const std::string& name, struct stat* out, int flags) override {
        const int result = TrashSystem::fstatAt(dirFd, name, out, flags);
        // Only the look at the folder from its parent shows the other device, which is the moment
        // before it would be entered.
        if (result == 0 && name == "mounted") out->st_dev = out->st_dev + 1;
        return result;
    }
    int fstat(int fd, struct stat* out) override { return TrashSystem::fstat(fd, out); }
};

TEST_F(TrashTest, EmptyingNeverEntersAnotherFileSystem) {
    tmp.write("home/box/mounted/data.txt", "on another file system");
    tmp.write("home/box/plain.txt", "p");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/box").succeeded());
    MountedInsideSystem system;

    const auto report = platform::emptyTrashFolder(
        userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30), system);

    // "box" still holds the mounted folder and cannot be removed, so no item counts as done
    // although one file in it was deleted.
    EXPECT_EQ(report.removedItems, 0u);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0], userTrash +
                                      "/files/box/mounted: it lies on another file "
                                      "system and was not entered");
    EXPECT_EQ(readFile(userTrash + "/files/box/mounted/data.txt"), "on another file system");
    // The refused folder does not end the work on its neighbours; what can be removed around it is
    // removed.
    EXPECT_FALSE(exists(userTrash + "/files/box/plain.txt"));
    EXPECT_TRUE(exists(userTrash + "/info/box.trashinfo"));
}

// Reports another mount, on the same device, for the folders whose inodes
// are given, as bind mounts of folders of the same file system would be.
class BindMountedSystem : public TrashSystem {
  public:
    explicit BindMountedSystem(std::set<ino_t> mounted) : mounted_(std::move(mounted)) {}
    std::optional<std::uint64_t> mountId(int fd) override {
        auto id = TrashSystem::mountId(fd);
        struct stat info {};
        // The device number stays the same here, so comparing devices alone would not notice the
        // mount. Folders are recognised by inode because the call gets a descriptor and no name.
        // An id that could not be read is passed on as absent.
        if (id && ::fstat(fd, &info) == 0 && mounted_.count(info.st_ino) != 0) *id += 1000;
        return id;
    }

  private:
    std::set<ino_t> mounted_;
};

// Asked for after the move, from the folder's place in the Trash. The inode has to be the one the
// emptying will meet.
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST_F(TrashTest, EmptyingNeverEntersAMountOfTheSameFileSystem) {
    tmp.write("home/box/mounted/outside.txt", "lies outside the Trash");
    tmp.write("home/box/plain.txt", "p");
    tmp.write("home/whole/outside.txt", "lies outside the Trash");
    tmp.write("home/free.txt", "f");
    ASSERT_EQ(TrashOutcome::failures(service().moveToTrash(
                                         {tmp / "home/box", tmp / "home/whole", tmp / "home/free.txt"}))
                  .size(),
              0u);
    const std::string files = userTrash + "/files";
    // One mount lies deeper in an item, the other is itself an item directly in files/. Both
    // levels need the check.
    BindMountedSystem system({inodeOf(files + "/box/mounted"), inodeOf(files + "/whole")});

    const auto report = platform::emptyTrashFolder(
        userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30), system);

    // Only free.txt went completely. "whole" was not entered, and "box" lost its plain file but
    // had to stay.
    EXPECT_EQ(report.removedItems, 1u);
    std::vector<std::string> failures = report.failures;
    // Sorted before comparing, because the folder may be read in any order.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{
                            files + "/box/mounted: it is a mount point and was not entered",
                            files + "/whole: it is a mount point and was not entered"}));
    EXPECT_EQ(readFile(files + "/box/mounted/outside.txt"), "lies outside the Trash");
    EXPECT_EQ(readFile(files + "/whole/outside.txt"), "lies outside the Trash");
    EXPECT_FALSE(exists(files + "/box/plain.txt"));
    EXPECT_EQ(namesIn(userTrash + "/info"),
              (std::vector<std::string>{"box.trashinfo", "whole.trashinfo"}));
}

TEST_F(TrashTest, EmptyingLeavesAFilesFolderMountedFromElsewhere) {
    tmp.write("home/a.txt", "a");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/a.txt").succeeded());
    // Here files/ itself is the foreign mount. The check therefore has to cover the folder the
    // work starts in and not only those below it.
    BindMountedSystem system({inodeOf(userTrash + "/files")});

    const auto report = platform::emptyTrashFolder(
        userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30), system);

    EXPECT_EQ(report.removedItems, 0u);
    EXPECT_EQ(report.failures, std::vector<std::string>{
                                   userTrash + "/files: it is a mount point and was not entered"});
    EXPECT_EQ(readFile(userTrash + "/files/a.txt"), "a");
    EXPECT_EQ(namesIn(userTrash + "/info"), std::vector<std::string>{"a.txt.trashinfo"});
}

TEST_F(TrashTest, TheMountTableAnswersTheSameMountIdAsStatx) {
    // The ids are compared to find mounts, so both ways of getting one must agree. /proc normally
    // is a mount of its own, which gives the table more than one entry to tell apart.
    for (const std::string& path : {tmp.path(), std::string("/"), std::string("/proc/self")}) {
        SCOPED_TRACE(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(platform::mountIdFromMountTable(fd), TrashSystem::real().mountId(fd));
        ::close(fd);
    }
}

// The same with a real bind mount, made in a private mount namespace of a
// child process (so that nothing outside the child ever sees it). Needs the
// right to make mount namespaces; skipped without it.
TEST_F(TrashTest, EmptyingLeavesARealBindMountInsideTheTrash) {
    tmp.write("outside/precious.txt", "keep");
    // The file is there to create its folder, which then serves as the mount point and hides the
    // file while mounted.
    tmp.write("home/box/mnt/placeholder", "");
    tmp.write("home/box/plain.txt", "p");
    ASSERT_TRUE(service().moveToTrash(tmp / "home/box").succeeded());
    const std::string mountPoint = userTrash + "/files/box/mnt";
    // The work runs in a child process, whose variables are lost when it ends. A file carries its
    // report back to the test.
    const std::string reportFile = tmp / "report.txt";

    const ChildRun run = runWithBindMount(tmp / "outside", mountPoint, [&]() -> std::string {
        const auto report = platform::emptyTrashFolder(
            userTrash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        std::ofstream out(reportFile);
        out << report.removedItems << "\n";
        for (const std::string& failure : report.failures) out << failure << "\n";
        out.close();
        // The stream is tested after close, so a write that failed only when the buffer went to
        // disk is noticed too. An empty text means success.
        return out ? "" : "could not write the report";
    });
    if (!run.setUp) GTEST_SKIP() << "no right to make a bind mount";
    ASSERT_EQ(run.failure, "");

    EXPECT_EQ(readFile(tmp / "outside/precious.txt"), "keep");
    // No item was removed, and the mount is the single failure. The comparison of the whole text
    // would also reveal a second one.
    EXPECT_EQ(readFile(reportFile),
              "0\n" + mountPoint + ": it is a mount point and was not entered\n");
    EXPECT_FALSE(exists(userTrash + "/files/box/plain.txt"));
    EXPECT_TRUE(exists(userTrash + "/info/box.trashinfo"));
}

TEST(HomeTrashFolder, FollowsXdgDataHomeWhenItIsAbsolute) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, since the pointer may not survive the setenv calls below. The pointer itself
    // is later compared only with null, to know whether to restore or to unset.
    const std::string savedValue = saved != nullptr ? saved : "";
    // An absolute value takes the place of the ".local/share" folder under the home; a relative
    // one is ignored, as it would depend on the current folder.
    const struct {
        const char* value;  // null: unset
        std::string trash;
    } cases[] = {
        {nullptr, "/home/ann/.local/share/Trash"},
        {"/data/ann", "/data/ann/Trash"},
        {"relative/data", "/home/ann/.local/share/Trash"},
        {"", "/home/ann/.local/share/Trash"},
    };
    for (const auto& c : cases) {
        if (c.value != nullptr) {
            ::setenv("XDG_DATA_HOME", c.value, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(platform::homeTrashFolder("/home/ann"), c.trash) << (c.value ? c.value : "unset");
        // The service built from the home alone has to arrive at the same folder, so it reads the
        // variable when it is constructed and not once for the whole process.
        EXPECT_EQ(TrashService("/home/ann").userTrashURL(), c.trash);
    }
    if (saved != nullptr) {
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
}  // namespace tarnwick
