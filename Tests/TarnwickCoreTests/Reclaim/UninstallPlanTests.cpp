/*
 * Exercises the route from an application bundle to a list of what removing it would take. Fixture
 * helpers write Info.plist data as XML or binary into temporary bundles, and an AppUninstaller is
 * built from two roots, a home folder and a system-wide Library. bundleInfo reads the facts,
 * leftoverCandidates turns a name and an identifier into possible paths, and plan keeps the
 * candidates that exist and lie inside the Library, measured through a DiskScanner and sorted. The
 * tests follow the same order: kinds, property lists, candidates and their guards, then whole
 * plans and protection. Tests share no state, since those touching the disk make their own
 * TempDir.
 */
#include "TarnwickCore/Reclaim/UninstallPlan.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/PropertyList.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// Property-list values for the fixtures, as XML fragments.
std::string text(const std::string& value) {
    // The value goes in without XML escaping, so fixture texts must not contain an ampersand or a
    // less-than sign.
    return "<string>" + value + "</string>";
}

// Values are pasted in as ready XML fragments rather than plain text, which lets a case supply an
// integer or an array where the reader expects a string. Wrap ordinary text with text() first.
std::string xmlPlist(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) xml += "<key>" + key + "</key>" + value + "\n";
    return xml + "</dict>\n</plist>\n";
}

// A binary property list of text values, written by libplist itself.
std::string binaryPlist(const std::vector<std::pair<std::string, std::string>>& texts) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : texts) {
        // The dictionary takes ownership of the new string node, so the single plist_free below
        // releases the nodes too.
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    }
    // Added to each binary fixture as a number on purpose: it lets a test show that a build
    // version of the wrong type reads as absent.
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_uint(42));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The length must be passed, because binary property lists contain zero bytes and a plain
    // C-string conversion would cut the data at the first one.
    std::string result(bytes, length);
    // libplist hands over a buffer of its own that is separate from the node tree, so both need
    // releasing; the bytes have already been copied into result.
    std::free(bytes);
    plist_free(dict);
    return result;
}

// Builds "<bundle>/Contents/Info.plist" (when given) and a payload file.
void makeBundle(const TempDir& dir, const std::string& bundle,
                const std::optional<std::string>& infoPlist, std::int64_t payload = 100) {
    dir.mkdir(bundle + "/Contents/Resources");
    // Passing nullopt leaves the bundle without an Info.plist, which is both a case of its own and
    // the way to keep the place free for a symbolic link.
    if (infoPlist) dir.write(bundle + "/Contents/Info.plist", *infoPlist);
    dir.writeSize(bundle + "/Contents/payload", payload);
}

// The rows must stand in the same order as kAllLeftoverKinds, since both are walked with one
// index. A new kind needs a row here at the matching position.
TEST(LeftoverKind, TableOfKinds) {
    const struct {
        LeftoverKind kind;
        const char* raw;
        const char* display;
        CleanupSafety safety;
    } cases[] = {
        {LeftoverKind::bundle, "bundle", "Application", CleanupSafety::safe},
        {LeftoverKind::applicationSupport, "applicationSupport", "Application Support",
         CleanupSafety::reviewNeeded},
        {LeftoverKind::caches, "caches", "Caches", CleanupSafety::safe},
        {LeftoverKind::preferences, "preferences", "Preferences", CleanupSafety::reviewNeeded},
        {LeftoverKind::savedState, "savedState", "Saved State", CleanupSafety::safe},
        {LeftoverKind::container, "container", "Container", CleanupSafety::reviewNeeded},
        {LeftoverKind::groupContainer, "groupContainer", "Group Container", CleanupSafety::caution},
        {LeftoverKind::httpStorage, "httpStorage", "HTTP Storage", CleanupSafety::safe},
        {LeftoverKind::webKit, "webKit", "WebKit Data", CleanupSafety::safe},
        {LeftoverKind::logs, "logs", "Logs", CleanupSafety::safe},
        {LeftoverKind::launchAgent, "launchAgent", "Launch Agent", CleanupSafety::caution},
        {LeftoverKind::launchDaemon, "launchDaemon", "Launch Daemon", CleanupSafety::caution},
        {LeftoverKind::applicationScripts, "applicationScripts", "Application Scripts",
         CleanupSafety::reviewNeeded},
        {LeftoverKind::cookies, "cookies", "Cookies", CleanupSafety::safe},
        {LeftoverKind::receipts, "receipts", "Installer Receipts", CleanupSafety::caution},
    };
    // A fatal check, because the loop indexes kAllLeftoverKinds by the length of this table and
    // would run past its end if the table were longer.
    ASSERT_EQ(std::size(cases), kAllLeftoverKinds.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(kAllLeftoverKinds[i], c.kind);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(displayName(c.kind), c.display);
        EXPECT_EQ(safety(c.kind), c.safety);
        // Raw names have to survive the round trip from kind to text and back, and the JSON form
        // has to be that same text, so renaming one changes the serialized form.
        EXPECT_EQ(leftoverKindFromRawValue(c.raw), c.kind);
        EXPECT_EQ(nlohmann::json(c.kind), nlohmann::json(c.raw));
    }
    // Raw names are matched with their exact case: "bundle" is a kind, "Bundle" is not.
    EXPECT_EQ(leftoverKindFromRawValue("Bundle"), std::nullopt);
}

