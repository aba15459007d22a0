/*
 * Sorts a file or folder into one category by running fixed string tables in a set order of
 * precedence and asking a MIME database last. The tables near the top are turned on first use into
 * lookup maps, which the free functions below share and only read. Files go from path fragments to
 * extension or bare name, then to system prefixes and the MIME rules; directories go from
 * extension to name to path fragments and never reach the MIME rules. `UTTypeCache` at the end
 * remembers answers of a slightly narrower form of the MIME rules, and `classify` itself does not
 * go through it.
 */
#include "TarnwickCore/Scan/FileClassifier.h"

#include <array>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "TarnwickCore/Platform/MimeDatabase.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace FileClassifier {
namespace {

using FC = FileCategory;
using namespace std::string_view_literals;

// The extension tables. Their contents are part of the product's behaviour
// (stored history totals and cleanup rules depend on them): change them only on
// purpose.

constexpr std::array kVideoExtensions = {
    "mp4"sv, "m4v"sv,    "mov"sv,       "avi"sv,           "mkv"sv,  "webm"sv, "flv"sv, "wmv"sv,
    "mpg"sv, "mpeg"sv,   "m2v"sv,       "mts"sv,           "m2ts"sv, "vob"sv,  "3gp"sv, "3g2"sv,
    "ogv"sv, "rm"sv,     "rmvb"sv,      "asf"sv,           "divx"sv, "f4v"sv,  "mxf"sv, "braw"sv,
    "r3d"sv, "prproj"sv, "fcpbundle"sv, "imovielibrary"sv, "dv"sv,
};

constexpr std::array kAudioExtensions = {
    "mp3"sv,  "m4a"sv,    "aac"sv,  "wav"sv, "aiff"sv,     "aif"sv,  "flac"sv, "ogg"sv, "oga"sv,
    "opus"sv, "wma"sv,    "alac"sv, "ape"sv, "mid"sv,      "midi"sv, "caf"sv,  "amr"sv, "dsf"sv,
    "dff"sv,  "logicx"sv, "band"sv, "aup"sv, "aupreset"sv, "m4b"sv,  "m4r"sv,  "au"sv,  "voc"sv,
};

// "raw" is listed here and in kVirtualMachineExtensions. The image table is merged later, so the
// shared map ends up with `images` for it; moving this table ahead of the virtual-machine one
// would flip every .raw file.
constexpr std::array kImageExtensions = {
    "jpg"sv,  "jpeg"sv,    "png"sv,      "gif"sv, "bmp"sv,  "tif"sv, "tiff"sv, "heic"sv,
    "heif"sv, "webp"sv,    "svg"sv,      "ico"sv, "icns"sv, "psd"sv, "psb"sv,  "ai"sv,
    "eps"sv,  "raw"sv,     "cr2"sv,      "cr3"sv, "nef"sv,  "arw"sv, "dng"sv,  "orf"sv,
    "rw2"sv,  "raf"sv,     "sr2"sv,      "pef"sv, "avif"sv, "jxl"sv, "xcf"sv,  "sketch"sv,
    "fig"sv,  "afphoto"sv, "afdesign"sv, "exr"sv, "hdr"sv,
};

constexpr std::array kDocumentExtensions = {
    "pdf"sv,      "doc"sv,   "docx"sv,  "odt"sv,     "rtf"sv,        "txt"sv,        "md"sv,
    "markdown"sv, "pages"sv, "key"sv,   "keynote"sv, "numbers"sv,    "xls"sv,        "xlsx"sv,
    "ods"sv,      "csv"sv,   "tsv"sv,   "ppt"sv,     "pptx"sv,       "odp"sv,        "epub"sv,
    "mobi"sv,     "azw"sv,   "azw3"sv,  "djvu"sv,    "tex"sv,        "bib"sv,        "org"sv,
    "one"sv,      "vsd"sv,   "xmind"sv, "graffle"sv, "textbundle"sv, "webarchive"sv, "oo3"sv,
};

// "ts" stands in this table alone, so a .ts file is code. Adding it to the video table, which is
// merged last, would turn all such files into video. "makefile" and "dockerfile" here serve names
// such as "build.makefile"; the bare names have a table of their own.
constexpr std::array kCodeExtensions = {
    "swift"sv, "m"sv,      "mm"sv,    "h"sv,        "hpp"sv,    "hh"sv,    "c"sv,
    "cc"sv,    "cpp"sv,    "cxx"sv,   "java"sv,     "kt"sv,     "kts"sv,   "js"sv,
    "jsx"sv,   "ts"sv,     "tsx"sv,   "mjs"sv,      "cjs"sv,    "py"sv,    "pyc"sv,
    "pyo"sv,   "rb"sv,     "go"sv,    "rs"sv,       "php"sv,    "pl"sv,    "pm"sv,
    "sh"sv,    "bash"sv,   "zsh"sv,   "fish"sv,     "ps1"sv,    "bat"sv,   "cmd"sv,
    "lua"sv,   "r"sv,      "jl"sv,    "scala"sv,    "clj"sv,    "cljs"sv,  "ex"sv,
    "exs"sv,   "erl"sv,    "hrl"sv,   "hs"sv,       "ml"sv,     "fs"sv,    "fsx"sv,
    "vb"sv,    "cs"sv,     "dart"sv,  "groovy"sv,   "gradle"sv, "json"sv,  "yaml"sv,
    "yml"sv,   "toml"sv,   "xml"sv,   "plist"sv,    "html"sv,   "htm"sv,   "css"sv,
    "scss"sv,  "sass"sv,   "less"sv,  "vue"sv,      "svelte"sv, "sql"sv,   "graphql"sv,
    "gql"sv,   "proto"sv,  "cmake"sv, "makefile"sv, "mk"sv,     "ninja"sv, "dockerfile"sv,
    "tf"sv,    "tfvars"sv, "ipynb"sv, "asm"sv,      "s"sv,      "wasm"sv,  "zig"sv,
    "nim"sv,   "v"sv,      "sol"sv,   "lock"sv,
};

// "iso" counts as an archive, while "img" and "dmg" are disk images. Because `classify` asks the
// tables before the MIME rules, the disk image rule there has no say over an .iso file.
constexpr std::array kArchiveExtensions = {
    "zip"sv, "tar"sv, "gz"sv,   "tgz"sv, "bz2"sv,  "tbz"sv, "xz"sv,  "txz"sv,
    "zst"sv, "7z"sv,  "rar"sv,  "lz"sv,  "lzma"sv, "lz4"sv, "z"sv,   "cpio"sv,
    "ar"sv,  "sit"sv, "sitx"sv, "hqx"sv, "cab"sv,  "arj"sv, "iso"sv,
};

constexpr std::array kDiskImageExtensions = {
    "dmg"sv, "sparseimage"sv, "sparsebundle"sv, "img"sv, "cdr"sv, "toast"sv,
};

constexpr std::array kInstallerExtensions = {
    "pkg"sv, "mpkg"sv, "deb"sv, "rpm"sv, "msi"sv, "exe"sv, "appx"sv, "xip"sv,
};

// Matching is on the whole extension, so "sqlite" does not cover "sqlite-wal" or "sqlite-shm";
// side files like these need entries of their own.
constexpr std::array kDatabaseExtensions = {
    "db"sv,          "sqlite"sv,     "sqlite3"sv,    "sqlitedb"sv, "realm"sv, "mdb"sv,
    "accdb"sv,       "dbf"sv,        "ldb"sv,        "leveldb"sv,  "wal"sv,   "shm"sv,
    "sql-journal"sv, "sqlite-wal"sv, "sqlite-shm"sv, "cdb"sv,      "bdb"sv,   "storedata"sv,
};

constexpr std::array kFontExtensions = {
    "ttf"sv,   "otf"sv, "ttc"sv, "woff"sv, "woff2"sv, "eot"sv,
    "dfont"sv, "fon"sv, "pfb"sv, "pfm"sv,  "suit"sv,
};

constexpr std::array kVirtualMachineExtensions = {
    "vmdk"sv, "vdi"sv,      "qcow2"sv, "qcow"sv, "vhd"sv, "vhdx"sv, "pvm"sv,       "hds"sv,
    "vbox"sv, "vmwarevm"sv, "utm"sv,   "raw"sv,  "ova"sv, "ovf"sv,  "bundle-vm"sv,
};

constexpr std::array kLogExtensions = {
    "log"sv,   "logs"sv, "crash"sv, "diag"sv,    "ips"sv,
    "panic"sv, "hang"sv, "spin"sv,  "tracev3"sv, "asl"sv,
};

constexpr std::array kBackupExtensions = {
    "backup"sv, "bak"sv, "old"sv, "sparsebundle-backup"sv, "mbdb"sv, "mbdx"sv,
};

constexpr std::array kMailExtensions = {
    "emlx"sv, "eml"sv, "mbox"sv, "msg"sv, "partial.emlx"sv, "pst"sv, "ost"sv, "olm"sv,
};

// In merge order: a later table overwrites an earlier one's entry.
const std::array<ExtensionTable, 14> kExtensionTables = {{
    {"codeExtensions", FC::code, kCodeExtensions},
    {"documentExtensions", FC::documents, kDocumentExtensions},
    {"backupExtensions", FC::backups, kBackupExtensions},
    {"mailExtensions", FC::mail, kMailExtensions},
    {"logExtensions", FC::logs, kLogExtensions},
    {"archiveExtensions", FC::archives, kArchiveExtensions},
    {"databaseExtensions", FC::databases, kDatabaseExtensions},
    {"virtualMachineExtensions", FC::virtualMachines, kVirtualMachineExtensions},
    {"installerExtensions", FC::packagesInstallers, kInstallerExtensions},
    {"diskImageExtensions", FC::diskImages, kDiskImageExtensions},
    {"fontExtensions", FC::fonts, kFontExtensions},
    {"imageExtensions", FC::images, kImageExtensions},
    {"audioExtensions", FC::audio, kAudioExtensions},
    {"videoExtensions", FC::video, kVideoExtensions},
}};

// Names are compared in their original case, unlike extensions, which arrive lower-cased. That is
// why "makefile" and "Makefile" are both listed, and why "MAKEFILE" is not recognised.
constexpr std::array kBareNames = {
    "makefile"sv,   "Makefile"sv, "GNUmakefile"sv, "Dockerfile"sv, "dockerfile"sv,
    "Rakefile"sv,   "Gemfile"sv,  "Podfile"sv,     "Brewfile"sv,   "justfile"sv,
    "CMakeLists"sv, "Cartfile"sv, "Vagrantfile"sv,
};

// Read only by `isPackage`; it assigns no category. It holds every extension of
// kDirectoryExtensionRules plus "download", "scptd", "workflow" and "wdgt". A folder with one of
// those four is a package, yet its category has to come from its name or path. A new directory
// extension rule needs an entry here too if such folders are to count as packages.
constexpr std::array kPackageExtensions = {
    "app"sv,          "framework"sv,     "bundle"sv,        "plugin"sv,    "kext"sv,
    "prefpane"sv,     "qlgenerator"sv,   "mdimporter"sv,    "component"sv, "vst"sv,
    "vst3"sv,         "audiounit"sv,     "photoslibrary"sv, "aplibrary"sv, "musiclibrary"sv,
    "tvlibrary"sv,    "imovielibrary"sv, "theater"sv,       "fcpbundle"sv, "logicx"sv,
    "band"sv,         "pages"sv,         "key"sv,           "numbers"sv,   "rtfd"sv,
    "sparsebundle"sv, "xcappdata"sv,     "xcarchive"sv,     "xcodeproj"sv, "xcworkspace"sv,
    "playground"sv,   "download"sv,      "pkg"sv,           "mpkg"sv,      "scptd"sv,
    "workflow"sv,     "wdgt"sv,          "docset"sv,        "appex"sv,     "vmwarevm"sv,
    "pvm"sv,          "utm"sv,           "sketch"sv,        "graffle"sv,   "oo3"sv,
};

// One row of a rule list, fed to `buildMap`. The span does not own its names, so it must refer to
// an array that lives as long as the row, as the static arrays here do.
struct NamesWithCategory {
    FileCategory category;
    std::span<const std::string_view> names;
};

// Close to kDeveloperDirectoryNames but not the same list. ".m2", ".stack", ".nx", ".bundle",
// ".cocoapods", ".git" and "Xcode" are only here; "vendor" and "Developer" are only there. An edit
// to one list does not reach the functions that use the other.
constexpr std::array kDeveloperComponents = {
    "node_modules"sv, "DerivedData"sv, "Pods"sv,          "__pycache__"sv, "site-packages"sv,
    ".gradle"sv,      ".cargo"sv,      ".rustup"sv,       ".pub-cache"sv,  ".nuget"sv,
    ".m2"sv,          ".stack"sv,      ".venv"sv,         "venv"sv,        ".dart_tool"sv,
    ".terraform"sv,   ".turbo"sv,      ".nx"sv,           ".next"sv,       ".bundle"sv,
    ".cocoapods"sv,   ".git"sv,        "CoreSimulator"sv, "Xcode"sv,
};
constexpr std::array kCacheComponents = {"Caches"sv, ".cache"sv, "_cacache"sv};
constexpr std::array kLogComponents = {"Logs"sv, "DiagnosticReports"sv, "CrashReporter"sv};
constexpr std::array kBackupComponents = {"MobileSync"sv, "Backups.backupdb"sv};
constexpr std::array kFontComponents = {"Fonts"sv};
// kDirectoryNameRules has no virtual machine row, so these names decide a directory's category
// only through `componentCategory` and `classifyDirectoryByNameOrExtension`.
constexpr std::array kVirtualMachineComponents = {
    "VirtualBox VMs"sv,
    "Parallels"sv,
    "system-images"sv,
    "avd"sv,
};

// No name occurs in two rows, so the order of the rows has no effect on the map built from them.
// Keep it that way: `buildMap` would silently hold on to the first row's category for a repeated
// name.
const std::array<NamesWithCategory, 6> kComponentCategories = {{
    {FC::developer, kDeveloperComponents},
    {FC::caches, kCacheComponents},
    {FC::logs, kLogComponents},
    {FC::backups, kBackupComponents},
    {FC::fonts, kFontComponents},
    {FC::virtualMachines, kVirtualMachineComponents},
}};

// The directory extension rules; no extension appears twice, so a map gives the
// same answers as trying the rows in order.
constexpr std::array kApplicationDirectoryExtensions = {"app"sv, "appex"sv};
// Extension rules are tried before names and paths, so a folder "/Library/Caches/Foo.bundle" is
// `system`, not `caches`.
constexpr std::array kSystemDirectoryExtensions = {
    "framework"sv,   "bundle"sv,     "plugin"sv, "kext"sv, "component"sv, "prefpane"sv,
    "qlgenerator"sv, "mdimporter"sv, "vst"sv,    "vst3"sv, "audiounit"sv, "docset"sv,
};
constexpr std::array kImageDirectoryExtensions = {
    "photoslibrary"sv, "aplibrary"sv, "musiclibrary"sv, "tvlibrary"sv, "sketch"sv,
};
constexpr std::array kVideoDirectoryExtensions = {"imovielibrary"sv, "fcpbundle"sv, "theater"sv};
constexpr std::array kAudioDirectoryExtensions = {"logicx"sv, "band"sv};
constexpr std::array kDeveloperDirectoryExtensions = {
    "xcodeproj"sv, "xcworkspace"sv, "playground"sv, "xcarchive"sv, "xcappdata"sv,
};
constexpr std::array kVirtualMachineDirectoryExtensions = {"vmwarevm"sv, "pvm"sv, "utm"sv};
constexpr std::array kDiskImageDirectoryExtensions = {"sparsebundle"sv};
constexpr std::array kInstallerDirectoryExtensions = {"pkg"sv, "mpkg"sv};
constexpr std::array kDocumentDirectoryExtensions = {
    "pages"sv, "key"sv, "numbers"sv, "rtfd"sv, "graffle"sv, "oo3"sv,
};

// Where an extension is also in the file tables, both give the same category: "sketch" is `images`
// and "pkg" is `packagesInstallers` whether the item is a file or a folder. Change both places
// together to keep that agreement.
const std::array<NamesWithCategory, 10> kDirectoryExtensionRules = {{
    {FC::applications, kApplicationDirectoryExtensions},
    {FC::system, kSystemDirectoryExtensions},
    {FC::images, kImageDirectoryExtensions},
    {FC::video, kVideoDirectoryExtensions},
    {FC::audio, kAudioDirectoryExtensions},
    {FC::developer, kDeveloperDirectoryExtensions},
    {FC::virtualMachines, kVirtualMachineDirectoryExtensions},
    {FC::diskImages, kDiskImageDirectoryExtensions},
    {FC::packagesInstallers, kInstallerDirectoryExtensions},
    {FC::documents, kDocumentDirectoryExtensions},
}};

// The directory name rules of `classifyDirectory`.
constexpr std::array kDeveloperDirectoryNames = {
    "node_modules"sv, "DerivedData"sv, "Pods"sv,          "__pycache__"sv, ".gradle"sv,
    ".cargo"sv,       ".rustup"sv,     ".pub-cache"sv,    ".nuget"sv,      "vendor"sv,
    ".venv"sv,        "venv"sv,        "site-packages"sv, ".dart_tool"sv,  ".terraform"sv,
    ".turbo"sv,       ".next"sv,       "CoreSimulator"sv, "Developer"sv,
};
constexpr std::array kCacheDirectoryNames = {"Caches"sv, ".cache"sv, "_cacache"sv};
constexpr std::array kLogDirectoryNames = {"Logs"sv, "DiagnosticReports"sv};
constexpr std::array kFontDirectoryNames = {"Fonts"sv};
constexpr std::array kBackupDirectoryNames = {"Backup"sv, "Backups.backupdb"sv};
constexpr std::array kMailDirectoryNames = {"Mail"sv};

// Used by `classifyDirectory` alone. As in the component rows, no name is repeated, so row order
// does not matter here.
const std::array<NamesWithCategory, 6> kDirectoryNameRules = {{
    {FC::developer, kDeveloperDirectoryNames},
    {FC::caches, kCacheDirectoryNames},
    {FC::logs, kLogDirectoryNames},
    {FC::fonts, kFontDirectoryNames},
    {FC::backups, kBackupDirectoryNames},
    {FC::mail, kMailDirectoryNames},
}};

// The leading slash ties a fragment to the start of a path component. A closing slash makes it
// match what lies below a directory but not the directory itself: "/a/Pods/x.h" contains "/Pods/",
// "/a/Pods" does not, and that folder is caught by its name instead. Without a closing slash, as
// in "/.git/objects", the directory itself matches as well, and so does any longer name that
// starts the same way.
constexpr std::array kDeveloperPathFragments = {
    "/node_modules/"sv,
    "/DerivedData/"sv,
    "/.git/objects"sv,
    "/.gradle/"sv,
    "/.cargo/registry"sv,
    "/go/pkg/mod/"sv,
    "/Library/Developer/"sv,
    "/.pub-cache/"sv,
    "/.nuget/"sv,
    "/.m2/repository"sv,
    "/.stack/"sv,
    "/.rustup/"sv,
    "/vendor/bundle/"sv,
    "/.cocoapods/"sv,
    "/Pods/"sv,
    "/.venv/"sv,
    "/site-packages/"sv,
    "/target/debug/"sv,
    "/target/release/"sv,
    "/.next/cache/"sv,
    "/.nx/cache/"sv,
    "/.turbo/"sv,
    "/__pycache__/"sv,
    "/.bundle/"sv,
    "/.dart_tool/"sv,
    "/build/intermediates/"sv,
};
// Has to stay ahead of the cache table, whose "/Library/Containers/" also occurs in
// "/Users/a/Library/Containers/com.docker.docker/Data/x". Searched first, this table makes that
// path `virtualMachines`; the other way round it would be `caches`.
constexpr std::array kVirtualMachinePathFragments = {
    "/com.docker.docker/"sv,
    "/Parallels/"sv,
    "/Virtual Machines.localized/"sv,
    "/VirtualBox VMs/"sv,
    "/Library/Containers/com.utmapp"sv,
    "/.docker/"sv,
    "/Library/Application Support/minikube"sv,
    "/system-images/"sv,
    "/avd/"sv,
};
constexpr std::array kBackupPathFragments = {
    "/MobileSync/Backup/"sv,
    "/Backups.backupdb/"sv,
    "/Time Machine Backups/"sv,
    "/MobileDevice/"sv,
};
// The same overlap with "/Library/Containers/" exists here, so mail data in a container is `mail`
// only because this table is searched before the caches.
constexpr std::array kMailPathFragments = {
    "/Library/Mail/"sv,
    "/com.apple.mail/"sv,
    "/Library/Containers/com.apple.mail"sv,
};
constexpr std::array kLogPathFragments = {
    "/Library/Logs/"sv,
    "/var/log/"sv,
    "/DiagnosticReports/"sv,
    "/CrashReporter/"sv,
};
// "/Library/Containers/" is broad: a file below it that no earlier table claims becomes `caches`
// whatever its extension, since paths are tested before extensions. Fragments within one table
// share a category, so their order among themselves cannot change an answer.
constexpr std::array kCachePathFragments = {
    "/Library/Caches/"sv,
    "/.cache/"sv,
    "/Caches/"sv,
    "/.npm/_cacache"sv,
    "/Library/Containers/"sv,
    "/CacheStorage/"sv,
    "/Code Cache/"sv,
    "/GPUCache/"sv,
    "/Service Worker/CacheStorage/"sv,
};

// The order of the rows is the precedence. "/Users/a/Library/Caches/x/node_modules/y.js" contains
// fragments of the first and the last table and comes out as `developer`.
const std::array<PathFragmentTable, 6> kPathFragmentTables = {{
    {"developerPathFragments", FC::developer, kDeveloperPathFragments},
    {"virtualMachinePathFragments", FC::virtualMachines, kVirtualMachinePathFragments},
    {"backupPathFragments", FC::backups, kBackupPathFragments},
    {"mailPathFragments", FC::mail, kMailPathFragments},
    {"logPathFragments", FC::logs, kLogPathFragments},
    {"cachePathFragments", FC::caches, kCachePathFragments},
}};

// Compared with the start of the path only. The closing slash keeps "/usrdata/x" from matching
// "/usr/".
constexpr std::array kSystemPathPrefixes = {
    "/System/"sv,
    "/usr/"sv,
    "/bin/"sv,
    "/sbin/"sv,
    "/private/var/db/"sv,
    "/private/var/folders/"sv,
    "/Library/Apple/"sv,
    "/private/var/vm/"sv,
    "/opt/"sv,
};

// `emplace` leaves an existing key alone, so the first group wins on a repeated name.
// `extensionCategories` does the opposite and lets the last table win. The keys are views and are
// not copied, so the texts must outlive the map; string literals do.
StringCategoryMap buildMap(std::span<const NamesWithCategory> groups) {
    StringCategoryMap map;
    for (const auto& group : groups) {
        for (const std::string_view name : group.names) map.emplace(name, group.category);
    }
    return map;
}

const StringCategoryMap& directoryExtensionRules() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringCategoryMap& map =
        *new StringCategoryMap(buildMap(kDirectoryExtensionRules));
    return map;
}

