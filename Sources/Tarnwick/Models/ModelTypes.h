// ModelTypes: the small value types the application model is built from: what a
// scan request names (ScanTarget), where the model's scan stands (ScanState),
// the hovered node (HoverModel), the running scan's progress
// (ScanProgressModel), and the four choices that shape the main window
// (VizMode, WorkspaceTab, ColorMode, BarsScope) with their raw values, titles,
// symbols and descriptions, and the texts of the size modes.
#pragma once

// moc cannot parse the standard library's concepts header that the engine's
// headers reach; it needs none of their declarations.
#ifndef Q_MOC_RUN
#include "TarnwickCore/Scan/ScanTypes.h"

#include <nlohmann/json.hpp>
#endif

#include <QObject>
#include <QPointF>

#include "TarnwickCore/Support/EnumCases.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// ---------------------------------------------------------------------------
// ScanTarget

// What a scan request names. Equal when the kinds are equal and, for `volume`
// and `folder`, the paths are equal: a volume and a folder with the same path
// differ.
class ScanTarget {
public:
    enum class Kind { volume, folder, home, fullMac };

    // A volume by its mount path (raw bytes).
    static ScanTarget volume(std::string mountPath) { return {Kind::volume, std::move(mountPath)}; }
    // A folder by its path (raw bytes).
    static ScanTarget folder(std::string path) { return {Kind::folder, std::move(path)}; }
    // The user's home folder.
    static ScanTarget home() { return {Kind::home, {}}; }
    // The whole computer.
    static ScanTarget fullMac() { return {Kind::fullMac, {}}; }

    Kind kind() const { return kind_; }
    // The path of a `volume` or `folder` target; empty for the others.
    const std::string& path() const { return path_; }

    bool operator==(const ScanTarget&) const = default;

private:
    ScanTarget(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
    Kind kind_;
    std::string path_;
};

// ---------------------------------------------------------------------------
// ScanState

// Where the model's scan stands. A `complete` state shares its finished scan.
class ScanState {
public:
    enum class Kind { complete, failed, idle, scanning };

    // A new model's state.
    ScanState() = default;
    static ScanState idle() { return {}; }
    static ScanState scanning() { return ScanState(Kind::scanning, nullptr, {}); }
    // A failed scan with the message shown to the user (UTF-8).
    static ScanState failed(std::string message) {
        return ScanState(Kind::failed, nullptr, std::move(message));
    }
    // A finished scan; `result` must not be null.
    static ScanState complete(std::shared_ptr<const ScanResult> result) {
        return ScanState(Kind::complete, std::move(result), {});
    }

    Kind kind() const { return kind_; }
    // The finished scan of a `complete` state; null otherwise.
    const std::shared_ptr<const ScanResult>& result() const { return result_; }
    // The message of a `failed` state; empty otherwise.
    const std::string& message() const { return message_; }

    // Same kind, and for `complete` the same scan (by serial), for `failed` the
    // same message.
    bool operator==(const ScanState& other) const;

private:
    ScanState(Kind kind, std::shared_ptr<const ScanResult> result, std::string message)
        : kind_(kind), result_(std::move(result)), message_(std::move(message)) {}
    Kind kind_ = Kind::idle;
    std::shared_ptr<const ScanResult> result_;
    std::string message_;
};

// ---------------------------------------------------------------------------
// HoverModel

// What the pointer is over in the current visualization. GUI thread only.
class HoverModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::NodeRef node READ node WRITE setNode NOTIFY nodeChanged)
    Q_PROPERTY(std::optional<QPointF> point READ point WRITE setPoint NOTIFY pointChanged)
public:
    explicit HoverModel(QObject* parent = nullptr) : QObject(parent) {}

    // The hovered node, or null. Holding it keeps its tree alive.
    const NodeRef& node() const { return node_; }
    // Emits `nodeChanged` only when the node's identity changes.
    void setNode(NodeRef node);
    // The pointer in the hovering view's coordinates, or none.
    const std::optional<QPointF>& point() const { return point_; }
    // Emits `pointChanged` only when the value changes.
    void setPoint(std::optional<QPointF> point);
    // Clears both (each emits only when it held something).
    void clear();

signals:
    void nodeChanged();
    void pointChanged();

private:
    NodeRef node_;
    std::optional<QPointF> point_;
};

// ---------------------------------------------------------------------------
// ScanProgressModel

// The running scan's live progress. GUI thread only.
class ScanProgressModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::ScanProgress progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool isIndeterminate READ isIndeterminate WRITE setIndeterminate NOTIFY
                   isIndeterminateChanged)