// Stores the same five texts in both encodings and expects the same facts from each. The encodings
// differ only in the build version, which is the text "2100" in the XML bundle and the number 42
// in the binary one.
TEST(BundleInfo, ReadsXmlAndBinaryFacts) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"CFBundleName", "Editor"},
        {"CFBundleIdentifier", "com.example.editor"},
        {"CFBundleShortVersionString", "2.1"},
        {"CFBundleIconFile", "AppIcon"},
        {"LSMinimumSystemVersion", "12.0"},
    };
    std::vector<std::pair<std::string, std::string>> xmlEntries;
    for (const auto& [key, value] : texts) xmlEntries.emplace_back(key, text(value));
    xmlEntries.emplace_back("CFBundleVersion", text("2100"));
    makeBundle(dir, "Xml.app", xmlPlist(xmlEntries));
    makeBundle(dir, "Binary.app", binaryPlist(texts));
    // Confirms that the fixture really is in the binary format; otherwise the second bundle would
    // merely repeat the XML case.
    ASSERT_EQ(std::string_view(binaryPlist(texts)).substr(0, 6), "bplist");
    // The icon files have to exist, because an icon name without a file behind it gives no icon
    // path, as the "Missing" case in IconNames shows.
    dir.write("Xml.app/Contents/Resources/AppIcon.icns", "icon");
    dir.write("Binary.app/Contents/Resources/AppIcon.icns", "icon");

    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    const AppBundleInfo xml = uninstaller.bundleInfo(dir / "Xml.app");
    // Compares the whole struct, so the initializer follows its field order: path, name,
    // identifier, version, build version, icon path, minimum system version.
    EXPECT_EQ(xml, (AppBundleInfo{dir / "Xml.app", "Editor", "com.example.editor", "2.1", "2100",
                                  dir / "Xml.app/Contents/Resources/AppIcon.icns", "12.0"}));
    const AppBundleInfo binary = uninstaller.bundleInfo(dir / "Binary.app");
    EXPECT_EQ(binary.name, "Editor");
    EXPECT_EQ(binary.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(binary.buildVersion, std::nullopt) << "stored as a number";
    EXPECT_EQ(binary.iconPath, dir / "Binary.app/Contents/Resources/AppIcon.icns");
    // The shortcut that reads only the identifier has to agree with the full bundleInfo result.
    EXPECT_EQ(uninstaller.bundleIdentifier(dir / "Binary.app"), "com.example.editor");
}

// Missing or unusable facts make the name fall back to the folder's name without its last
// extension, so "Dotted.name.app" becomes "Dotted.name". Name and identifier differ when empty: an
// empty name is replaced, while an empty identifier stays an empty string and is not nullopt.
// Values of the wrong type, and a root that is not a dictionary, count as absent.
TEST(BundleInfo, MissingOddAndHostileFacts) {
    TempDir dir;
    // As long as the whole limit by itself, so appending it to any non-empty property list goes
    // over. The "Huge.app" case then loses even its valid name and identifier, because the file is
    // refused as a whole.
    const std::string bigPadding(platform::kMaximumPropertyListBytes, ' ');
    const struct {
        const char* bundle;
        std::optional<std::string> plist;
        std::string name;
        std::optional<std::string> identifier;
    } cases[] = {
        {"No Plist.app", std::nullopt, "No Plist", std::nullopt},
        {"Empty Name.app", xmlPlist({{"CFBundleName", text("")}, {"CFBundleIdentifier", text("")}}),
         "Empty Name", ""},
        {"Typed.app",
         xmlPlist({{"CFBundleName", "<integer>3</integer>"},
                   {"CFBundleIdentifier", "<array><string>com.a.b</string></array>"}}),
         "Typed", std::nullopt},
        {"Array.app", "<plist version=\"1.0\"><array><string>x</string></array></plist>", "Array",
         std::nullopt},
        {"Garbage.app", "\x01\x02 not a property list", "Garbage", std::nullopt},
        {"Huge.app",
         xmlPlist({{"CFBundleName", text("Huge Name")}, {"CFBundleIdentifier", text("com.h.h")}}) +
             bigPadding,
         "Huge", std::nullopt},
        {"Dotted.name.app", std::nullopt, "Dotted.name", std::nullopt},
    };
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    for (const auto& c : cases) {
        makeBundle(dir, c.bundle, c.plist);
        const AppBundleInfo info = uninstaller.bundleInfo(dir / c.bundle);
        EXPECT_EQ(info.name, c.name) << c.bundle;
        EXPECT_EQ(info.bundleIdentifier, c.identifier) << c.bundle;
        EXPECT_EQ(info.version, std::nullopt) << c.bundle;
        EXPECT_EQ(info.iconPath, std::nullopt) << c.bundle;
    }

    // An Info.plist that is a link is not followed, so a bundle cannot borrow
    // another application's facts.
    makeBundle(dir, "Real.app", xmlPlist({{"CFBundleIdentifier", text("com.real.app")}}));
    makeBundle(dir, "Linked.app", std::nullopt);
    dir.symlink(dir / "Real.app/Contents/Info.plist", "Linked.app/Contents/Info.plist");
    EXPECT_EQ(uninstaller.bundleInfo(dir / "Linked.app").bundleIdentifier, std::nullopt);
    // The control for the link case: the same file is readable at its own place, so the missing
    // identifier above comes from the link and not from the contents.
    EXPECT_EQ(uninstaller.bundleInfo(dir / "Real.app").bundleIdentifier, "com.real.app");
}

