/*
 * Checks the fixed table of file categories and their JSON form against a second copy of the table
 * written out here. A category is stored as its bare number, so the tests pin each number to its
 * texts and colour as well as the range from 0 to 19. Decoding is tested along two roads that must
 * agree: decodeFileCategory returns an error, while the library's get throws.
 */
#include "TarnwickCore/Scan/FileCategory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using nlohmann::json;

// One expected row. The text views point at string literals, which live as long as the program, so
// the rows can be copied or kept freely.
struct CategoryRow {
    int number;
    FileCategory category;
    std::string_view displayName;
    std::string_view symbolName;
    std::string_view hexColor;
    RGBColor rgb;  // worked out by hand from the hexadecimal text
};

// Built once on the first call and shared by reference. The numbers are spelled out instead of
// taken from the position, so moving a category in the enumeration fails the test. A colour is
// read in pairs of digits: #A855F7 gives A8 = 168, 55 = 85 and F7 = 247.
const std::vector<CategoryRow>& categoryRows() {
    static const std::vector<CategoryRow> rows = {
        {0, FileCategory::video, "Video", "film", "#A855F7", {168, 85, 247}},
        {1, FileCategory::audio, "Audio", "waveform", "#EC4899", {236, 72, 153}},
        {2, FileCategory::images, "Images", "photo", "#38BDF8", {56, 189, 248}},
        {3, FileCategory::documents, "Documents", "doc.text", "#60A5FA", {96, 165, 250}},
        {4,
         FileCategory::code,
         "Code",
         "chevron.left.forwardslash.chevron.right",
         "#34D399",
         {52, 211, 153}},
        {5, FileCategory::archives, "Archives", "shippingbox", "#F59E0B", {245, 158, 11}},
        {6,
         FileCategory::diskImages,
         "Disk Images",
         "opticaldiscdrive",
         "#FB7185",
         {251, 113, 133}},
        {7, FileCategory::applications, "Applications", "app.badge", "#818CF8", {129, 140, 248}},
        {8,
         FileCategory::packagesInstallers,
         "Installers",
         "arrow.down.app",
         "#F97316",
         {249, 115, 22}},
        {9, FileCategory::developer, "Developer", "hammer", "#2DD4BF", {45, 212, 191}},
        {10, FileCategory::caches, "Caches", "clock.arrow.circlepath", "#94A3B8", {148, 163, 184}},
        {11, FileCategory::logs, "Logs", "list.bullet.rectangle", "#A3A3A3", {163, 163, 163}},
        {12, FileCategory::system, "System", "gearshape", "#64748B", {100, 116, 139}},
        {13, FileCategory::databases, "Databases", "cylinder.split.1x2", "#22D3EE", {34, 211, 238}},
        {14, FileCategory::fonts, "Fonts", "textformat", "#C084FC", {192, 132, 252}},
        {15,
         FileCategory::virtualMachines,
         "Virtual Machines",
         "macwindow.on.rectangle",
         "#F43F5E",
         {244, 63, 94}},
        {16,
         FileCategory::backups,
         "Backups",
         "externaldrive.badge.timemachine",
         "#84CC16",
         {132, 204, 22}},
        {17, FileCategory::mail, "Mail", "envelope", "#0EA5E9", {14, 165, 233}},
        {18,
         FileCategory::other,
         "Other",
         "questionmark.square.dashed",
         "#78716C",
         {120, 113, 108}},
        {19, FileCategory::folder, "Folders", "folder", "#7DD3FC", {125, 211, 252}},
    };
    return rows;
}

TEST(FileCategoryTests, EveryCategoryHasItsNumberTextsAndColour) {
    // A category added without a row here fails at once; the loop alone would pass over it.
    ASSERT_EQ(categoryRows().size(), kFileCategoryCount);
    for (const auto& row : categoryRows()) {
        SCOPED_TRACE(row.displayName);
        EXPECT_EQ(rawValue(row.category), row.number);
        EXPECT_EQ(displayName(row.category), row.displayName);
        EXPECT_EQ(symbolName(row.category), row.symbolName);
        EXPECT_EQ(hexColor(row.category), row.hexColor);
        EXPECT_EQ(rgb(row.category), row.rgb);
        EXPECT_EQ(fileCategoryFromRaw(row.number), row.category);
    }
}

TEST(FileCategoryTests, AllCasesAreTheTwentyInNumberOrder) {
    const auto& all = allFileCategories();
    // The literal 20 pins the count itself, where the constant would follow any change.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front(), FileCategory::video);
    EXPECT_EQ(all.back(), FileCategory::folder);
    // The position equals the number, so the list can be indexed by raw value. The braces refuse a
    // narrowing conversion, so this compiles only while rawValue returns an unsigned type that
    // fits.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(std::size_t{rawValue(all[i])}, i);
}

