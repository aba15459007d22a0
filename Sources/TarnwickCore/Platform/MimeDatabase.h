// MimeDatabase: a reader of the shared-mime-info database (by default
// /usr/share/mime) that answers the MIME type of a file-name extension and
// whether a MIME type belongs to one of the broad kinds of content that the file
// classifier asks about (video, audio, image, font, archive, source code, ...).
//
// It reads four files of the database folder: "globs2" (extension patterns),
// "subclasses" (the sub-class-of relation), "aliases" and "generic-icons". Each
// is optional: a missing or unreadable file reads as empty, and a database
// without globs answers no type for any extension. Malformed lines are skipped.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// The broad kinds of content a MIME type can belong to. A type belongs to a kind
// when it or any type it is a sub-class of (through "subclasses", with aliases
// resolved) is of that kind by its top-level media type ("video/...", "audio/...",
// "image/...", "font/...", "text/..."), by the generic icon the database gives it
// ("package-x-generic" for archives, "text-x-script" for scripts,
// "application-x-executable" for applications, ...) or by a short list of well-known
// type names (disk images, databases, source code).
enum class MimeSupertype : std::uint8_t {
    movie,
    video,
    audio,
    image,
    font,
    diskImage,
    archive,
    sourceCode,
    script,
    application,
    database,
    spreadsheet,
    presentation,
    text,
    pdf,
    content,
};

// The number of kinds.
inline constexpr std::size_t kMimeSupertypeCount = 16;

// The set of kinds one type belongs to, indexed by the MimeSupertype's number.
using MimeSupertypeSet = std::bitset<kMimeSupertypeCount>;

// One loaded database. Immutable after loading: any number of threads may read it
// at once. Copyable and movable; the views it answers point into the database (or
// into the caller's argument) and stay valid while the database lives unchanged.
class MimeDatabase {
  public:
    // Where the system's database lives.
    static constexpr std::string_view kDefaultDirectory = "/usr/share/mime";

    // An empty database: it answers no type for any extension.
    MimeDatabase() = default;

    // Reads the database files of `directory`. Never fails: missing or unreadable
    // files read as empty. Runs on the calling thread and reads the files at once.
    static MimeDatabase load(const std::string& directory);

    // The database of kDefaultDirectory, read on the first call (by whichever
    // thread comes first; concurrent first callers wait for that one read) and kept
    // for the life of the process.
    static const MimeDatabase& system();

    // True when the database has no extension pattern, so that it answers no type.
    [[nodiscard]] bool empty() const { return extensionTypes_.empty(); }

    // The MIME type for a lower-cased extension without the dot ("png" gives
    // "image/png"), from the globs of the simple form "*.ext". Among several, the
    // one with the highest weight; among equal weights, the one listed first. A
    // case-sensitive glob matches only when written in lower case (the extension
    // has lost its case). Absent for an empty or unknown extension.
    [[nodiscard]] std::optional<std::string_view> typeForExtension(
        std::string_view extension) const;

    // The canonical name of a type: the target of its alias, else the type itself.
    [[nodiscard]] std::string_view canonicalType(std::string_view type) const;

    // The type (canonical) followed by every type it is a sub-class of, nearest
    // first, each once; cycles in the data are harmless.
    [[nodiscard]] std::vector<std::string_view> lineage(std::string_view type) const;

    // The generic icon name the database gives the type, or absent.
    [[nodiscard]] std::optional<std::string_view> genericIcon(std::string_view type) const;

    // Every kind the type belongs to (see MimeSupertype), over its whole lineage.
    [[nodiscard]] MimeSupertypeSet supertypes(std::string_view type) const;

    // Whether the type belongs to one kind.
    [[nodiscard]] bool conformsTo(std::string_view type, MimeSupertype supertype) const {
        return supertypes(type).test(static_cast<std::size_t>(supertype));
    }

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    template <typename Value>
    using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

    struct Glob {
        std::string type;
        int weight = 0;
    };

    void readGlobs(const std::string& path);
    void readSubclasses(const std::string& path);
    void readAliases(const std::string& path);
    void readGenericIcons(const std::string& path);

    StringMap<Glob> extensionTypes_;
    StringMap<std::vector<std::string>> parents_;
    StringMap<std::string> aliases_;
    StringMap<std::string> genericIcons_;
};

}  // namespace tarnwick