TEST(PropertyList, ParsesUpToTheSizeLimit) {
    std::string plist = xmlPlist({{"CFBundleIdentifier", text("com.size.limit")}});
    // Pads with spaces after the closing tag, which XML allows, so the text stays valid while its
    // length is exactly the limit.
    plist.resize(platform::kMaximumPropertyListBytes, ' ');
    const auto atLimit = platform::parsePropertyListDictionary(plist);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->at("CFBundleIdentifier"), "com.size.limit");
    // One byte more tips it over: the limit is inclusive, so kMaximumPropertyListBytes parses and
    // one byte beyond it does not. Empty input also gives nullopt rather than an empty dictionary.
    plist.push_back(' ');
    EXPECT_EQ(platform::parsePropertyListDictionary(plist), std::nullopt);
    EXPECT_EQ(platform::parsePropertyListDictionary(""), std::nullopt);
}

// A binary property list: a dictionary of one key, a UTF-16 text of
// `keyUnits`, whose value is the ASCII text "a". 55 bytes for three units.
std::string binaryPlistWithUtf16Key(const std::u16string& keyUnits) {
    // Collects the objects apart from the 8-byte "bplist00" header, which is why 8 is added to
    // each offset below. For three units the key starts at 8 + 3 = 11, the value at 11 + 7 = 18
    // and the offset table at 20; three table bytes and the 32-byte trailer bring the total to 55.
    std::string objects;
    objects += "\xD1\x01\x02";  // dictionary: key object 1, value object 2
    const std::size_t keyOffset = 8 + objects.size();
    // The high half of the marker says UTF-16 text and the low half holds the number of units, so
    // three units give 0x63. This works for at most 14 units, because a low half of 15 announces a
    // separate length object.
    objects.push_back(static_cast<char>(0x60 | keyUnits.size()));
    for (char16_t unit : keyUnits) {
        // The format stores UTF-16 with the high byte first, whatever the byte order of the
        // machine.
        objects.push_back(static_cast<char>(unit >> 8));
        objects.push_back(static_cast<char>(unit & 0xFF));
    }
    const std::size_t valueOffset = 8 + objects.size();
    // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part
    // of the escape. The marker 0x51 means ASCII text of length one.
    objects += "\x51" "a";
    std::string plist = "bplist00" + objects;
    const std::size_t tableOffset = plist.size();
    // One single-byte offset per object, in object order: dictionary, key, value. The keys must
    // stay short enough for the offsets to fit in a byte.
    plist.push_back(8);
    plist.push_back(static_cast<char>(keyOffset));
    plist.push_back(static_cast<char>(valueOffset));
    // The trailer's numbers are big-endian, so a small value sits in the last byte of its field.
    // The field for the root object stays zero, which picks object 0, the dictionary.
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // object reference size
    trailer[15] = 3;  // object count
    trailer[31] = static_cast<char>(tableOffset);
    return plist + trailer;
}

TEST(PropertyList, ABinaryKeyHoldingNulFailsTheReadInsteadOfAborting) {
    // The length of 3 is needed, since building the string from the literal alone would stop at
    // the zero and leave just "a".
    const std::string bad = binaryPlistWithUtf16Key(std::u16string(u"a\0b", 3));
    // Checks the hand-built layout before relying on it: a miscounted byte could make the parser
    // refuse the data for another reason.
    ASSERT_EQ(bad.size(), 55u);
    EXPECT_EQ(platform::parsePropertyListDictionary(bad), std::nullopt);

    // The same shape with a plain key reads, so the refusal is the key's.
    const auto good = platform::parsePropertyListDictionary(binaryPlistWithUtf16Key(u"a\u00E9b"));
    ASSERT_TRUE(good.has_value());
    // The UTF-16 key comes back as UTF-8, so the one unit 0x00E9 becomes the two bytes C3 A9. The
    // literal is split because "b" is a hexadecimal digit too.
    EXPECT_EQ(good->at("a\xC3\xA9" "b"), "a");

    // Inside a bundle it counts as unreadable: the folder's name stands.
    TempDir dir;
    dir.mkdir("Odd.app/Contents");
    dir.write("Odd.app/Contents/Info.plist", bad);
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    const AppBundleInfo info = uninstaller.bundleInfo(dir / "Odd.app");
    EXPECT_EQ(info.name, "Odd");
    EXPECT_EQ(info.bundleIdentifier, std::nullopt);
}

