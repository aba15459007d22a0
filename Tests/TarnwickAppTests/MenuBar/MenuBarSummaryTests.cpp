// The tray item's texts.

#include "Tarnwick/MenuBar/MenuBarSummary.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

VolumeInfo volume(std::string path, std::string name, std::int64_t available) {
    VolumeInfo v;
    v.path = std::move(path);
    v.name = std::move(name);
    v.availableCapacity = available;
    return v;
}

TEST(MenuBarSummaryTest, VolumeLinesShowEachVolumesFreeSpace) {
    EXPECT_TRUE(MenuBarSummary::volumeLines({}).empty());
    const auto lines = MenuBarSummary::volumeLines(
        {volume("/", "Root", 12'000'000'000), volume("/mnt/full", "full", 0), volume("/mnt/neg", "neg", -5)});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (MenuBarSummary::VolumeLine{"/", "Root \u2014 12 GB free"}));
    EXPECT_EQ(lines[1], (MenuBarSummary::VolumeLine{"/mnt/full", "full \u2014 0 B free"}));
    EXPECT_EQ(lines[2].text, "neg \u2014 0 B free");
}

// A volume's name is one line in the tray as on every other screen: the line
// and paragraph separators, a line feed and invalid bytes show as marks.
TEST(MenuBarSummaryTest, AVolumeNameStaysOneLine) {
    struct Row {
        std::string name;
        const char* shown;
    };
    const Row rows[] = {
        {"Data\u2028Backup", "Data\u2424Backup"},
        {"Data\u2029Backup", "Data\u2424Backup"},
        {"Data\nBackup", "Data\u240ABackup"},
        {"Caf\xE9", "Caf\uFFFD"},
    };
    for (const Row& row : rows) {
        const auto lines = MenuBarSummary::volumeLines({volume("/mnt/x", row.name, 1'000)});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, std::string(row.shown) + " \u2014 " + MenuBarSummary::freeText(1'000) + " free")
            << row.name;
        for (const char* breaker : {"\n", "\r", "\u2028", "\u2029", "\u0085"}) {
            EXPECT_EQ(lines[0].text.find(breaker), std::string::npos) << row.name;
        }
    }
}

TEST(MenuBarSummaryTest, TrashLineCountsItemsAndSize) {
    // The size is what emptying frees: a sparse image of 2 GiB holding 1 MB
    // frees 1 MB, and a file of 63 MB that keeps a name outside the Trash
    // frees nothing (reclaimable 8 KB beside it).
    struct Row {
        std::int64_t items, size, allocated;
        std::optional<std::int64_t> reclaimable;
        const char* text;
    };
    const Row rows[] = {
        {0, 5'000'000, 5'000'000, std::nullopt, "Trash \u2014 Empty"},
        {-1, 0, 0, std::nullopt, "Trash \u2014 Empty"},
        {1, 0, 0, std::nullopt, "Trash \u2014 1 item \u00B7 0 B"},
        {2, 12'000'000'000, 12'000'000'000, std::nullopt, "Trash \u2014 2 items \u00B7 12 GB"},
        {1, 2'147'483'648, 1'000'000, std::nullopt, "Trash \u2014 1 item \u00B7 1 MB"},
        {2, 63'000'000, 63'000'000, 8'000, "Trash \u2014 2 items \u00B7 8 KB"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MenuBarSummary::trashLine(
                      TrashSummary({}, row.items, row.size, row.allocated, row.reclaimable)),
                  row.text);
    }
}

TEST(MenuBarSummaryTest, TheLabelNamesTheBootVolumesFreeSpaceOrTheApplication) {
    EXPECT_EQ(MenuBarSummary::label(std::nullopt), "Tarnwick");
    EXPECT_EQ(MenuBarSummary::label(volume("/", "Root", 0)), "0 B free");
    EXPECT_EQ(MenuBarSummary::label(volume("/", "Root", 12'000'000'000)), "12 GB free");
}

}  // namespace
}  // namespace tarnwick
