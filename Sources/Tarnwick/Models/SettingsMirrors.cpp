/*
 * Keeps plain fields in step with the settings store through one static table, whose rows pair
 * accessors for the store with pointers to a field and its signal. Setters pick their row by index
 * and call assign with write-through on. load and syncFromDefaults walk the whole table through
 * reloadAll and reload, which end in the same assign with write-through off. Because both
 * directions meet in assign, the order of store, hook and signal is the same for each setting.
 */
#include "Tarnwick/Models/SettingsMirrors.h"

#include <algorithm>
#include <tuple>

namespace tarnwick {

// One mirrored setting: the stored key, the reading normalised to the
// mirror's value, the write, the field and its change signal. `assigned`,
// when set, runs after every assignment, before the change signal.
template <typename T>
struct SettingsMirrors::Row {
    AppSettings::Key key;
    // Plain function pointers, so the lambdas in the table cannot capture; they get the store or
    // the mirrors as an argument.
    T (*read)(const AppSettings&);
    void (*write)(AppSettings&, const T&);
    // A pointer to member: the row holds no value, so one table serves every instance.
    T SettingsMirrors::*field;
    void (SettingsMirrors::*changed)();
    void (*assigned)(SettingsMirrors&, const T&) = nullptr;
};

namespace {

using Mirrors = SettingsMirrors;

// Each row's place in the table, for the setters.
enum RowIndex : std::size_t {
    // The order must match the tuple in rows(). Swapping rows of different types fails to compile,
    // because assign deduces T from both row and value, but swapping two bool rows such as
    // kIncludeHidden and kCrossVolumes would compile and write the wrong setting.
    kSizeMode, kTreemapDepth, kIncludeHidden, kCrossVolumes,
    kExclusions, kTheme, kShowLabels, kColorMode, kRowCount,
};

}  // namespace

// The table: a setting is one row.
const auto& SettingsMirrors::rows() {
    // Built on the first call. The return type is deduced, so this definition must stay above the
    // functions that use it.
    static const auto table = std::make_tuple(
        Mirrors::Row<SizeMode>{
            AppSettings::Key::sizeMode,
            [](const AppSettings& s) { return s.sizeMode(); },
            [](AppSettings& s, const SizeMode& v) { s.setSizeMode(v); },
            &Mirrors::sizeMode_, &Mirrors::sizeModeChanged,
            [](Mirrors& m, const SizeMode& v) { emit m.sizeModeAssigned(v); }},
        Mirrors::Row<qint64>{
            AppSettings::Key::treemapDepth,
            [](const AppSettings& s) -> qint64 { return std::max<std::int64_t>(s.treemapDepth(), 1); },
            [](AppSettings& s, const qint64& v) { s.setTreemapDepth(v); },
            &Mirrors::treemapDepth_, &Mirrors::treemapDepthChanged},
        Mirrors::Row<bool>{
            AppSettings::Key::showHiddenFiles,
            [](const AppSettings& s) { return s.showHiddenFiles(); },
            [](AppSettings& s, const bool& v) { s.setShowHiddenFiles(v); },
            &Mirrors::includeHidden_, &Mirrors::includeHiddenChanged},
        Mirrors::Row<bool>{
            AppSettings::Key::crossFilesystemBoundaries,
            [](const AppSettings& s) { return s.crossFilesystemBoundaries(); },
            [](AppSettings& s, const bool& v) { s.setCrossFilesystemBoundaries(v); },
            &Mirrors::crossVolumes_, &Mirrors::crossVolumesChanged},
        Mirrors::Row<TextList>{
            AppSettings::Key::scanExclusions,
            [](const AppSettings& s) { return s.scanExclusions(); },
            [](AppSettings& s, const TextList& v) { s.setScanExclusions(v); },
            &Mirrors::exclusions_, &Mirrors::exclusionsChanged},
        Mirrors::Row<AppTheme>{
            AppSettings::Key::theme,
            [](const AppSettings& s) { return s.theme(); },
            [](AppSettings& s, const AppTheme& v) { s.setTheme(v); },
            &Mirrors::theme_, &Mirrors::themeChanged,
            [](Mirrors& m, const AppTheme&) {
                // The callback may be empty, and calling an empty std::function throws.
                if (m.themeAssigned_) m.themeAssigned_();
            }},
        Mirrors::Row<bool>{
            AppSettings::Key::showLabels,
            [](const AppSettings& s) { return s.showLabels(); },
            [](AppSettings& s, const bool& v) { s.setShowLabels(v); },
            &Mirrors::showLabels_, &Mirrors::showLabelsChanged},
        Mirrors::Row<ColorMode>{
            AppSettings::Key::colorMode,
            [](const AppSettings& s) { return colorModeFromStored(s.colorModeRawValue()); },
            [](AppSettings& s, const ColorMode& v) { s.setColorModeRawValue(std::string(rawValue(v))); },
            &Mirrors::colorMode_, &Mirrors::colorModeChanged});
    // Catches a row added without its enumerator, or the reverse; it compares counts, not order.
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(table)>> == kRowCount);
    return table;
}