const StringCategoryMap& directoryNameRules() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringCategoryMap& map = *new StringCategoryMap(buildMap(kDirectoryNameRules));
    return map;
}

// Uses the map's `find` rather than `operator[]`, so a miss adds nothing and several threads can
// look up at once without a lock.
std::optional<FileCategory> find(const StringCategoryMap& map, std::string_view key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The type conformance rules, in order: the first rule one of whose supertypes the
// type belongs to decides.
struct ConformanceRule {
    // A rule applies when the type shares at least one bit with this set; it need not have them
    // all.
    MimeSupertypeSet supertypes;
    FileCategory category;
};

// The enumerator's numeric value is the bit position. `conformanceCategory` intersects this set
// with the one from `MimeDatabase::supertypes`, so both must number the bits alike.
ConformanceRule rule(std::initializer_list<MimeSupertype> supertypes, FileCategory category) {
    MimeSupertypeSet set;
    for (const MimeSupertype supertype : supertypes) set.set(static_cast<std::size_t>(supertype));
    return {set, category};
}

// Maps the extension to a MIME type, gets the type's supertypes as a bit set and returns the
// category of the first rule that shares a bit with it. An empty extension returns before the
// database is asked; an extension without a type also gives no answer.
std::optional<FileCategory> conformanceCategory(std::string_view extension,
                                                const MimeDatabase& database, bool includeContent) {
    if (extension.empty()) return std::nullopt;
    const auto type = database.typeForExtension(extension);
    if (!type) return std::nullopt;
    // A type can have several bits at once, which makes the rule order below matter. A type with
    // both the image and the text bit becomes `images`, and one with script and text becomes
    // `code`, because the document rule comes near the end.
    const MimeSupertypeSet kinds = database.supertypes(*type);
    using S = MimeSupertype;
    // Never destroyed: job threads may still read it while the program exits.
    static const std::array<ConformanceRule, 11>& kRules = *new std::array<ConformanceRule, 11>({
        rule({S::movie, S::video}, FC::video), rule({S::audio}, FC::audio),
        rule({S::image}, FC::images), rule({S::font}, FC::fonts),
        rule({S::diskImage}, FC::diskImages), rule({S::archive}, FC::archives),
        rule({S::sourceCode, S::script}, FC::code), rule({S::application}, FC::applications),
        rule({S::database}, FC::databases),
        rule({S::spreadsheet, S::presentation, S::text, S::pdf}, FC::documents),
        rule({S::content}, FC::documents),  // only where asked for
    });
    // Leaving out the content rule means stopping one row early: 10 of the 11 rows are tried. This
    // works only while that rule is the last row, so new rules belong above it.
    const std::size_t ruleCount = includeContent ? kRules.size() : kRules.size() - 1;
    for (std::size_t index = 0; index < ruleCount; ++index) {
        if ((kinds & kRules[index].supertypes).any()) return kRules[index].category;
    }
    return std::nullopt;
}

}  // namespace

