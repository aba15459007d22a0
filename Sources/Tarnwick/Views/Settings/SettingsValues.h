// SettingsValues: how the Settings window shows the stored settings: the
// whole-unit size conversions, the low-disk threshold in gigabytes and the
// version texts. The keys its controls bind, their declared defaults and the
// readings that fall back to them live with the settings (`settingskeys`,
// `boundValue` in TarnwickCore/Store/AppSettings.h).
#pragma once

#include <QString>

#include <cstdint>

#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

inline constexpr std::int64_t kBytesPerMB = 1'000'000;
inline constexpr std::int64_t kBytesPerGB = 1'000'000'000;

// `bytes` in whole decimal units of `unitBytes`, truncated toward zero.
std::int64_t wholeUnits(std::int64_t bytes, std::int64_t unitBytes);
// `units` × `unitBytes`, held in the 64-bit range.
std::int64_t unitsToBytes(std::int64_t units, std::int64_t unitBytes);

// The low-disk threshold as the stepper shows it: 1 below 2,000,000,000
// bytes (zero and negative counts included), else the whole gigabytes, at
// most 500.
std::int64_t lowDiskThresholdGB(std::int64_t bytes);
// The bytes stored for `gigabytes`: clamped to 1 ... 500, times 10^9.
std::int64_t lowDiskThresholdBytes(std::int64_t gigabytes);

// The version of the build as its texts show it, from the project version
// ("0.1.0", "1.2.3.45"): major.minor.patch (a missing or unreadable part
// reads 0), then " (", the fourth part when there is one else "1", ")".
QString versionText(const QString& projectVersion);
// "Current version: " + versionText.
QString currentVersionLine(const QString& projectVersion);
// "Version " + versionText.
QString aboutVersionLine(const QString& projectVersion);

}  // namespace tarnwick
