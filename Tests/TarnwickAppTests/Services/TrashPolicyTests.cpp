/*
 * Checks how paths are graded before they are moved to the trash, and how a plan and its warning
 * text follow from the grades. What the grading depends on (home folder, mount points,
 * environment, resolved links, files it reads) comes in through a PolicyContext, so the tests swap
 * these sources and compare grade, reason and refusal in tables. One context resolves nothing;
 * another treats a temporary folder as "/". The later tests feed real files to trashPlan and
 * hand-made items to the summary. Reasons are compared as whole texts, so the policy's wording and
 * the constants here must change together.
 */
#include "Tarnwick/Services/TrashPolicy.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// Only a name: context() resolves nothing, so this folder need not exist.
constexpr const char* kHome = "/home/ann";

// No environment variable is set.
std::optional<std::string> noVariable(const char*) { return std::nullopt; }

// Paths that do not exist: every folder is graded as written.
PolicyContext context() {
    PolicyContext::Sources sources;
    // Keeps the XDG variables of whoever runs the tests from moving the settings folders.
    sources.environment = noVariable;
    sources.realPath = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Sends each file lookup to a path that does not exist, so the personal folders keep their
    // default names, such as Documents, whatever the machine has configured.
    sources.fileAt = [](const std::string&) { return std::string("/nonexistent/user-dirs.dirs"); };
    // Besides "/", one mount point outside the home and one inside it, since both must be refused.
    return PolicyContext::forUser(kHome, {"/", "/mnt/data", "/home/ann/usb"}, sources);
}

// One row of a grading table. Rows that leave out the last field expect the path to be graded but
// not refused.
struct PolicyCase {
    std::string path;
    CleanupSafety safety;
    std::optional<std::string> reason;
    bool refused = false;
};

// This and the next text follow the path in quotes, as in "/etc/passwd" is inside a protected
// system folder. The other reasons are complete sentences without the path.
const std::string kSystemFolder = " is inside a protected system folder.";
const std::string kCritical = " is a critical system location.";
const std::string kHomeFolder = "This is your home folder.";
// For the settings folder itself; what lies below it gets the next text instead.
const std::string kSettingsFolder = "This is a folder of your settings and application data.";
const std::string kInsideSettings =
    "This is inside your settings and application data and may be needed by an app or by the "
    "system.";
const std::string kOtherHome = "This is another user's home folder.";
const std::string kSharedData = "This is data that your desktop and its programs share.";

// Uses EXPECT throughout, so one wrong row does not hide the ones after it; the trace puts the
// row's path into each failure message.
void expectGrades(const std::vector<PolicyCase>& cases, const PolicyContext& context) {
    for (const PolicyCase& item : cases) {
        SCOPED_TRACE(item.path);
        PolicyGrade grade = CriticalPathPolicy::evaluate(item.path, context);
        EXPECT_EQ(grade.safety, item.safety);
        EXPECT_EQ(grade.reason, item.reason);
        EXPECT_EQ(grade.refused, item.refused);
    }
}

