/*
 * Compares scan states, changes the hover and progress values, and turns enumeration cases into
 * texts and back. The setters store a value and emit its signal only when it differs, so a
 * repeated value wakes no listener. The texts live in constant tables: the accessors index them by
 * a case's position, while decoding searches them for a raw value. Writing JSON takes the raw
 * value; reading goes through decode, which throws for a text the table does not hold.
 */
#include "Tarnwick/Models/ModelTypes.h"

namespace tarnwick {

bool ScanState::operator==(const ScanState& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::complete:
            // The pointer test comes first and also covers two null results; the serials are read
            // only when both pointers are set. Two separate results that both have serial 7
            // therefore compare equal, while a null and a non-null result differ.
            return result_ == other.result_ ||
                   (result_ && other.result_ && result_->serial == other.result_->serial);
        case Kind::failed: return message_ == other.message_;
        case Kind::idle:
        case Kind::scanning: return true;
    }
    // Reached only when kind_ holds a value outside the enumeration, since every case above
    // returns.
    return false;
}

void HoverModel::setNode(NodeRef node) {
    // Identity is compared by raw pointer, so a handle to the node already held is dropped and the
    // stored one stays, whatever owner the new handle has.
    if (node.get() == node_.get()) return;
    node_ = std::move(node);
    emit nodeChanged();
}

void HoverModel::setPoint(std::optional<QPointF> point) {
    if (point == point_) return;
    point_ = point;
    emit pointChanged();
}

void HoverModel::clear() {
    // The node goes first, so a nodeChanged listener sees a null node while the old point may
    // still be set.
    setNode(nullptr);
    setPoint(std::nullopt);
}

void ScanProgressModel::setProgress(const ScanProgress& progress) {
    if (progress == progress_) return;
    progress_ = progress;
    emit progressChanged();
}

void ScanProgressModel::setIndeterminate(bool indeterminate) {
    if (indeterminate == isIndeterminate_) return;
    isIndeterminate_ = indeterminate;
    emit isIndeterminateChanged();
}

// Each setter emits for itself, so a progressChanged listener can still read the previous
// indeterminate flag here.
void ScanProgressModel::reset() {
    setProgress(ScanProgress{});
    setIndeterminate(true);
}

namespace {

// Rows must stand in declaration order, because caseInfo picks a row by caseIndex and does not
// compare the value field: VizMode::icicle has index 2 and must be the third row. The raw values
// are also what from_json matches, so changing one makes JSON text written earlier fail to decode.
constexpr std::array<CaseInfo<VizMode>, kVizModeCount> kVizModes{{
    {VizMode::treemap, "treemap", "Treemap", "square.grid.2x2.fill",
     "Every file as a rectangle, sized by bytes"},
    {VizMode::sunburst, "sunburst", "Sunburst", "circle.circle.fill",
     "Rings radiating out from the scan root"},
    {VizMode::icicle, "icicle", "Icicle", "square.stack.3d.down.right",
     "Depth top to bottom, size left to right"},
    {VizMode::bars, "bars", "Bars", "chart.bar.doc.horizontal.fill", "The biggest items, ranked"},
    {VizMode::table, "table", "Table", "list.bullet.rectangle", "Sortable columns, keyboard friendly"},
    {VizMode::folders, "folders", "Folders", "rectangle.split.3x1",
     "Browse folder by folder, sized as you go"},
}};
static_assert(hasOneRowPerCase(kVizModes, &CaseInfo<VizMode>::value));

constexpr std::array<CaseInfo<WorkspaceTab>, kWorkspaceTabCount> kWorkspaceTabs{{
    {WorkspaceTab::explore, "explore", "Explore", "square.grid.2x2.fill", ""},
    {WorkspaceTab::spaceSavers, "spaceSavers", "Space Savers", "sparkles", ""},
    {WorkspaceTab::duplicates, "duplicates", "Duplicates", "doc.on.doc.fill", ""},
    {WorkspaceTab::applications, "applications", "Applications", "app.badge", ""},
    {WorkspaceTab::snapshots, "snapshots", "Snapshots", "clock.arrow.circlepath", ""},
    {WorkspaceTab::monitor, "monitor", "Monitor", "waveform.path.ecg", ""},
}};
static_assert(hasOneRowPerCase(kWorkspaceTabs, &CaseInfo<WorkspaceTab>::value));

constexpr std::array<CaseInfo<ColorMode>, kColorModeCount> kColorModes{{
    {ColorMode::category, "category", "Category", "", ""},
    {ColorMode::depth, "depth", "Depth", "", ""},
    {ColorMode::size, "size", "Size", "", ""},
}};
static_assert(hasOneRowPerCase(kColorModes, &CaseInfo<ColorMode>::value));

constexpr std::array<CaseInfo<BarsScope>, kBarsScopeCount> kBarsScopes{{
    {BarsScope::children, "children", "Children", "", ""},
    {BarsScope::largestFiles, "largestFiles", "Largest files", "", ""},
    {BarsScope::largestFolders, "largestFolders", "Largest folders", "", ""},
}};
static_assert(hasOneRowPerCase(kBarsScopes, &CaseInfo<BarsScope>::value));

// sizeModeTexts reads the row at caseIndex(mode) without looking at the mode field, so a row out
// of order would show another mode's texts.
constexpr std::array<SizeModeTexts, caseCount<SizeMode>> kSizeModeTexts{{
    {SizeMode::apparent, "Logical (apparent)", "Show Logical Size", "Showing logical size", "Logical Size"},
    {SizeMode::allocated, "Size on Disk", "Show Size on Disk", "Showing size on disk", "Size on Disk"},
    {SizeMode::reclaimable, "Reclaimable", "Show Reclaimable Size", "Showing space that would be freed",
     "Reclaimable"},
}};
static_assert(hasOneRowPerCase(kSizeModeTexts, &SizeModeTexts::mode));

template <typename Enum>
void decode(const nlohmann::json& json, Enum& value) {
    if (!json.is_string()) {
        throw nlohmann::json::type_error::create(302, "a raw value must be a text", &json);
    }
    const auto decoded = fromRawValue<Enum>(json.get_ref<const std::string&>());
    if (!decoded) {
        throw nlohmann::json::type_error::create(
            302, "\"" + json.get<std::string>() + "\" names no case", &json);
    }
    // Assigned last, so a throw above leaves the caller's value as it was.
    value = *decoded;
}

}  // namespace