TEST(FileCategoryTests, TextsAreDistinctAndColoursAreWellFormed) {
    // A set drops repeats, so two categories with the same display name would leave it smaller
    // than the number of categories.
    std::set<std::string_view> names;
    for (const FileCategory category : allFileCategories()) {
        names.insert(displayName(category));
        const std::string_view hex = hexColor(category);
        ASSERT_EQ(hex.size(), 7u) << category;
        EXPECT_EQ(hex[0], '#');
        // Only upper-case digits pass, which keeps the colour texts in one form.
        for (const char c : hex.substr(1)) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
        }
    }
    EXPECT_EQ(names.size(), kFileCategoryCount);
}

TEST(FileCategoryTests, FromRawAnswersNoneOutsideZeroToNineteen) {
    // 20 is the first number past the end. 256 shows that the range is checked on the full value:
    // cut down to 8 bits it would become 0 and pass as video.
    for (const std::int64_t raw : {20, 21, 25, 127, 255, 256, -1, -128}) {
        EXPECT_EQ(fileCategoryFromRaw(raw), std::nullopt) << raw;
    }
    EXPECT_EQ(fileCategoryFromRaw(19), FileCategory::folder);
    EXPECT_EQ(fileCategoryFromRaw(0), FileCategory::video);
}

TEST(FileCategoryTests, EncodesAsItsNumberAndReadsBack) {
    for (const FileCategory category : allFileCategories()) {
        const json encoded = category;
        ASSERT_TRUE(encoded.is_number_integer());
        EXPECT_EQ(encoded.get<int>(), rawValue(category));
        // The text is the bare number, such as 2 for images, with no quotes and no object around
        // it.
        EXPECT_EQ(encoded.dump(), std::to_string(rawValue(category)));
        EXPECT_EQ(json::parse(encoded.dump()).get<FileCategory>(), category);
    }
    // Inside records, through the library's containers.
    const json list = std::vector<FileCategory>{FileCategory::images, FileCategory::folder};
    EXPECT_EQ(list.dump(), "[2,19]");
    EXPECT_EQ((json::parse(R"({"k":13})").at("k").get<FileCategory>()), FileCategory::databases);
}

TEST(FileCategoryTests, DecodesWholeNumbersWrittenWithAFraction) {
    // The parser keeps 3.0 and 1.9e1 as floating-point numbers, so decoding has to accept those
    // whose value is whole: 1.9e1 is 19, the folder.
    EXPECT_EQ(json::parse("3.0").get<FileCategory>(), FileCategory::documents);
    EXPECT_EQ(json::parse("1.9e1").get<FileCategory>(), FileCategory::folder);
}

TEST(FileCategoryTests, DecodingAnythingElseFails) {
    struct Case {
        std::string text;
        bool isTypeError;  // not a number at all
    };
    // The fractions would pass if they were cut off: -0.5 would become 0 and 19.000001 would
    // become 19. The value 18446744073709551615 is the largest unsigned 64-bit number and would
    // turn into -1 if read as signed. The library converts true to 1 when asked for an integer, so
    // booleans need a refusal of their own.
    const std::vector<Case> cases = {
        {"20", false},        {"25", false},       {"255", false},
        {"-1", false},        {"-0.5", false},     {"3.5", false},
        {"19.000001", false}, {"1e300", false},    {"18446744073709551615", false},
        {"\"3\"", true},      {"\"video\"", true}, {"true", true},
        {"null", true},       {"[3]", true},       {"{\"raw\":3}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        const auto decoded = decodeFileCategory(value);
        ASSERT_FALSE(decoded.ok());
        EXPECT_FALSE(decoded.error().message.empty());
        // The kind of exception tells the two failures apart: type_error for a value that is not a
        // number, out_of_range for a number that names no category.
        if (c.isTypeError) {
            EXPECT_THROW((void)value.get<FileCategory>(), json::type_error);
        } else {
            EXPECT_THROW((void)value.get<FileCategory>(), json::out_of_range);
        }
    }
    // JSON text cannot express NaN or infinity, so these values are built directly instead of
    // parsed.
    EXPECT_FALSE(decodeFileCategory(json(std::nan(""))).ok());
    EXPECT_FALSE(decodeFileCategory(json(INFINITY)).ok());
}

TEST(FileCategoryTests, AFailedElementFailsTheContainingRecord) {
    const json record = json::parse(R"({"categories":[0,7,20]})");
    // 0 and 7 are valid, but the 20 makes the whole list fail: the caller gets an exception, not a
    // shortened list.
    EXPECT_THROW((void)record.at("categories").get<std::vector<FileCategory>>(), json::exception);
}

TEST(FileCategoryTests, PrintsCaseNameAndNumber) {
    std::ostringstream out;
    out << FileCategory::images << ' ' << FileCategory::packagesInstallers;
    // The stream prints the name used in code, not the display name, which for number 8 is
    // Installers.
    EXPECT_EQ(out.str(), "images(2) packagesInstallers(8)");
}

}  // namespace
}  // namespace tarnwick