// The span refers to a static array, so callers may keep it for the life of the process.
std::span<const ExtensionTable> extensionTables() {
    return kExtensionTables;
}

const StringCategoryMap& extensionCategories() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringCategoryMap& map = *new StringCategoryMap([] {
        StringCategoryMap merged;
        // Room for 512 keys up front is more than the tables contain, so the map does not rehash
        // while it is filled.
        merged.reserve(512);
        for (const auto& table : kExtensionTables) {
            for (const std::string_view extension : table.extensions) {
                // The overwrite is what gives later tables priority. With `emplace`, "raw" would
                // keep the `virtualMachines` entry made first and never become `images`.
                merged.insert_or_assign(extension, table.category);
            }
        }
        return merged;
    }());
    return map;
}

const StringCategoryMap& bareNameCategories() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringCategoryMap& map = *new StringCategoryMap([] {
        StringCategoryMap names;
        for (const std::string_view name : kBareNames) names.emplace(name, FC::code);
        return names;
    }());
    return map;
}

const StringCategoryMap& componentCategories() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringCategoryMap& map = *new StringCategoryMap(buildMap(kComponentCategories));
    return map;
}

const StringSet& packageExtensions() {
    // Never destroyed: job threads may still read it while the program exits.
    static const StringSet& set =
        *new StringSet(kPackageExtensions.begin(), kPackageExtensions.end());
    return set;
}