TEST(CriticalPathPolicy, GradesAndRefusesByTable) {
    // Paths are tidied before grading: "/home/ann/" counts as the home, "/proc/" is reported as
    // "/proc", and "/home/ann/./.ssh" is the SSH folder. Names are compared as whole components,
    // so "/library-notes" has nothing to do with "/Library". A mount point is refused itself,
    // while "/mnt/data/x" on it is safe.
    const std::vector<PolicyCase> cases = {
        {"/home/ann", CleanupSafety::caution, kHomeFolder, true},
        {"/home/ann/", CleanupSafety::caution, kHomeFolder, true},
        {"/home/ann/notes.txt", CleanupSafety::safe, std::nullopt},
        {"/Users", CleanupSafety::caution, "\"/Users\"" + kCritical},
        {"/Users/Shared/a.txt", CleanupSafety::safe, std::nullopt},
        {"/Volumes", CleanupSafety::caution, "\"/Volumes\"" + kSystemFolder},
        {"/Volumes/Data", CleanupSafety::caution, "\"/Volumes/Data\"" + kSystemFolder},
        {"/Volumes/Data/Projects/a.txt", CleanupSafety::safe, std::nullopt},
        {"/usr/bin/true", CleanupSafety::caution, "\"/usr/bin/true\"" + kSystemFolder},
        {"/Library/Fonts/x.ttf", CleanupSafety::caution, "\"/Library/Fonts/x.ttf\"" + kSystemFolder},
        {"/etc/passwd", CleanupSafety::caution, "\"/etc/passwd\"" + kSystemFolder},
        {"/home/ann/Library/Preferences/x.plist", CleanupSafety::safe, std::nullopt},
        {"/home/ann/Documents", CleanupSafety::reviewNeeded, "This is your Documents folder."},
        {"/home/ann/Documents/a.txt", CleanupSafety::safe, std::nullopt},
        {"/home/ann/./.ssh", CleanupSafety::reviewNeeded, "This is your SSH folder."},
        {"/home/ann/Pictures/Photos Library.photoslibrary", CleanupSafety::reviewNeeded,
         "This is your Photos library."},
        // Linux system locations: refused exactly, graded below.
        {"/", CleanupSafety::caution, "\"/\"" + kCritical, true},
        {"/home", CleanupSafety::caution, "\"/home\"" + kCritical, true},
        {"/boot", CleanupSafety::caution, "\"/boot\"" + kCritical, true},
        {"/usr", CleanupSafety::caution, "\"/usr\"" + kCritical, true},
        {"/proc/", CleanupSafety::caution, "\"/proc\"" + kCritical, true},
        {"/mnt/data", CleanupSafety::caution, "\"/mnt/data\"" + kCritical, true},
        {"/home/ann/usb", CleanupSafety::caution, "\"/home/ann/usb\"" + kCritical, true},
        {"/boot/vmlinuz", CleanupSafety::caution, "\"/boot/vmlinuz\"" + kSystemFolder},
        {"/sys/kernel", CleanupSafety::caution, "\"/sys/kernel\"" + kSystemFolder},
        {"/lib64/ld.so", CleanupSafety::caution, "\"/lib64/ld.so\"" + kSystemFolder},
        {"/mnt/data/x", CleanupSafety::safe, std::nullopt},
        {"/library-notes", CleanupSafety::safe, std::nullopt},
    };
    expectGrades(cases, context());
}

// A temporary folder that stands for "/": the policy resolves folders and
// reads files inside it.
struct FakeRoot {
    TempDir dir;
    // Built from dir, so it must be declared after it. Test folders are made through dir with the
    // prefix "root/", while the policy sees the same folders without it.
    std::string root = dir / "root";

    // The sources copy root instead of pointing to this object, but the folder on disk lives only
    // as long as dir.
    PolicyContext context(const std::string& home, std::set<std::string> mountPoints = {},
                          std::function<std::optional<std::string>(const char*)> environment =
                              noVariable) const {
        PolicyContext::Sources sources;
        sources.environment = std::move(environment);
        sources.realPath = [root = root](const std::string& path) -> std::optional<std::string> {
            // With a null buffer realpath allocates the result, which has to be freed. It follows
            // links on the real file system, so links in the tree must be relative: an absolute
            // one would lead out of the root.
            char* resolved = ::realpath((root + path).c_str(), nullptr);
            // A path that does not exist has no resolved form.
            if (resolved == nullptr) return std::nullopt;
            std::string inside(resolved);
            ::free(resolved);
            // The root itself would leave an empty text after the cut below, so it is answered as
            // "/".
            if (inside == root) return std::string("/");
            if (!inside.starts_with(root + "/")) return std::nullopt;
            // Turns <dir>/root/etc back into /etc, the form the policy works with.
            return inside.substr(root.size());
        };
        // The policy asks for /home/ann/.config/user-dirs.dirs and reads the one written into the
        // tree.
        sources.fileAt = [root = root](const std::string& path) { return root + path; };
        return PolicyContext::forUser(home, std::move(mountPoints), sources);
    }
};