// The reader adds ".icns" unless the name already ends in it, then wants an existing file below
// Contents/Resources. A subfolder is accepted, while a name that climbs out with ".." gives no
// icon.
TEST(BundleInfo, IconNames) {
    TempDir dir;
    // Placed exactly where "../../../secret" leads: up from Resources to Contents, to the bundle,
    // to the temporary folder. As the file exists, the missing icon in that case has to come from
    // the path check and not from a failed lookup.
    dir.write("secret.icns", "not an icon of this bundle");
    const struct {
        const char* iconFile;
        std::optional<std::string> expected;  // relative to Contents/Resources
    } cases[] = {
        {"AppIcon", "AppIcon.icns"},     {"Named.icns", "Named.icns"},
        {"Upper.ICNS", std::nullopt},  // the suffix test is case-sensitive: Upper.ICNS.icns
        {"Missing", std::nullopt},       {"../../../secret", std::nullopt},
        {"/etc/hostname", std::nullopt}, {"Sub/Deep", "Sub/Deep.icns"},
    };
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    int index = 0;
    for (const auto& c : cases) {
        const std::string bundle = "Icon" + std::to_string(index++) + ".app";
        makeBundle(dir, bundle, xmlPlist({{"CFBundleIconFile", text(c.iconFile)}}));
        // Each bundle gets all four files, so the results differ only through the icon name.
        // "Upper.ICNS" is present under that very name and is still not found, because the path
        // looked up is "Upper.ICNS.icns".
        for (const char* file : {"AppIcon.icns", "Named.icns", "Upper.ICNS", "Sub/Deep.icns"}) {
            dir.write(bundle + "/Contents/Resources/" + file, "icon");
        }
        const auto expected =
            c.expected ? std::optional(dir / (bundle + "/Contents/Resources/" + *c.expected))
                       : std::nullopt;
        EXPECT_EQ(uninstaller.bundleInfo(dir / bundle).iconPath, expected) << c.iconFile;
    }
}

// Candidates come from two sources. The first 14 expected rows are paths built from the identifier
// and the name, listed although nothing exists there; the last five come from listing folders and
// matching their entries. Candidates are therefore possibilities, and it is left to plan to drop
// the ones that are absent.
TEST(LeftoverCandidates, FullTableInOrder) {
    TempDir dir;
    const std::string id = "com.example.editor";
    for (const char* folder : {"home/Library/Preferences/ByHost", "home/Library/Group Containers",
                               "home/Library/LaunchAgents", "Library/LaunchAgents",
                               "Library/LaunchDaemons", "Library/PrivilegedHelperTools"}) {
        dir.mkdir(folder);
    }
    dir.write("home/Library/Preferences/ByHost/com.example.editor.0000-1111.plist", "");
    dir.mkdir("home/Library/Group Containers/TEAM123.com.example.editor");
    dir.write("home/Library/LaunchAgents/COM.EXAMPLE.EDITOR.helper.plist", "");
    // A near miss beside a real match: "editorial" begins with "editor" but belongs to a different
    // identifier. The "editor-helper" and "xcom" entries below play the same part in their
    // folders.
    dir.write("home/Library/LaunchAgents/com.example.editorial.plist", "");
    dir.write("Library/LaunchDaemons/com.example.editor.plist", "");
    dir.write("Library/LaunchDaemons/com.example.editor-helper.plist", "");
    dir.write("Library/PrivilegedHelperTools/com.example.editor.helper", "");
    dir.write("Library/PrivilegedHelperTools/xcom.example.editor", "");

    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    AppBundleInfo info;
    info.path = dir / "Editor.app";
    info.name = "Editor";
    info.bundleIdentifier = id;
    const std::string lib = dir / "home/Library";
    const std::vector<LeftoverCandidate> expected = {
        {lib + "/Application Support/" + id, LeftoverKind::applicationSupport},
        {lib + "/Caches/" + id, LeftoverKind::caches},
        {lib + "/Logs/" + id, LeftoverKind::logs},
        {lib + "/Application Support/Editor", LeftoverKind::applicationSupport},
        {lib + "/Caches/Editor", LeftoverKind::caches},
        {lib + "/Logs/Editor", LeftoverKind::logs},
        {lib + "/Preferences/" + id + ".plist", LeftoverKind::preferences},
        {lib + "/Saved Application State/" + id + ".savedState", LeftoverKind::savedState},
        {lib + "/Containers/" + id, LeftoverKind::container},
        {lib + "/HTTPStorages/" + id, LeftoverKind::httpStorage},
        {lib + "/HTTPStorages/" + id + ".binarycookies", LeftoverKind::httpStorage},
        {lib + "/WebKit/" + id, LeftoverKind::webKit},
        {lib + "/Application Scripts/" + id, LeftoverKind::applicationScripts},
        {lib + "/Cookies/" + id + ".binarycookies", LeftoverKind::cookies},
        {lib + "/Preferences/ByHost/com.example.editor.0000-1111.plist", LeftoverKind::preferences},
        {lib + "/Group Containers/TEAM123.com.example.editor", LeftoverKind::groupContainer},
        {lib + "/LaunchAgents/COM.EXAMPLE.EDITOR.helper.plist", LeftoverKind::launchAgent},
        {dir / "Library/LaunchDaemons/com.example.editor.plist", LeftoverKind::launchDaemon},
        {dir / "Library/PrivilegedHelperTools/com.example.editor.helper",
         LeftoverKind::launchDaemon},
    };
    // The comparison covers order as well as content. A listed entry keeps its spelling on disk,
    // here the upper-case launch agent, although it matched without regard to case. Helper tools
    // are reported under the launchDaemon kind.
    EXPECT_EQ(uninstaller.leftoverCandidates(info), expected);

    // Without an identifier only the name's three rows remain.
    info.bundleIdentifier.reset();
    // The range is half-open, so it takes rows 3, 4 and 5: Application Support, Caches and Logs
    // under the name "Editor". Folder listing needs an identifier and adds nothing here.
    EXPECT_EQ(uninstaller.leftoverCandidates(info),
              (std::vector<LeftoverCandidate>(expected.begin() + 3, expected.begin() + 6)));
}