std::span<const std::string_view> systemPathPrefixes() {
    return kSystemPathPrefixes;
}

// The extension is worked out once here and handed down as a view. Steps run from the most
// specific evidence to the weakest, and the first answer ends the search.
FileCategory classify(std::string_view name, std::optional<std::string_view> path,
                      bool isDirectory) {
    const std::string extension = PathUtil::fileExtension(name);
    // Directories leave here with `folder` as the fallback, so the system prefixes do not apply to
    // them: the folder "/usr/lib" is `folder`, not `system`.
    if (isDirectory) return classifyDirectory(name, extension, path).value_or(FC::folder);
    if (path) {
        // Location beats extension: "/var/log/a.txt" is `logs`, although "txt" alone would make it
        // `documents`.
        if (auto category = classifyByPath(*path)) return *category;
        if (auto category = classifyExtension(extension, name)) return *category;
        // Prefixes come after the extension, so "/usr/share/a.txt" is still `documents`, while
        // "/usr/lib/libx.dylib", whose extension is in no table, is `system`. They come before the
        // MIME rules, so an unlisted type in a system location is not looked up.
        for (const std::string_view prefix : kSystemPathPrefixes) {
            if (path->starts_with(prefix)) return FC::system;
        }
        return classifyByUTType(extension).value_or(FC::other);
    }
    if (auto category = classifyExtension(extension, name)) return *category;
    return classifyByUTType(extension).value_or(FC::other);
}

