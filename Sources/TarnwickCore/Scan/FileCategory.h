// FileCategory: the 20 file categories that every node of a scanned tree carries,
// with their display names, symbol names and colours, and their stored form.
//
// The numbers 0 to 19 are written into the history file and into stored cleanup
// rules, so a case is never renumbered. Everything here is constant data and may
// be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// One file category. The underlying number is the stored form; equality and
// hashing go by it (std::hash<FileCategory> is the standard one for enums).
enum class FileCategory : std::uint8_t {
    video = 0,
    audio = 1,
    images = 2,
    documents = 3,
    code = 4,
    archives = 5,
    diskImages = 6,
    applications = 7,
    packagesInstallers = 8,
    developer = 9,
    caches = 10,
    logs = 11,
    system = 12,
    databases = 13,
    fonts = 14,
    virtualMachines = 15,
    backups = 16,
    mail = 17,
    other = 18,
    folder = 19,
};

// The number of categories, counted by the compiler.
inline constexpr std::size_t kFileCategoryCount = caseCount<FileCategory>;

// A colour as three 8-bit components.
struct RGBColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const RGBColor&, const RGBColor&) = default;
};

// The category's number (0 to 19).
constexpr std::uint8_t rawValue(FileCategory category) {
    return static_cast<std::uint8_t>(category);
}

// The 20 categories in number order, `video` first and `folder` last.
const std::array<FileCategory, kFileCategoryCount>& allFileCategories();

// The category with this number, or none for any number outside 0 to 19
// (negative numbers included).
std::optional<FileCategory> fileCategoryFromRaw(std::int64_t raw);

// The user-facing name: "Video", ..., "Installers" for `packagesInstallers`,
// "Folders" for `folder`. The text is static.
std::string_view displayName(FileCategory category);

// The name of the symbol image the application draws for the category (the
// application maps it onto an icon-theme name). The text is static.
std::string_view symbolName(FileCategory category);

// The colour as "#" and six uppercase hexadecimal digits (red, green, blue), for
// example "#A855F7" for `video`. The text is static.
std::string_view hexColor(FileCategory category);

// The colour of `hexColor` as components: red from bits 16-23 of the hexadecimal
// number, green from bits 8-15, blue from bits 0-7.
RGBColor rgb(FileCategory category);

// Why a stored category could not be read.
struct FileCategoryDecodingError {
    std::string message;
};

// Reads a stored category: a JSON number that equals one of 0 to 19. Everything
// else fails: a number outside that range, a negative number, a number with a
// fractional part, a text, a boolean, null, an array or an object. A floating
// number without fraction (3.0) reads as that integer.
[[nodiscard]] Result<FileCategory, FileCategoryDecodingError> decodeFileCategory(
    const nlohmann::json& value);

// nlohmann::json conversions, so that records holding a category encode it as its
// number and decode it with `decodeFileCategory`. `from_json` throws
// nlohmann::json::type_error (not a number) or nlohmann::json::out_of_range
// (another number) on failure, which the containing record's decoding reports.
void to_json(nlohmann::json& json, FileCategory category);
void from_json(const nlohmann::json& json, FileCategory& category);

// Writes the case name and number, for example "images(2)"; for test output and
// logs.
std::ostream& operator<<(std::ostream& stream, FileCategory category);

}  // namespace tarnwick