// An entry matches when the identifier occurs in it, ignoring case, as a run of whole
// dot-separated parts. In "xcom.example.editor.com.example.editor" the occurrence at index 1 fails
// because an "x" precedes it, but the one at index 20 follows a dot and ends the text, so the
// search must go on after a failed hit.
TEST(LeftoverCandidates, EntryMatching) {
    const struct {
        const char* entry;
        bool matches;
    } cases[] = {
        {"com.example.editor.plist", true},
        {"TEAM.com.example.editor", true},
        {"com.example.editor", true},
        {"Com.Example.Editor.Agent", true},
        {"com.example.editorial.plist", false},            // runs on into a letter
        {"com.example.editor-helper.plist", false},        // followed by a hyphen
        {"xcom.example.editor", false},                    // preceded by a letter
        {"xcom.example.editor.com.example.editor", true},  // a later occurrence counts
        {"com.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppUninstaller::entryMatches(c.entry, "com.example.editor"), c.matches)
            << c.entry;
    }
    // An empty identifier needs its own answer, because a plain substring search finds empty text
    // in every string and would claim every entry of a shared folder.
    EXPECT_FALSE(AppUninstaller::entryMatches("anything", ""));
}

// Two guards at different levels. isSafeLeftoverComponent takes a path relative to the Library,
// such as "Caches/Editor", and refuses empty, "." and ".." parts as well as a leading slash;
// isSafeComponent takes a single name and refuses slashes altogether.
TEST(LeftoverCandidates, GuardTable) {
    const struct {
        const char* relative;
        bool safe;
    } cases[] = {
        {"Caches/Editor", true},
        {"Caches/com.example.editor", true},
        {"", false},
        {"/Caches/x", false},
        {"Caches/", false},
        {"Caches//x", false},
        {"Caches/.", false},
        {"Caches/..", false},
        {"Caches/../../x", false},
        {"Caches/./x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppUninstaller::isSafeLeftoverComponent(c.relative), c.safe) << c.relative;
    }
    for (const char* name : {"", ".", "..", "a/b", "/a", "a/"}) {
        EXPECT_FALSE(AppUninstaller::isSafeComponent(name)) << name;
    }
    // System calls stop reading a path at the first zero byte, so this name would act on "a" while
    // comparing as something longer. Leading dots alone are no reason to refuse, as the next check
    // shows.
    EXPECT_FALSE(AppUninstaller::isSafeComponent(std::string("a\0b", 3)));
    EXPECT_TRUE(AppUninstaller::isSafeComponent("...hidden"));
}

// Hostile names and identifiers from a crafted Info.plist: every candidate
// must sit directly in the Library folder it was looked up in.
TEST(LeftoverCandidates, HostileNamesStayInTheirFolders) {
    TempDir dir;
    dir.mkdir("home/Library/LaunchAgents");
    dir.mkdir("home/Library/Group Containers");
    // Both shared folders hold an entry that "com.victim" would match under entryMatches, so the
    // later checks on kind depend on the rule about the number of parts and not on empty folders.
    dir.write("home/Library/LaunchAgents/com.victim.plist", "");
    dir.mkdir("home/Library/Group Containers/group.com.victim");
    const std::string lib = dir / "home/Library";
    const std::vector<std::string> folders = {lib + "/Application Support",
                                              lib + "/Caches",
                                              lib + "/Logs",
                                              lib + "/Preferences",
                                              lib + "/Saved Application State",
                                              lib + "/Containers",
                                              lib + "/HTTPStorages",
                                              lib + "/WebKit",
                                              lib + "/Application Scripts",
                                              lib + "/Cookies",
                                              lib + "/Preferences/ByHost",
                                              lib + "/Group Containers",
                                              lib + "/LaunchAgents",
                                              dir / "Library/LaunchAgents",
                                              dir / "Library/LaunchDaemons",
                                              dir / "Library/PrivilegedHelperTools"};
    // Works purely on the text, without resolving anything. A path such as "Caches/../x" thus has
    // the parent "Caches/..", which is not in the list and fails the test.
    const auto parentOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };

    const std::string hostile[] = {
        "..",        ".", "../../Victim",         "Victim/../..", "a/b",        "/etc",   "Victim/",
        "Victim//x", "",  std::string("a\0b", 3), "com",          "com.victim", "victim", "plist",
    };
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    for (const std::string& name : hostile) {
        // Pairs each of the 14 values as a name with each of them as an identifier, 196
        // combinations, to catch a value that is harmless in one role but not in the other.
        for (const std::string& identifier : hostile) {
            AppBundleInfo info;
            info.path = dir / "X.app";
            info.name = name;
            info.bundleIdentifier = identifier;
            for (const LeftoverCandidate& candidate : uninstaller.leftoverCandidates(info)) {
                const std::string parent = parentOf(candidate.path);
                EXPECT_NE(std::find(folders.begin(), folders.end(), parent), folders.end())
                    << candidate.path;
                // The parent check alone would let "Caches/.." through, because its parent is the
                // permitted folder Caches; the last part has to be looked at separately.
                const std::string last = PathUtil::lastComponent(candidate.path);
                EXPECT_NE(last, "..");
                EXPECT_NE(last, ".");
                // Identifiers of fewer than three parts reach no shared folder.
                EXPECT_NE(candidate.kind, LeftoverKind::launchAgent) << identifier;
                EXPECT_NE(candidate.kind, LeftoverKind::groupContainer) << identifier;
            }
        }
    }
}

// Shared folders are searched only for identifiers of at least three non-empty parts. "com.vendor"
// would match both daemon files, including one that belongs to a particular tool, whereas
// "com.vendor.tool" matches just its own. Paths built directly from the identifier are not
// affected by this rule.
TEST(LeftoverCandidates, ShortIdentifiersKeepOutOfSharedFolders) {
    TempDir dir;
    dir.mkdir("Library/LaunchDaemons");
    dir.write("Library/LaunchDaemons/com.vendor.plist", "");
    dir.write("Library/LaunchDaemons/com.vendor.tool.plist", "");
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    for (const auto& [identifier, shared] : std::vector<std::pair<std::string, std::size_t>>{
             {"com.vendor", 0}, {"com..vendor", 0}, {"com.vendor.", 0}, {"com.vendor.tool", 1}}) {
        AppBundleInfo info;
        info.path = dir / "Tool.app";
        info.name = "Tool";
        info.bundleIdentifier = identifier;
        std::size_t daemons = 0;
        bool hasPreferences = false;
        for (const auto& candidate : uninstaller.leftoverCandidates(info)) {
            // The comparison adds 1 or 0, so this counts the launch daemon candidates.
            daemons += candidate.kind == LeftoverKind::launchDaemon;
            hasPreferences |= candidate.path.ends_with("/Preferences/" + identifier + ".plist");
        }
        EXPECT_EQ(daemons, shared) << identifier;
        EXPECT_TRUE(hasPreferences) << identifier << ": its own files are still found";
    }
}

// Items run from largest to smallest by size on disk, with equal sizes ordered by path, but the
// bundle comes first whatever its size: here it holds just a 10-byte payload and its Info.plist.
TEST(UninstallPlan, MeasuresOrdersAndGrades) {
    TempDir dir;
    const std::string id = "com.example.editor";
    makeBundle(dir, "Apps/Editor.app",
               xmlPlist({{"CFBundleName", text("Editor")}, {"CFBundleIdentifier", text(id)}}), 10);
    dir.writeSize("home/Library/Caches/" + id + "/cache.db", 50000);
    // Two files of 3000 bytes and the single log file of 6000 have equal logical sizes. With
    // 4096-byte blocks both also take 8192 bytes on disk, which sets up the tie that the path has
    // to settle.
    dir.writeSize("home/Library/Application Support/Editor/a", 3000);
    dir.writeSize("home/Library/Application Support/Editor/b", 3000);
    dir.writeSize("home/Library/Logs/Editor/log.txt", 6000);
    dir.writeSize("home/Library/Preferences/" + id + ".plist", 6000);
    dir.writeSize("elsewhere/big", 900000);
    // The target holds 900000 bytes, so following the link would lift this item to the top of the
    // leftovers instead of leaving it last.
    dir.symlink(dir / "elsewhere", "home/Library/Containers/" + id);
    dir.writeSize("home/Library/LaunchAgents/" + id + ".agent.plist", 20);

    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    const DiskScanner scanner;
    // The flag says whether the bundle itself belongs in the plan or just its leftovers.
    const AppUninstallPlan plan = uninstaller.plan(dir / "Apps/Editor.app", true, scanner);

    const std::string lib = dir / "home/Library";
    std::vector<std::pair<std::string, LeftoverKind>> order;
    for (const auto& item : plan.items) order.emplace_back(item.path, item.kind);
    const std::vector<std::pair<std::string, LeftoverKind>> expected = {
        {dir / "Apps/Editor.app", LeftoverKind::bundle},
        {lib + "/Caches/" + id, LeftoverKind::caches},
        {lib + "/Application Support/Editor", LeftoverKind::applicationSupport},
        {lib + "/Logs/Editor", LeftoverKind::logs},
        {lib + "/Preferences/" + id + ".plist", LeftoverKind::preferences},
        // By size on disk: the agent's block, then the link, whose short
        // target lives in its inode.
        {lib + "/LaunchAgents/" + id + ".agent.plist", LeftoverKind::launchAgent},
        {lib + "/Containers/" + id, LeftoverKind::container},
    };
    // Fatal on purpose, since the checks below pick items by fixed position.
    ASSERT_EQ(order, expected);

    // Measured again with the same scanner instead of a fixed number, because the size on disk
    // depends on the file system's blocks.
    const auto measured = scanner.measure(lib + "/Caches/" + id, ScanOptions::defaults());
    EXPECT_EQ(plan.items[1].size, 50000);
    EXPECT_EQ(plan.items[1].allocatedSize, measured.allocatedSize);
    EXPECT_TRUE(plan.items[1].isDirectory);
    EXPECT_EQ(plan.items[2].size, 6000);
    // Equal sizes on disk: the two folders are ordered by path.
    EXPECT_EQ(plan.items[3].allocatedSize, plan.items[2].allocatedSize);
    EXPECT_FALSE(plan.items[4].isDirectory);
    // The link is the link, not the large folder it points to.
    const auto link = PathMetadata::lstat(lib + "/Containers/" + id);
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(plan.items[6].isDirectory);
    EXPECT_EQ(plan.items[6].size, link->logicalSize);
    EXPECT_EQ(plan.items[6].allocatedSize, link->allocatedSize);

    std::int64_t total = 0;
    for (const auto& item : plan.items) total += item.size;
    // The total adds logical sizes, although the order goes by size on disk.
    EXPECT_EQ(plan.totalSize(), total);
    // The plan takes the most serious grade among its items: the launch agent alone raises it to
    // caution.
    EXPECT_EQ(plan.overallSafety(), CleanupSafety::caution);
    EXPECT_EQ(plan.leftovers().size(), plan.items.size() - 1);
    EXPECT_EQ(plan.paths().front(), dir / "Apps/Editor.app");
    EXPECT_FALSE(plan.isProtected());
    for (const auto& item : plan.items) EXPECT_NE(item.kind, LeftoverKind::receipts);

    const AppUninstallPlan withoutBundle =
        uninstaller.plan(dir / "Apps/Editor.app", false, scanner);
    // With no bundle item to leave out, leftovers() returns the complete list.
    EXPECT_EQ(withoutBundle.leftovers(), withoutBundle.items);
    EXPECT_EQ(withoutBundle.items.size(), plan.items.size() - 1);
}

// A leftover counts only where the move would really act: inside the Library
// once the links on the way are followed.
TEST(UninstallPlan, LeftoversThroughALinkedFolderStayOutAndALinkedLibraryKeepsThem) {
    const std::string id = "com.example.editor";
    const std::string facts =
        xmlPlist({{"CFBundleName", text("Editor")}, {"CFBundleIdentifier", text(id)}});
    const DiskScanner scanner;
    // Reduces a plan to path and kind in plan order, leaving out sizes that vary with the file
    // system.
    const auto kinds = [](const AppUninstallPlan& plan) {
        std::vector<std::pair<std::string, LeftoverKind>> out;
        for (const auto& item : plan.items) out.emplace_back(item.path, item.kind);
        return out;
    };

    // ~/Library/Logs leads into Documents, which holds the user's own
    // "Editor" folder; ~/Library/Caches is a real folder.
    TempDir dir;
    makeBundle(dir, "Apps/Editor.app", facts);
    // The candidate "home/Library/Logs/Editor" exists through the link made below and would pass a
    // plain existence check. Its real place is "home/Documents/Editor", outside the Library, so it
    // has to be dropped.
    dir.writeSize("home/Documents/Editor/novel.txt", 5000);
    dir.writeSize("home/Library/Caches/" + id + "/cache.db", 10);
    dir.symlink(dir / "home/Documents", "home/Library/Logs");
    // Application Support leads to another application's data.
    dir.writeSize("other/Editor/settings", 10);
    dir.symlink(dir / "other", "home/Library/Application Support");
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    EXPECT_EQ(kinds(uninstaller.plan(dir / "Apps/Editor.app", false, scanner)),
              (std::vector<std::pair<std::string, LeftoverKind>>{
                  {dir / "home/Library/Caches/" + id, LeftoverKind::caches}}));

    // The whole Library kept in a dotfiles folder and linked into the home:
    // both sides resolve alike, so its leftovers stay.
    TempDir linked;
    makeBundle(linked, "Apps/Editor.app", facts);
    linked.writeSize("dotfiles/Library/Caches/" + id + "/cache.db", 10);
    linked.writeSize("dotfiles/Library/Logs/Editor/log.txt", 20000);
    linked.mkdir("home");
    linked.symlink(linked / "dotfiles/Library", "home/Library");
    const AppUninstaller linkedUninstaller(linked / "home", linked / "Library");
    // The reported paths keep the "home/Library" spelling and are not rewritten to the dotfiles
    // folder. Logs comes first because 20000 bytes take more room on disk than the 10 in Caches.
    EXPECT_EQ(kinds(linkedUninstaller.plan(linked / "Apps/Editor.app", false, scanner)),
              (std::vector<std::pair<std::string, LeftoverKind>>{
                  {linked / "home/Library/Logs/Editor", LeftoverKind::logs},
                  {linked / "home/Library/Caches/" + id, LeftoverKind::caches}}));
}

// The check resolves the folder that holds the item, not the item itself, because a move acts on
// the directory entry. That is why "link-to-root" counts as inside, while "Up/Documents" resolves
// to "home/Documents" and does not.
TEST(UninstallPlan, TheResolutionCheckOfALeftover) {
    TempDir dir;
    dir.mkdir("home/Library/Real");
    dir.write("home/Library/Real/item", "");
    dir.symlink(dir / "home", "home/Library/Up");
    dir.symlink("/", "home/Library/link-to-root");
    const std::string lib = dir / "home/Library";
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {lib + "/Real/item", true},
        {lib + "/Real", true},
        {lib + "/link-to-root", true},      // the link itself goes, never its target
        {lib + "/Up/Library", false},       // the Library itself, reached through a link
        {lib + "/Up/Documents", false},     // outside, through a link
        {lib, false},                       // the base itself
        {lib + "/Missing/item", false},     // a folder that cannot be resolved
        {lib + "/Real/..", false},          // nothing the move would act on
    };
    for (const auto& c : cases) EXPECT_EQ(leftoverLiesInside(c.path, lib), c.inside) << c.path;
    // A base that cannot be resolved contains nothing, so the answer is false even for an item
    // that exists.
    EXPECT_FALSE(leftoverLiesInside(lib + "/Real/item", dir / "no-such-base"));
}