// The path is normalised before the name is taken from it, so "/a/Pods/" yields the name "Pods"
// and matches the directory name rule. The view passed on points into the local `trimmed`; this
// holds because `classify` returns a plain category and no view.
FileCategory classifyPath(std::string_view path, bool isDirectory) {
    const std::string trimmed = PathUtil::normalizedPathKey(path);
    const std::string name = PathUtil::lastComponent(trimmed);
    return classify(name, std::string_view(trimmed), isDirectory);
}

std::optional<FileCategory> classifyExtension(std::string_view extension, std::string_view name) {
    // Returns even on a miss, so the bare names are not a second chance: "Makefile.bak" is
    // `backups`, and "Makefile" with an unlisted extension gives no category rather than `code`.
    if (!extension.empty()) return find(extensionCategories(), extension);
    return find(bareNameCategories(), name);
}

// Shares its first step with `classifyDirectory` but then uses the component names and takes no
// path. With an empty extension, ".git" is `developer` here and "vendor" is absent;
// `classifyDirectory` without a path answers the other way round for both.
std::optional<FileCategory> classifyDirectoryByNameOrExtension(std::string_view name,
                                                               std::string_view extension) {
    if (auto category = find(directoryExtensionRules(), extension)) return category;
    return find(componentCategories(), name);
}

