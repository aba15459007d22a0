#include "Tarnwick/Views/Settings/SettingsValues.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

namespace {

// The controls' declared defaults. The registered ones repeat what the
// settings store registers (a test keeps them equal); the three unregistered
// keys have only these.
const std::array<SettingsBinding, 18>& bindingTable() {
    static const std::array<SettingsBinding, 18> table = {{
        {settingskeys::theme, "system"},
        {settingskeys::sizeMode, "allocated"},
        {settingskeys::treemapDepth, 4},
        {settingskeys::showLabels, true},
        {settingskeys::colorMode, "category"},
        {settingskeys::showHiddenFiles, true},
        {settingskeys::crossFilesystemBoundaries, false},
        {settingskeys::descendIntoPackages, true},
        {settingskeys::scanExclusions, nlohmann::json::array()},
        {settingskeys::confirmBeforeTrash, true},
        {settingskeys::duplicateMinimumSizeBytes, 1'000'000},
        {settingskeys::largeFileThresholdBytes, 50'000'000},
        {settingskeys::lowDiskAlertsEnabled, false},
        {settingskeys::lowDiskAlertThresholdBytes, 10'000'000'000},
        {settingskeys::snapshotCadence, "off"},
        {settingskeys::snapshotScheduleRoot, "", false},
        {settingskeys::showMenuBarItem, true, false},
        {settingskeys::globalShortcutEnabled, false, false},
    }};
    return table;
}

}  // namespace

std::span<const SettingsBinding> settingsBindings() { return bindingTable(); }

nlohmann::json declaredDefault(std::string_view key) {
    for (const SettingsBinding& binding : bindingTable()) {
        if (binding.key == key) return binding.declaredDefault;
    }
    return nullptr;
}

nlohmann::json boundValue(const SettingsStore& store, std::string_view key) {
    if (std::optional<nlohmann::json> value = store.value(key)) return *value;
    return declaredDefault(key);
}

bool boundBool(const SettingsStore& store, std::string_view key) {
    // The store's own reading decides for a present value (a number or a
    // text counts as it does everywhere else); absent is the declared default.
    if (store.value(key)) return store.boolValue(key);
    return declaredDefault(key).is_boolean() && declaredDefault(key).get<bool>();
}

std::int64_t boundInteger(const SettingsStore& store, std::string_view key) {
    if (store.value(key)) return store.integerValue(key);
    const nlohmann::json fallback = declaredDefault(key);
    return fallback.is_number_integer() ? fallback.get<std::int64_t>() : 0;
}

std::string boundString(const SettingsStore& store, std::string_view key) {
    if (store.value(key)) return store.stringValue(key).value_or(std::string());
    const nlohmann::json fallback = declaredDefault(key);
    return fallback.is_string() ? fallback.get<std::string>() : std::string();
}

std::int64_t wholeUnits(std::int64_t bytes, std::int64_t unitBytes) {
    // C++ integer division truncates toward zero.
    return unitBytes > 0 ? bytes / unitBytes : 0;
}

std::int64_t unitsToBytes(std::int64_t units, std::int64_t unitBytes) {
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    if (unitBytes <= 0) return 0;
    if (units > highest / unitBytes) return highest;
    if (units < lowest / unitBytes) return lowest;
    return units * unitBytes;
}

std::int64_t lowDiskThresholdGB(std::int64_t bytes) {
    if (bytes < 2 * kBytesPerGB) return 1;
    return std::min<std::int64_t>(bytes / kBytesPerGB, 500);
}

std::int64_t lowDiskThresholdBytes(std::int64_t gigabytes) {
    return std::clamp<std::int64_t>(gigabytes, 1, 500) * kBytesPerGB;
}

QString versionText(const QString& projectVersion) {
    const QStringList parts = projectVersion.trimmed().split(QLatin1Char('.'));
    auto part = [&](int index) -> QString {
        if (index >= parts.size()) return QString();
        bool ok = false;
        const qulonglong number = parts.at(index).toULongLong(&ok);
        return ok ? QString::number(number) : QString();
    };
    QStringList shortParts;
    for (int i = 0; i < 3; ++i) {
        const QString text = part(i);
        shortParts << (text.isEmpty() ? QStringLiteral("0") : text);
    }
    QString build = part(3);
    if (build.isEmpty()) build = QStringLiteral("1");
    return shortParts.join(QLatin1Char('.')) + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString currentVersionLine(const QString& projectVersion) {
    return QStringLiteral("Current version: ") + versionText(projectVersion);
}

QString aboutVersionLine(const QString& projectVersion) {
    return QStringLiteral("Version ") + versionText(projectVersion);
}

}  // namespace tarnwick