// Every path is graded as the move acts on it, in a root of links and
// folders: Linux's system folders, the settings and application data, the
// personal folders by their XDG names, and other users' homes.
TEST(CriticalPathPolicy, GradesLinuxLocationsAsTheMoveActsOnThem) {
    FakeRoot fake;
    // Folders that links and parents are resolved through. Some graded paths, such as
    // /libx32/ld.so, /mnt/stick and /home/annex, are not made and get their grade all the same.
    for (const char* folder :
         {"root/etc", "root/usr/bin", "root/usr/local/bin", "root/root", "root/srv/www",
          "root/snap/core", "root/lib32", "root/media/disk", "root/mnt/data", "root/run/media/ann",
          "root/tmp", "root/home/ann/.config/app", "root/home/ann/.local/share/keyrings",
          "root/home/ann/.local/share/pnpm/store/v3", "root/home/ann/.local/state",
          "root/home/ann/.local/share/Trash/files/videos",
          "root/home/ann/.local/bin", "root/home/ann/.cache/thumbs",
          "root/home/ann/.mozilla/firefox", "root/home/ann/.thunderbird",
          "root/home/ann/.var/app/org.example", "root/home/ann/snap/code",
          "root/home/ann/Dokumente", "root/home/ann/Musik", "root/home/ann/Documents",
          "root/home/ann/Desktop", "root/home/ann/.ssh", "root/home/bob/docs"}) {
        fake.dir.mkdir(folder);
    }
    // Names two personal folders anew. Documents therefore becomes an ordinary folder although it
    // exists, while Desktop, which is not listed, keeps its default name.
    fake.dir.write("root/home/ann/.config/user-dirs.dirs",
                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // Seen from root/tmp, ".." is root, so /tmp/alias/etc becomes /etc and must be refused like
    // it.
    fake.dir.symlink("..", "root/tmp/alias");               // the root itself
    fake.dir.symlink("../../etc", "root/home/ann/to-etc");  // a system folder
    fake.dir.symlink("Dokumente", "root/home/ann/docs");    // a personal folder
    fake.dir.symlink(".config", "root/home/ann/settings");  // the settings
    // Makes /tmp/ann/.config another way to write /home/ann/.config, with the same grade.
    fake.dir.symlink("../home/ann", "root/tmp/ann");        // the home folder
    // /mnt/data is a mount point and so refused. /mnt/stick is not in the set, so it gets only the
    // caution for a folder directly under /mnt.
    const PolicyContext context = fake.context("/home/ann", {"/", "/mnt/data"});

    // Moving a link moves the link, not its target, so the last name is never followed:
    // /home/ann/to-etc is safe, even with a slash at its end. In /home/ann/to-etc/passwd the link
    // is a parent, is followed, and gives /etc/passwd. Inside the data folder the pnpm store and
    // the home Trash are exceptions that stay safe.
    const std::vector<PolicyCase> cases = {
        // Graded as moved: the folder resolved, the last name as written.
        {"/tmp/alias/etc", CleanupSafety::caution, "\"/etc\"" + kCritical, true},
        {"/tmp/alias/usr/local", CleanupSafety::caution, "\"/usr/local\"" + kSystemFolder},
        {"/tmp/alias/home/ann", CleanupSafety::caution, kHomeFolder, true},
        {"/tmp/ann/.config", CleanupSafety::caution, kSettingsFolder},
        {"/tmp/ann", CleanupSafety::safe, std::nullopt},  // the link, not the home folder
        {"/home/ann/to-etc", CleanupSafety::safe, std::nullopt},
        {"/home/ann/to-etc/", CleanupSafety::safe, std::nullopt},
        {"/home/ann/to-etc/passwd", CleanupSafety::caution, "\"/etc/passwd\"" + kSystemFolder},
        {"/home/ann/docs", CleanupSafety::safe, std::nullopt},
        {"/home/ann/settings", CleanupSafety::safe, std::nullopt},
        {"/home/ann/settings/app", CleanupSafety::caution, kInsideSettings},
        // System folders.
        {"/etc", CleanupSafety::caution, "\"/etc\"" + kCritical, true},
        {"/home", CleanupSafety::caution, "\"/home\"" + kCritical, true},
        {"/mnt/data", CleanupSafety::caution, "\"/mnt/data\"" + kCritical, true},
        {"/root/.bashrc", CleanupSafety::caution, "\"/root/.bashrc\"" + kSystemFolder},
        {"/srv/www", CleanupSafety::caution, "\"/srv/www\"" + kSystemFolder},
        {"/snap/core", CleanupSafety::caution, "\"/snap/core\"" + kSystemFolder},
        {"/lib32", CleanupSafety::caution, "\"/lib32\"" + kSystemFolder},
        {"/libx32/ld.so", CleanupSafety::caution, "\"/libx32/ld.so\"" + kSystemFolder},
        {"/usr/local", CleanupSafety::caution, "\"/usr/local\"" + kSystemFolder},
        {"/usr/local/bin/tool", CleanupSafety::caution, "\"/usr/local/bin/tool\"" + kSystemFolder},
        {"/media", CleanupSafety::caution, "\"/media\"" + kSystemFolder},
        {"/media/disk", CleanupSafety::caution, "\"/media/disk\"" + kSystemFolder},
        {"/media/disk/film.mkv", CleanupSafety::safe, std::nullopt},
        {"/mnt/stick", CleanupSafety::caution, "\"/mnt/stick\"" + kSystemFolder},
        {"/run/media/ann", CleanupSafety::caution, "\"/run/media/ann\"" + kSystemFolder},
        // The home folder and the settings and application data.
        {"/home/ann", CleanupSafety::caution, kHomeFolder, true},
        {"/home/ann/.config", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.config/app", CleanupSafety::caution, kInsideSettings},
        {"/home/ann/.local", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.local/share", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.local/share/keyrings", CleanupSafety::caution, kSharedData},
        {"/home/ann/.local/share/pnpm/store/v3", CleanupSafety::safe, std::nullopt},
        // The home Trash lies in the data folder but is no settings.
        {"/home/ann/.local/share/Trash/files/videos/holiday-2021.mp4", CleanupSafety::safe, std::nullopt},
        {"/home/ann/.local/share/Trash/files/videos", CleanupSafety::safe, std::nullopt},
        {"/home/ann/.local/state", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.local/bin", CleanupSafety::caution, kInsideSettings},
        {"/home/ann/.cache", CleanupSafety::safe, std::nullopt},
        {"/home/ann/.cache/thumbs", CleanupSafety::safe, std::nullopt},
        {"/home/ann/.mozilla", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.mozilla/firefox", CleanupSafety::caution, kInsideSettings},
        {"/home/ann/.thunderbird", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.var", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.var/app", CleanupSafety::caution, kSettingsFolder},
        {"/home/ann/.var/app/org.example", CleanupSafety::caution, kInsideSettings},
        {"/home/ann/snap/code", CleanupSafety::caution, kInsideSettings},
        // Personal folders by their XDG names.
        {"/home/ann/Dokumente", CleanupSafety::reviewNeeded, "This is your Documents folder."},
        {"/home/ann/Dokumente/letter.odt", CleanupSafety::safe, std::nullopt},
        {"/home/ann/docs/letter.odt", CleanupSafety::safe, std::nullopt},
        {"/home/ann/Documents", CleanupSafety::safe, std::nullopt},
        {"/home/ann/Musik", CleanupSafety::reviewNeeded, "This is your Music folder."},
        {"/home/ann/Desktop", CleanupSafety::reviewNeeded, "This is your Desktop folder."},
        {"/home/ann/.ssh", CleanupSafety::reviewNeeded, "This is your SSH folder."},
        // Other users' homes.
        {"/home/bob", CleanupSafety::caution, kOtherHome},
        {"/home/bob/docs", CleanupSafety::caution, kOtherHome},
        {"/home/annex", CleanupSafety::caution, kOtherHome},
        {"/home/ann/notes.txt", CleanupSafety::safe, std::nullopt},
    };
    // Among the rows, /home/annex guards the comparison of homes: it begins with /home/ann as text
    // but is another user's home.
    expectGrades(cases, context);
}

TEST(CriticalPathPolicy, SettingsFoldersFollowTheXdgVariables) {
    FakeRoot fake;
    fake.dir.mkdir("root/home/ann/cfg/app");
    fake.dir.mkdir("root/home/ann/.config/app");
    fake.dir.mkdir("root/data/share/pnpm/store");
    fake.dir.mkdir("root/data/share/Trash/files");
    fake.dir.mkdir("root/home/ann/.local/cache/x");
    const PolicyContext context =
        fake.context("/home/ann", {}, [](const char* name) -> std::optional<std::string> {
            const std::string variable(name);
            // Moves the settings to cfg, and with that the old .config/app becomes an ordinary,
            // safe folder.
            if (variable == "XDG_CONFIG_HOME") return "/home/ann/cfg";
            // The slash at the end must not matter: /data/share itself is graded as a settings
            // folder. The Trash and pnpm exceptions move along with the data folder.
            if (variable == "XDG_DATA_HOME") return "/data/share/";
            // The XDG rules accept only absolute paths, so the default .local/state stays a
            // settings folder.
            if (variable == "XDG_STATE_HOME") return "relative/state";  // ignored
            // Puts the cache inside .local, which is itself a settings folder; the cache must win
            // there, so .local/cache/x is safe.
            if (variable == "XDG_CACHE_HOME") return "/home/ann/.local/cache";
            return std::nullopt;
        });
    expectGrades({{"/home/ann/cfg", CleanupSafety::caution, kSettingsFolder},
                  {"/home/ann/cfg/app", CleanupSafety::caution, kInsideSettings},
                  {"/home/ann/.config/app", CleanupSafety::safe, std::nullopt},
                  {"/data/share", CleanupSafety::caution, kSettingsFolder},
                  {"/data/share/pnpm/store/v3", CleanupSafety::safe, std::nullopt},
                  {"/data/share/Trash/files/film.mkv", CleanupSafety::safe, std::nullopt},
                  {"/home/ann/.local/state", CleanupSafety::caution, kSettingsFolder},
                  {"/home/ann/.local/cache/x", CleanupSafety::safe, std::nullopt}},
                 context);

    // "/" and the home itself read as unset: the defaults count, and the
    // home's other folders are not taken for settings.
    fake.dir.mkdir("root/home/ann/Projects/x");
    const PolicyContext unset =
        fake.context("/home/ann", {}, [](const char* name) -> std::optional<std::string> {
            const std::string variable(name);
            // Taken at its word, this would turn every path on the system into settings.
            if (variable == "XDG_CONFIG_HOME") return "/";
            // Taken at its word, this would make everything in the home application data,
            // Projects/x included.
            if (variable == "XDG_DATA_HOME") return "/home/ann/";
            return std::nullopt;
        });
    expectGrades({{"/home/ann/.config", CleanupSafety::caution, kSettingsFolder},
                  {"/home/ann/.local/share", CleanupSafety::caution, kSettingsFolder},
                  {"/home/ann/Projects/x", CleanupSafety::safe, std::nullopt}},
                 unset);
}

// What the desktop shares among programs (stored passwords, its settings,
// services) has a reason of its own where the desktop keeps it: directly in
// the config, data or state folder, as the XDG variables place them.
TEST(CriticalPathPolicy, SharedDesktopDataHasAReasonOfItsOwn) {
    // This tree has no user-dirs.dirs and the first context sets no variable, so the config, data
    // and state folders are at their default places.
    FakeRoot fake;
    for (const char* folder :
         {"root/home/ann/.config/dconf", "root/home/ann/.config/app/keyrings", "root/home/ann/.local/share/keyrings",
          "root/home/ann/.local/state", "root/home/ann/.mozilla", "root/home/ann/.cache", "root/home/ann/cfg"}) {
        fake.dir.mkdir(folder);
    }
    // Gives the config folder a second name: /home/ann/settings/dconf has its parent followed and
    // becomes /home/ann/.config/dconf.
    fake.dir.symlink(".config", "root/home/ann/settings");
    // The shared names count in each of the three folders, whichever one a program really uses, so
    // .local/state/gnupg matches. They must be whole names directly inside: dconf-editor,
    // app/keyrings and the content of keyrings are ordinary settings. .local is a settings folder
    // but none of the three, so .local/keyrings does not match either.
    expectGrades(
        {
            {"/home/ann/.local/share/keyrings", CleanupSafety::caution, kSharedData},
            {"/home/ann/.local/share/keyrings/", CleanupSafety::caution, kSharedData},
            {"/home/ann/.config/dconf", CleanupSafety::caution, kSharedData},
            {"/home/ann/.config/KEYRINGS", CleanupSafety::caution, kSharedData},  // case ignored
            {"/home/ann/.config/mimeapps.list", CleanupSafety::caution, kSharedData},
            {"/home/ann/.local/state/gnupg", CleanupSafety::caution, kSharedData},
            {"/home/ann/settings/dconf", CleanupSafety::caution, kSharedData},  // as moved: the folder resolved
            // Anywhere else the names are what they would be.
            {"/home/ann/.local/share/keyrings/login.keyring", CleanupSafety::caution, kInsideSettings},
            {"/home/ann/.config/app/keyrings", CleanupSafety::caution, kInsideSettings},
            {"/home/ann/.config/dconf-editor", CleanupSafety::caution, kInsideSettings},
            {"/home/ann/.local/keyrings", CleanupSafety::caution, kInsideSettings},
            {"/home/ann/.mozilla/keyrings", CleanupSafety::caution, kInsideSettings},
            {"/home/ann/.cache/keyrings", CleanupSafety::safe, std::nullopt},
            {"/home/ann/keyrings", CleanupSafety::safe, std::nullopt},
        },
        fake.context("/home/ann"));
    // Only the config folder moves. Its shared data is now found under cfg, the old .config/dconf
    // loses its protection, and the data folder keeps its default place.
    const PolicyContext moved =
        fake.context("/home/ann", {}, [](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "XDG_CONFIG_HOME") return "/home/ann/cfg";
            return std::nullopt;
        });
    expectGrades({{"/home/ann/cfg/dconf", CleanupSafety::caution, kSharedData},
                  {"/home/ann/.config/dconf", CleanupSafety::safe, std::nullopt},
                  {"/home/ann/.local/share/keyrings", CleanupSafety::caution, kSharedData}},
                 moved);
}

TEST(CriticalPathPolicy, MountPointsComeFromTheMountTable) {
    TempDir dir;
    // The fifth field of a mountinfo line is the mount point. A space in it is written as \040, so
    // the second line stands for "/mnt/my disk".
    dir.write("mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 8:17 / /mnt/my\\040disk rw,relatime shared:2 - ext4 /dev/sdb1 rw\n");
    // Starts from the fixed context and replaces its mount points, so the refusal below can only
    // come from the table.
    PolicyContext withTable = context();
    withTable.mountPoints = PolicyContext::readMountPoints(dir / "mountinfo");
    EXPECT_EQ(withTable.mountPoints, (std::set<std::string>{"/", "/mnt/my disk"}));
    EXPECT_TRUE(CriticalPathPolicy::evaluate("/mnt/my disk", withTable).refused);
    // Only the mount point itself is refused; what lies on the disk can still be moved.
    EXPECT_FALSE(CriticalPathPolicy::evaluate("/mnt/my disk/a", withTable).refused);
    // A table that cannot be read gives an empty set and no error.
    EXPECT_TRUE(PolicyContext::readMountPoints(dir / "missing").empty());
}

// Of nested bundles the outer one is answered, without regard to the case of ".app" and with
// doubled slashes reduced. A folder named just "app" is no bundle.
TEST(CriticalPathPolicy, EnclosingBundleIsTheOutermostAppFolder) {
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("/Applications/A.app/Contents/B.APP/x"),
              "/Applications/A.app");
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("//opt//Tool.App"), "/opt/Tool.App");
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("/opt/app/x"), std::nullopt);
}