std::optional<FileCategory> componentCategory(std::string_view name) {
    return find(componentCategories(), name);
}

// Looks at the name only. It does not check that the item is a directory, so a plain file "a.pkg"
// also counts.
bool isPackage(std::string_view name) {
    const std::string extension = PathUtil::fileExtension(name);
    return !extension.empty() && packageExtensions().contains(extension);
}

// Extension, then name, then location: "/x/node_modules/Foo.app" is `applications`, even though
// its path contains a developer fragment.
std::optional<FileCategory> classifyDirectory(std::string_view name, std::string_view extension,
                                              std::optional<std::string_view> path) {
    if (auto category = find(directoryExtensionRules(), extension)) return category;
    if (auto category = find(directoryNameRules(), name)) return category;
    if (path) return classifyByPath(*path);
    return std::nullopt;
}

// A plain substring search, fragment by fragment. A path that matches nothing is scanned for all
// 55 fragments, which is the usual cost to keep in mind when adding more.
std::optional<FileCategory> classifyByPath(std::string_view path) {
    for (const auto& table : kPathFragmentTables) {
        for (const std::string_view fragment : table.fragments) {
            if (path.find(fragment) != std::string_view::npos) return table.category;
        }
    }
    return std::nullopt;
}

std::optional<FileCategory> classifyByUTType(std::string_view extension) {
    return classifyByUTType(extension, MimeDatabase::system());
}

