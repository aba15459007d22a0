// The application model's value types and workspace modes: what a scan request
// names (`ScanTarget`), where the scan stands (`ScanState`), the hovered node
// (`HoverModel`), the running scan's progress (`ScanProgressModel`) and the four
// workspace enumerations.
#pragma once

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// What a scan request names.
struct ScanTarget {
    enum class Kind { volume, folder, home, fullMac };
    Kind kind = Kind::home;
    std::string path;  // `volume` and `folder` only

    static ScanTarget volume(std::string path) { return {Kind::volume, std::move(path)}; }
    static ScanTarget folder(std::string path) { return {Kind::folder, std::move(path)}; }
    static ScanTarget home() { return {Kind::home, {}}; }
    static ScanTarget fullMac() { return {Kind::fullMac, {}}; }

    bool operator==(const ScanTarget&) const = default;
};

// Where the model's scan stands. Equal by kind, a complete state by its
// result's serial, a failed one by its message.
struct ScanState {
    enum class Kind { complete, failed, idle, scanning };
    Kind kind = Kind::idle;
    std::shared_ptr<const ScanResult> result;  // `complete` only
    std::string message;                       // `failed` only

    static ScanState complete(std::shared_ptr<const ScanResult> result) {
        return {Kind::complete, std::move(result), {}};
    }
    static ScanState failed(std::string message) { return {Kind::failed, nullptr, std::move(message)}; }
    static ScanState idle() { return {}; }
    static ScanState scanning() { return {Kind::scanning, nullptr, {}}; }

    bool operator==(const ScanState& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::complete) {
            return result && other.result && result->serial == other.result->serial;
        }
        return kind != Kind::failed || message == other.message;
    }
};

// The hovered node and pointer position. GUI thread only.
class HoverModel final : public QObject {
    Q_OBJECT
  public:
    explicit HoverModel(QObject* parent = nullptr) : QObject(parent) {}
    const NodeRef& node() const { return node_; }
    // Notifies only when the identity changes.
    void setNode(NodeRef node) {
        if (node.get() == node_.get()) return;
        node_ = std::move(node);
        emit nodeChanged();
    }
    const std::optional<QPointF>& point() const { return point_; }
    void setPoint(std::optional<QPointF> point) {
        if (point == point_) return;
        point_ = point;
        emit pointChanged();
    }

  signals:
    void nodeChanged();
    void pointChanged();

  private:
    NodeRef node_;
    std::optional<QPointF> point_;
};

// The live progress of the running scan. GUI thread only.
class ScanProgressModel final : public QObject {
    Q_OBJECT
  public:
    explicit ScanProgressModel(QObject* parent = nullptr) : QObject(parent) {}
    const ScanProgress& progress() const { return progress_; }
    void setProgress(const ScanProgress& progress) {
        if (progress == progress_) return;
        progress_ = progress;
        emit progressChanged();
    }
    bool isIndeterminate() const { return isIndeterminate_; }
    void setIndeterminate(bool value) {
        if (value == isIndeterminate_) return;
        isIndeterminate_ = value;
        emit isIndeterminateChanged();
    }
    // All-zero progress, indeterminate.
    void reset() {
        setProgress(ScanProgress{});
        setIndeterminate(true);
    }

  signals:
    void progressChanged();
    void isIndeterminateChanged();

  private:
    ScanProgress progress_;
    bool isIndeterminate_ = true;
};

enum class VizMode { treemap, sunburst, icicle, bars, table, folders };
enum class WorkspaceTab { explore, spaceSavers, duplicates, applications, snapshots, monitor };
enum class ColorMode { category, depth, size };
enum class BarsScope { children, largestFiles, largestFolders };

// "category", "depth" or "size".
inline std::string_view rawValue(ColorMode mode) {
    switch (mode) {
        case ColorMode::depth:
            return "depth";
        case ColorMode::size:
            return "size";
        case ColorMode::category:
            break;
    }
    return "category";
}

}  // namespace tarnwick
