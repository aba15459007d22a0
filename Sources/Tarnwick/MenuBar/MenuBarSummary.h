// MenuBarSummary: the texts of the tray item: one line per volume's free
// space, the Trash line and the label.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick {

class SettingsStore;

// Whether the tray item is wanted: `settingskeys::showMenuBarItem` as the
// Settings window reads it (AppSettings.h), on when absent.
bool showMenuBarItemSetting(const SettingsStore& store);

namespace MenuBarSummary {

// One volume's line, identified by the volume's mount path.
struct VolumeLine {
    std::string id;    // the mount path
    std::string text;  // "<name> — <free> free"
    bool operator==(const VolumeLine&) const = default;
};

// A free-space text: ByteFormatter::compact, "0 B" below 1 byte.
std::string freeText(std::int64_t bytes);
// One line per volume, in list order.
std::vector<VolumeLine> volumeLines(const std::vector<VolumeInfo>& volumes);
// "Trash — Empty" below one item; otherwise "Trash — <n> item(s) · <size>",
// the size what emptying frees (`TrashSummary::reclaimableSize`).
std::string trashLine(const TrashSummary& summary);
// The label: "<free> free" of the boot volume, "Tarnwick" without one.
std::string label(const std::optional<VolumeInfo>& bootVolume);

}  // namespace MenuBarSummary

}  // namespace tarnwick