TEST(UninstallPlan, NameEqualToIdentifierAndEmptyPlans) {
    TempDir dir;
    // With name and identifier equal, the identifier row and the name row both yield
    // "Caches/com.same.app". The plan has to merge them, or the folder would be listed and its
    // size added twice.
    makeBundle(dir, "Same.app",
               xmlPlist({{"CFBundleName", text("com.same.app")},
                         {"CFBundleIdentifier", text("com.same.app")}}));
    dir.writeSize("home/Library/Caches/com.same.app/x", 10);
    const AppUninstaller uninstaller(dir / "home", dir / "Library");
    const DiskScanner scanner;
    const auto plan = uninstaller.plan(dir / "Same.app", false, scanner);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].kind, LeftoverKind::caches);

    // A bundle that does not exist gives an empty plan even when the bundle was asked for. The
    // name still comes from the path, the total is zero and the grade is the mildest one.
    const auto empty = uninstaller.plan(dir / "Missing.app", true, scanner);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.app.name, "Missing");
    EXPECT_EQ(empty.totalSize(), 0);
    EXPECT_EQ(empty.overallSafety(), CleanupSafety::safe);
}

// Protection is worked out from the identifier at the time of the call, so one plan can be reused
// with different values. An identifier that extends a protected one counts as well, case is
// ignored, and each group brings its own reason text.
TEST(UninstallPlan, ProtectedApplications) {
    AppUninstallPlan plan;
    plan.app.bundleIdentifier = "com.tarnwick.app.helper";
    EXPECT_TRUE(plan.isProtected());
    EXPECT_EQ(plan.protectedReason(), std::string(ProtectedApplications::selfReason));
    plan.app.bundleIdentifier = "COM.CrowdStrike.falcon";
    EXPECT_EQ(plan.protectedReason(), std::string(ProtectedApplications::endpointSecurityReason));
    // Without an identifier there is nothing to compare, so the plan is unprotected and has no
    // reason.
    plan.app.bundleIdentifier.reset();
    EXPECT_FALSE(plan.isProtected());
    EXPECT_EQ(plan.protectedReason(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