// The Contents folder must exist already, since opening a stream creates no folders. The
// identifier goes in as it is, so it must not contain XML's special characters. The file is closed
// at the end of the statement.
void writeInfoPlist(const std::string& bundle, const std::string& identifier) {
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
        << identifier << "</string></dict></plist>\n";
}

// An application is recognised by the identifier in its Info.plist, not by its folder's name, and
// what lies inside the bundle is covered with it. Files in the Library folders are recognised by
// their own names.
TEST(CriticalPathPolicy, ProtectedApplicationsAreFoundWhereverTheyLive) {
    TempDir home;
    home.mkdir("Apps/Falcon.app/Contents/MacOS");
    writeInfoPlist(home / "Apps/Falcon.app", "com.crowdstrike.falcon.App");
    home.mkdir("Apps/Plain.app/Contents");
    writeInfoPlist(home / "Apps/Plain.app", "com.example.plain");
    const std::string h = home.path();

    struct Case {
        std::string path;
        bool protectedApp;
    };
    // Only the two bundles exist on disk; the Library rows are matched by the path alone. The
    // group container row has a team prefix in front of the identifier and must match in spite of
    // it.
    const std::vector<Case> cases = {
        {h + "/Apps/Falcon.app", true},
        {h + "/Apps/Falcon.app/Contents/MacOS/falcon", true},
        {h + "/Apps/Plain.app", false},
        {h + "/Library/Application Support/com.crowdstrike.falcon", true},
        {h + "/Library/Preferences/ByHost/com.crowdstrike.x.plist", true},
        {h + "/Library/Caches/com.example.app", false},
        {"/Library/LaunchDaemons/com.crowdstrike.falcond.plist", true},
        {"/Library/LaunchDaemons/com.example.plist", false},
        {h + "/Library/Group Containers/X9TEAM.com.crowdstrike.shared", true},
        {h + "/Library/Group Containers/group.com.example", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        // The home is passed along so that its own Library is searched for matches as well as the
        // one at "/Library". A null answer means that no rule applies.
        const auto* rule = CriticalPathPolicy::protectedApplicationMatch(item.path, h);
        EXPECT_EQ(rule != nullptr, item.protectedApp);
        if (rule != nullptr) { EXPECT_EQ(rule->reason, ProtectedApplications::endpointSecurityReason); }
    }
}

TEST(TrashPlan, SplitDatabaseFamiliesNeedReview) {
    TempDir dir;
    // Three databases, each with its write-ahead log beside it: one in an ordinary folder, one in
    // the cache and one among the settings.
    dir.write("db/app.sqlite", "x");
    dir.write("db/app.sqlite-wal", "x");
    dir.write("home/.cache/c.db", "x");
    dir.write("home/.cache/c.db-wal", "x");
    dir.write("home/.config/mail/m.db", "x");
    dir.write("home/.config/mail/m.db-wal", "x");
    // Only the environment is replaced. The other sources keep their defaults, as this test works
    // on real files.
    PolicyContext::Sources sources;
    sources.environment = noVariable;
    const PolicyContext inTemp = PolicyContext::forUser(dir / "home", {}, sources);
    const std::string reason(SQLiteSidecarFiles::reviewReason);

    // Selects each database without its log. Moving one of them alone would separate changes in
    // the log from the data they belong to.
    TrashPlan plan = trashPlan({{dir / "db/app.sqlite", false},
                                {dir / "home/.cache/c.db", false},
                                {dir / "home/.config/mail/m.db", false}},
                               inTemp);
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(plan.items[0].reason, reason);
    // A cache file is safe by its path, so this grade comes from the split alone.
    EXPECT_EQ(plan.items[1].safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(plan.items[1].reason, reason);
    // The path's own caution is stronger than the review for the split, and its reason is the one
    // that is kept.
    EXPECT_EQ(plan.items[2].safety, CleanupSafety::caution);
    EXPECT_EQ(plan.items[2].reason, kInsideSettings);
    EXPECT_TRUE(plan.hasCritical());

    // With the log selected too, the family moves as a whole and no longer needs a review.
    TrashPlan whole = trashPlan({{dir / "db/app.sqlite", false}, {dir / "db/app.sqlite-wal", false}}, inTemp);
    EXPECT_FALSE(whole.hasCritical());
    EXPECT_FALSE(TrashPlan{}.hasCritical());
}

// A name as a line of names shows it: isolated, so that it cannot reorder
// its neighbours.
std::string shown(const std::string& name) { return "\u2068" + name + "\u2069"; }

// One line per reason, in the order of its first item, naming up to five of
// its items; more than eight reasons keep seven lines and count the rest.
TEST(TrashPlan, WarningSummaryNamesTheItemsOfEachReasonAndCountsTheRest) {
    // The reason decides the grade, so the safety is worked out before the reason is moved into
    // the item.
    auto item = [](std::string name, std::optional<std::string> reason) {
        const CleanupSafety safety = reason ? CleanupSafety::caution : CleanupSafety::safe;
        return TrashPlanItem{{"/x/" + name, false}, safety, std::move(reason)};
    };
    // Gives each reason two items and adds a safe one at the end, which must not appear in the
    // summary. With a count of 0 only the safe item is left, and the summary is empty.
    auto reasons = [&](int count) {
        std::vector<TrashPlanItem> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(item("f" + std::to_string(i), "r" + std::to_string(i)));
            list.push_back(item("again" + std::to_string(i), "r" + std::to_string(i)));
        }
        list.push_back(item("safe", std::nullopt));
        return list;
    };
    // The text expected for reasons(count): a line like "r0 — f0, again0" for each reason, with no
    // line break after the last.
    auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += '\n';
            text += "r" + std::to_string(i) + " \u2014 " + shown("f" + std::to_string(i)) + ", " +
                    shown("again" + std::to_string(i));
        }
        return text;
    };
    // Nine reasons give seven lines and "and 2 more", while eight are still all shown. Seven items
    // under one reason give five names and "and 2 more", and the items in between with another
    // reason or none do not break the group. A line break in a name appears as the sign U+240A;
    // the escape takes exactly four digits, so "lines" follows it as plain text.
    const struct {
        const char* name;
        std::vector<TrashPlanItem> items;
        std::string summary;
    } cases[] = {
        {"nine reasons", reasons(9), lines(7) + "\n\u2026and 2 more"},
        {"eight reasons", reasons(8), lines(8)},
        {"no reason", reasons(0), ""},
        {"seven items under one reason, mixed with another",
         {item("a", "r"), item("b", "r"), item("s", std::nullopt), item("c", "r"), item("o", "other"),
          item("d", "r"), item("e", "r"), item("f", "r"), item("g", "r")},
         "r \u2014 " + shown("a") + ", " + shown("b") + ", " + shown("c") + ", " + shown("d") + ", " + shown("e") +
             " \u2026and 2 more\nother \u2014 " + shown("o")},
        {"five items name them all", {item("a", "r"), item("b", "r"), item("c", "r"), item("d", "r"), item("e", "r")},
         "r \u2014 " + shown("a") + ", " + shown("b") + ", " + shown("c") + ", " + shown("d") + ", " + shown("e")},
        {"a name of two lines stays on one", {item("two\nlines", "r")}, "r \u2014 " + shown("two\u240Alines")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemFileWarningReasonSummary(c.items), c.summary);
    }
}

