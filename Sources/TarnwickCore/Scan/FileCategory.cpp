/*
 * Keeps one constant table of names, symbols and colours and converts categories to and from their
 * JSON number. The name and colour lookups go through `info`, which uses the category's number as
 * the row index; `rgb` parses the row's colour text. Reading goes from `from_json` through
 * `decodeFileCategory`, which sorts out the JSON number kinds, to `fileCategoryFromRaw`. A failure
 * travels as a Result and becomes an exception in `from_json`.
 */
#include "TarnwickCore/Scan/FileCategory.h"

#include <cmath>
#include <ostream>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

struct CategoryInfo {
    FileCategory category;
    std::string_view caseName;
    std::string_view displayName;
    std::string_view symbolName;
    std::string_view hexColor;
};

// Indexed by the category's number, one row per category (checked below).
constexpr std::array<CategoryInfo, kFileCategoryCount> kInfo = {{
    {FileCategory::video, "video", "Video", "film", "#A855F7"},
    {FileCategory::audio, "audio", "Audio", "waveform", "#EC4899"},
    {FileCategory::images, "images", "Images", "photo", "#38BDF8"},
    {FileCategory::documents, "documents", "Documents", "doc.text", "#60A5FA"},
    {FileCategory::code, "code", "Code", "chevron.left.forwardslash.chevron.right", "#34D399"},
    {FileCategory::archives, "archives", "Archives", "shippingbox", "#F59E0B"},
    {FileCategory::diskImages, "diskImages", "Disk Images", "opticaldiscdrive", "#FB7185"},
    {FileCategory::applications, "applications", "Applications", "app.badge", "#818CF8"},
    {FileCategory::packagesInstallers, "packagesInstallers", "Installers", "arrow.down.app", "#F97316"},
    {FileCategory::developer, "developer", "Developer", "hammer", "#2DD4BF"},
    {FileCategory::caches, "caches", "Caches", "clock.arrow.circlepath", "#94A3B8"},
    {FileCategory::logs, "logs", "Logs", "list.bullet.rectangle", "#A3A3A3"},
    {FileCategory::system, "system", "System", "gearshape", "#64748B"},
    {FileCategory::databases, "databases", "Databases", "cylinder.split.1x2", "#22D3EE"},
    {FileCategory::fonts, "fonts", "Fonts", "textformat", "#C084FC"},
    {FileCategory::virtualMachines, "virtualMachines", "Virtual Machines", "macwindow.on.rectangle", "#F43F5E"},
    {FileCategory::backups, "backups", "Backups", "externaldrive.badge.timemachine", "#84CC16"},
    {FileCategory::mail, "mail", "Mail", "envelope", "#0EA5E9"},
    {FileCategory::other, "other", "Other", "questionmark.square.dashed", "#78716C"},
    {FileCategory::folder, "folder", "Folders", "folder", "#7DD3FC"},
}};
// Rows are picked by position, so the table has to match the enumeration. A forgotten row would be
// zero-filled by the language: a second `video` with empty texts.
static_assert(hasOneRowPerCase(kInfo, &CategoryInfo::category));

const CategoryInfo& info(FileCategory category) {
    // A value outside the enumeration can only come from a cast; answer `other`
    // rather than read past the table.
    const std::size_t index = rawValue(category);
    return index < kInfo.size() ? kInfo[index] : kInfo[rawValue(FileCategory::other)];
}

// Any other character counts as 0 and raises no error, so the colour texts in the table must be
// proper hexadecimal.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

std::string describe(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const std::array<FileCategory, kFileCategoryCount>& allFileCategories() {
    static constexpr std::array<FileCategory, kFileCategoryCount> kAll = [] {
        std::array<FileCategory, kFileCategoryCount> all{};
        // Relies on the category numbers running from 0 without gaps.
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<FileCategory>(i);
        return all;
    }();
    return kAll;
}

std::optional<FileCategory> fileCategoryFromRaw(std::int64_t raw) {
    // Tested before the cast, which keeps only 8 bits: 256 would otherwise become 0, `video`.
    if (raw < 0 || raw >= static_cast<std::int64_t>(kFileCategoryCount)) return std::nullopt;
    return static_cast<FileCategory>(raw);
}

std::string_view displayName(FileCategory category) {
    return info(category).displayName;
}

std::string_view symbolName(FileCategory category) {
    return info(category).symbolName;
}

std::string_view hexColor(FileCategory category) {
    return info(category).hexColor;
}

RGBColor rgb(FileCategory category) {
    const std::string_view hex = hexColor(category);
    std::uint32_t value = 0;
    // Skips the "#" and shifts in four bits per digit: "#A855F7" runs 10, 168, 2693, 43093,
    // 689503, 11032055, which splits into 168, 85 and 247. Six digits fill 24 of the 32 bits.
    for (char c : hex.substr(1)) value = value * 16 + static_cast<std::uint32_t>(hexDigit(c));
    return RGBColor{static_cast<std::uint8_t>((value >> 16) & 0xFF),
                    static_cast<std::uint8_t>((value >> 8) & 0xFF),
                    static_cast<std::uint8_t>(value & 0xFF)};
}

Result<FileCategory, FileCategoryDecodingError> decodeFileCategory(const nlohmann::json& value) {
    std::optional<FileCategory> category;
    // Unsigned comes first because is_number_integer() is true for unsigned values too; there a
    // number above the int64 range would not survive the conversion.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number < kFileCategoryCount) category = fileCategoryFromRaw(static_cast<int>(number));
    } else if (value.is_number_integer()) {
        category = fileCategoryFromRaw(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Only an exact whole number in range; NaN and infinities fail the range test.
        if (number >= 0 && number < static_cast<double>(kFileCategoryCount) &&
            std::trunc(number) == number) {
            // The range test has to come before this cast, because converting a double that the
            // integer type cannot hold is undefined.
            category = fileCategoryFromRaw(static_cast<std::int64_t>(number));
        }
    } else {
        return fail(FileCategoryDecodingError{"expected a file category number 0 to 19, found " +
                                              std::string(value.type_name())});
    }
    // Numbers refused by any branch meet here: 20, -1 and 3.5 all get the out-of-range message.
    if (!category) {
        return fail(FileCategoryDecodingError{"file category number out of range 0 to 19: " +
                                              describe(value)});
    }
    return *category;
}

void to_json(nlohmann::json& json, FileCategory category) {
    json = static_cast<unsigned>(rawValue(category));
}

void from_json(const nlohmann::json& json, FileCategory& category) {
    auto decoded = decodeFileCategory(json);
    if (!decoded) {
        // The decoding error has only a message, so the JSON value is asked again which exception
        // fits. `category` is assigned after the throws and keeps its old value on failure.
        if (!json.is_number()) {
            throw nlohmann::json::type_error::create(302, decoded.error().message, &json);
        }
        throw nlohmann::json::out_of_range::create(406, decoded.error().message, &json);
    }
    category = *decoded;
}

std::ostream& operator<<(std::ostream& stream, FileCategory category) {
    // As size_t the number prints in digits, where a uint8_t would print as a character. An
    // out-of-range value prints the number alone, such as "(200)", instead of passing for `other`.
    const std::size_t index = rawValue(category);
    if (index < kInfo.size()) stream << kInfo[index].caseName;
    return stream << '(' << index << ')';
}

}  // namespace tarnwick