public:
    explicit ScanProgressModel(QObject* parent = nullptr) : QObject(parent) {}

    // All zero, empty current path and not finished at first.
    const ScanProgress& progress() const { return progress_; }
    // Emits `progressChanged` only when some field differs.
    void setProgress(const ScanProgress& progress);
    // True until the first progress value of a scan arrives.
    bool isIndeterminate() const { return isIndeterminate_; }
    void setIndeterminate(bool indeterminate);
    // The all-zero progress, indeterminate.
    void reset();

signals:
    void progressChanged();
    void isIndeterminateChanged();

private:
    ScanProgress progress_;
    bool isIndeterminate_ = true;
};

// ---------------------------------------------------------------------------
// The workspace enumerations

// Each enumeration's count sizes the tables keyed by it; every such table
// checks with a `static_assert` that it has one row per case, so a case added
// here stops the build until each table has its row (docs/application-layers.md
// lists them).

// Which visualization the Explore tab shows.
enum class VizMode { treemap, sunburst, icicle, bars, table, folders };
inline constexpr std::size_t kVizModeCount = caseCount<VizMode>;
// Which workspace tab is open.
enum class WorkspaceTab { explore, spaceSavers, duplicates, applications, snapshots, monitor };
inline constexpr std::size_t kWorkspaceTabCount = caseCount<WorkspaceTab>;
// How the visualizations colour items. The only one of the four that is stored.
enum class ColorMode { category, depth, size };
inline constexpr std::size_t kColorModeCount = caseCount<ColorMode>;
// What the bars view ranks.
enum class BarsScope { children, largestFiles, largestFolders };
inline constexpr std::size_t kBarsScopeCount = caseCount<BarsScope>;

// One case of a workspace enumeration with its texts. `title` is the title or,
// for ColorMode and BarsScope, the picker's label; `symbolName` and
// `description` are empty where the case has none.
template <typename Enum>
struct CaseInfo {
    Enum value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbolName;
    std::string_view description;
};

// The cases of an enumeration in declaration order (specialised for the four).
template <typename Enum>
std::span<const CaseInfo<Enum>> caseTable();

template <>
std::span<const CaseInfo<VizMode>> caseTable<VizMode>();
template <>
std::span<const CaseInfo<WorkspaceTab>> caseTable<WorkspaceTab>();
template <>
std::span<const CaseInfo<ColorMode>> caseTable<ColorMode>();
template <>
std::span<const CaseInfo<BarsScope>> caseTable<BarsScope>();

// The texts of one case. A value of no case stops a debug build.
template <typename Enum>
const CaseInfo<Enum>& caseInfo(Enum value) {
    return caseTable<Enum>()[caseIndex(value)];
}

// The case whose raw value is exactly `text` (no case folding, no trimming), or none.
template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view text) {
    for (const auto& info : caseTable<Enum>()) {
        if (info.rawValue == text) return info.value;
    }
    return std::nullopt;
}

std::string_view rawValue(VizMode mode);
std::string_view rawValue(WorkspaceTab tab);
std::string_view rawValue(ColorMode mode);
std::string_view rawValue(BarsScope scope);
std::string_view title(VizMode mode);
std::string_view title(WorkspaceTab tab);
std::string_view label(ColorMode mode);
std::string_view label(BarsScope scope);
std::string_view symbolName(VizMode mode);
std::string_view symbolName(WorkspaceTab tab);
std::string_view description(VizMode mode);

// The texts of a size mode (the engine's `SizeMode`), one column per place
// the mode is chosen in. One row per mode, in declaration order: the Settings
// window, the toolbar and the View menu list the modes from this table.
struct SizeModeTexts {
    SizeMode mode;
    std::string_view settingsLabel;  // the General tab's choice: "Size on Disk"
    std::string_view toolbarEntry;   // the toolbar's size menu: "Show Size on Disk"
    std::string_view toolbarHelp;    // the toolbar button's tooltip: "Showing size on disk"
    std::string_view menuTitle;      // the View menu's command: "Size on Disk"
};

// Every size mode's texts, row i for case i.
std::span<const SizeModeTexts> sizeModeTextTable();
// The texts of one mode. A value of no case stops a debug build.
const SizeModeTexts& sizeModeTexts(SizeMode mode);

// A stored colour mode: the case for its raw value, `category` for anything else.
ColorMode colorModeFromStored(std::string_view text);

// JSON coding of VizMode, WorkspaceTab and ColorMode as their raw value text.
// Decoding a text that names no case (or a value that is no text) throws
// nlohmann::json::type_error; catch it where the text comes from outside.
void to_json(nlohmann::json& json, VizMode mode);
void from_json(const nlohmann::json& json, VizMode& mode);
void to_json(nlohmann::json& json, WorkspaceTab tab);
void from_json(const nlohmann::json& json, WorkspaceTab& tab);
void to_json(nlohmann::json& json, ColorMode mode);
void from_json(const nlohmann::json& json, ColorMode& mode);

}  // namespace tarnwick