// Differs from `uncachedUTTypeCategory` only for a type whose sole matching bit is content: this
// function says `documents`, the other gives no category. Their answers are therefore not
// interchangeable.
std::optional<FileCategory> classifyByUTType(std::string_view extension,
                                             const MimeDatabase& database) {
    return conformanceCategory(extension, database, /*includeContent=*/true);
}

// The lookup behind the default `UTTypeCache`. Changing its rules changes what that cache stores,
// while `classify` keeps using `classifyByUTType`.
std::optional<FileCategory> uncachedUTTypeCategory(std::string_view extension) {
    return uncachedUTTypeCategory(extension, MimeDatabase::system());
}

std::optional<FileCategory> uncachedUTTypeCategory(std::string_view extension,
                                                   const MimeDatabase& database) {
    return conformanceCategory(extension, database, /*includeContent=*/false);
}

UTTypeCache& utTypeCache() {
    // Never destroyed: job threads may still read it while the program exits.
    static UTTypeCache& cache = *new UTTypeCache();
    return cache;
}

}  // namespace FileClassifier

// The lambda asks for the system database only when it is called, so building a cache does not
// load it; the first miss does.
UTTypeCache::UTTypeCache()
    : UTTypeCache([](std::string_view extension) {
          return FileClassifier::uncachedUTTypeCategory(extension);
      }) {}