template <>
std::span<const CaseInfo<VizMode>> caseTable<VizMode>() { return kVizModes; }
template <>
std::span<const CaseInfo<WorkspaceTab>> caseTable<WorkspaceTab>() { return kWorkspaceTabs; }
template <>
std::span<const CaseInfo<ColorMode>> caseTable<ColorMode>() { return kColorModes; }
template <>
std::span<const CaseInfo<BarsScope>> caseTable<BarsScope>() { return kBarsScopes; }

std::string_view rawValue(VizMode mode) { return caseInfo(mode).rawValue; }
std::string_view rawValue(WorkspaceTab tab) { return caseInfo(tab).rawValue; }
std::string_view rawValue(ColorMode mode) { return caseInfo(mode).rawValue; }
std::string_view rawValue(BarsScope scope) { return caseInfo(scope).rawValue; }
std::string_view title(VizMode mode) { return caseInfo(mode).title; }
std::string_view title(WorkspaceTab tab) { return caseInfo(tab).title; }
std::string_view label(ColorMode mode) { return caseInfo(mode).title; }
std::string_view label(BarsScope scope) { return caseInfo(scope).title; }
std::string_view symbolName(VizMode mode) { return caseInfo(mode).symbolName; }
std::string_view symbolName(WorkspaceTab tab) { return caseInfo(tab).symbolName; }
std::string_view description(VizMode mode) { return caseInfo(mode).description; }

std::span<const SizeModeTexts> sizeModeTextTable() { return kSizeModeTexts; }
const SizeModeTexts& sizeModeTexts(SizeMode mode) { return kSizeModeTexts[caseIndex(mode)]; }

// The text "depth" gives depth, while "Depth", an empty text or an unknown one gives category.
// Unlike in from_json, a text without a match is no error here.
ColorMode colorModeFromStored(std::string_view text) {
    return fromRawValue<ColorMode>(text).value_or(ColorMode::category);
}

void to_json(nlohmann::json& json, VizMode mode) { json = std::string(rawValue(mode)); }
void from_json(const nlohmann::json& json, VizMode& mode) { decode(json, mode); }
void to_json(nlohmann::json& json, WorkspaceTab tab) { json = std::string(rawValue(tab)); }
void from_json(const nlohmann::json& json, WorkspaceTab& tab) { decode(json, tab); }
void to_json(nlohmann::json& json, ColorMode mode) { json = std::string(rawValue(mode)); }
void from_json(const nlohmann::json& json, ColorMode& mode) { decode(json, mode); }

}  // namespace tarnwick