// What is the user's own (a personal folder, what the desktop shares) comes
// first and is named in full; it is never what "…and N more" counts.
TEST(TrashPlan, WarningSummaryNamesWhatIsTheUsersOwnFirstAndInFull) {
    // Each item is given the same grade, so the order in the summary can only come from the
    // reasons.
    auto item = [](std::string name, std::string reason) {
        return TrashPlanItem{{"/x/" + name, false}, CleanupSafety::caution, std::move(reason)};
    };
    const std::string documents = "This is your Documents folder.";
    std::vector<TrashPlanItem> items;
    // Eight items that come first in the list but are not personal: they must move behind the
    // personal reasons and show five names and "and 3 more".
    for (int i = 1; i <= 8; ++i) items.push_back(item("app" + std::to_string(i), kInsideSettings));
    // Seven items, more than the five an ordinary reason may name, and all of them must appear.
    for (const char* name : {"keyrings", "dconf", "systemd", "autostart", "gnupg", "pulse", "gtk-3.0"}) {
        items.push_back(item(name, kSharedData));
    }
    for (int i = 1; i <= 7; ++i) items.push_back(item("x" + std::to_string(i), "reason " + std::to_string(i)));
    // Added last, yet it has to come before the ordinary reasons.
    items.push_back(item("Documents", documents));

    const std::string summary = systemFileWarningReasonSummary(items);
    // There are ten reasons, so seven lines are kept: the two personal ones, the settings, and
    // reasons 1 to 4. Reasons 5 to 7 are the "3 more". Between the personal ones the order of
    // their first items still counts, so the shared data comes before Documents.
    const std::string expected =
        kSharedData + " \u2014 " + shown("keyrings") + ", " + shown("dconf") + ", " + shown("systemd") + ", " +
        shown("autostart") + ", " + shown("gnupg") + ", " + shown("pulse") + ", " + shown("gtk-3.0") + "\n" +
        documents + " \u2014 " + shown("Documents") + "\n" +
        kInsideSettings + " \u2014 " + shown("app1") + ", " + shown("app2") + ", " + shown("app3") + ", " +
        shown("app4") + ", " + shown("app5") + " \u2026and 3 more\n" +
        "reason 1 \u2014 " + shown("x1") + "\n" +
        "reason 2 \u2014 " + shown("x2") + "\n" +
        "reason 3 \u2014 " + shown("x3") + "\n" +
        "reason 4 \u2014 " + shown("x4") + "\n" +
        "\u2026and 3 more";
    EXPECT_EQ(summary, expected);
    for (const std::string& reason : {documents, kSharedData, std::string("This is your SSH folder.")}) {
        EXPECT_TRUE(isPersonalReason(reason)) << reason;
    }
    // Settings are the user's too, but they follow the ordinary limits, as the five names for app1
    // to app8 show.
    EXPECT_FALSE(isPersonalReason(kInsideSettings));
}

}  // namespace
}  // namespace tarnwick