SettingsMirrors::SettingsMirrors(AppSettings& settings, std::function<void()> themeAssigned,
                                 QObject* parent)
    : QObject(parent), settings_(settings), themeAssigned_(std::move(themeAssigned)) {}

template <typename T>
void SettingsMirrors::assign(const Row<T>& row, T value, bool writeThrough) {
    // Compared before the move below overwrites the old value.
    const bool changed = value != this->*row.field;
    this->*row.field = std::move(value);
    // Passes the field, since value has been moved from. The store is written before the hook and
    // signal, so a listener that reads it finds the new value.
    if (writeThrough) row.write(settings_, this->*row.field);
    // Setting the current size mode again still writes and emits sizeModeAssigned, but not
    // sizeModeChanged.
    if (row.assigned) row.assigned(*this, this->*row.field);
    if (changed) emit(this->*row.changed)();
}

template <typename T>
void SettingsMirrors::reload(const Row<T>& row, bool onlyWhenChanged) {
    // The value is compared after normalising: a stored depth of 0 reads as 1, so a mirror already
    // at 1 counts as unchanged.
    T value = row.read(settings_);
    // Leaving here skips the row's hook as well as its signal.
    if (onlyWhenChanged && value == this->*row.field) return;
    // What was read is never written back: a default stays unwritten, and a
    // value the reading could not use stays in the file as the user left it.
    assign(row, std::move(value), false);
}

void SettingsMirrors::reloadAll(bool onlyWhenChanged) {
    // The fold runs the rows in table order, so a listener to an early row's signal can still see
    // old values in later mirrors.
    std::apply([&](const auto&... row) { (reload(row, onlyWhenChanged), ...); }, rows());
}

// Unlike a sync, this runs the theme and size mode hooks even when the stored value equals the
// default.
void SettingsMirrors::load() { reloadAll(false); }

void SettingsMirrors::syncFromDefaults() { reloadAll(true); }

void SettingsMirrors::setSizeMode(SizeMode value) { assign(std::get<kSizeMode>(rows()), value, true); }
void SettingsMirrors::setTreemapDepth(qint64 value) { assign(std::get<kTreemapDepth>(rows()), value, true); }
void SettingsMirrors::setIncludeHidden(bool value) { assign(std::get<kIncludeHidden>(rows()), value, true); }
void SettingsMirrors::setCrossVolumes(bool value) { assign(std::get<kCrossVolumes>(rows()), value, true); }
void SettingsMirrors::setExclusions(const TextList& value) { assign(std::get<kExclusions>(rows()), value, true); }
void SettingsMirrors::setTheme(AppTheme value) { assign(std::get<kTheme>(rows()), value, true); }
void SettingsMirrors::setShowLabels(bool value) { assign(std::get<kShowLabels>(rows()), value, true); }
void SettingsMirrors::setColorMode(ColorMode value) { assign(std::get<kColorMode>(rows()), value, true); }

}  // namespace tarnwick