UTTypeCache::UTTypeCache(Lookup lookup) : lookup_(std::move(lookup)) {}

// Reads under a shared lock, looks up a miss with no lock held, then takes the exclusive lock just
// to store. If the lookup throws, nothing has been stored and the next request tries again.
std::optional<FileCategory> UTTypeCache::category(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    {
        std::shared_lock reading(lock_);
        // The map's transparent hash and comparison let it search by view, so no temporary string
        // is built for a hit.
        const auto found = storage_.find(extension);
        if (found != storage_.end()) {
            // A stored `other` means the lookup has already failed for this extension. Answering
            // from it spares unknown extensions a repeated database lookup.
            if (found->second == FileCategory::other) return std::nullopt;
            return found->second;
        }
    }
    // The lookup may be slow (the first one reads the database): never under the
    // lock, so that other threads keep reading cached answers meanwhile.
    std::optional<FileCategory> result = lookup_ ? lookup_(extension) : std::nullopt;
    // `other` is how the storage spells "no category"; answer it the same way now
    // as every later hit will.
    if (result == FileCategory::other) result = std::nullopt;
    {
        // Another thread may have stored the same extension since the shared lock was released;
        // the assignment then replaces its value and the entry count stays the same. The key is
        // copied into a string because the caller's view may not outlive this call.
        std::unique_lock writing(lock_);
        storage_.insert_or_assign(std::string(extension), result.value_or(FileCategory::other));
    }
    return result;
}

// Extensions without a category count too: after requests for "pdf", "zzz", "zzz" and an empty
// extension, the size is 2 whatever the lookup answered.
std::size_t UTTypeCache::size() const {
    std::shared_lock reading(lock_);
    return storage_.size();
}

}  // namespace tarnwick
