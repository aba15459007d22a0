#include "Tarnwick/MenuBar/MenuBarSummary.h"

#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

bool showMenuBarItemSetting(const SettingsStore& store) {
    return boundBool(store, settingskeys::showMenuBarItem);
}

}  // namespace tarnwick

namespace tarnwick::MenuBarSummary {

std::string freeText(std::int64_t bytes) { return bytes < 1 ? "0 B" : ByteFormatter::compact(bytes); }

std::vector<VolumeLine> volumeLines(const std::vector<VolumeInfo>& volumes) {
    std::vector<VolumeLine> lines;
    lines.reserve(volumes.size());
    for (const VolumeInfo& volume : volumes) {
        // A name on screen is one line, as in every dialog and banner: a
        // control or a line separator shows as a visible mark.
        lines.push_back({volume.path, utf8OneLine(volume.name) + " \u2014 " +
                                          freeText(volume.availableCapacity) + " free"});
    }
    return lines;
}

std::string trashLine(const TrashSummary& summary) {
    if (summary.itemCount < 1) return "Trash \u2014 Empty";
    return "Trash \u2014 " + std::to_string(summary.itemCount) +
           (summary.itemCount == 1 ? " item" : " items") + " \u00B7 " +
           freeText(summary.reclaimableSize);
}

std::string label(const std::optional<VolumeInfo>& bootVolume) {
    if (!bootVolume) return "Tarnwick";
    return freeText(bootVolume->availableCapacity) + " free";
}

}  // namespace tarnwick::MenuBarSummary
