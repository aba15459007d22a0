// InspectorView: the Explore screen's side panel. It inspects the selected
// node (`NodeInspector`: header, path, unreadable warning, details, storage,
// breakdown, largest files and actions) or, with nothing selected, summarises
// the focused folder and the scan (`FocusSummaryInspector`). Both show the
// volume that holds the item (`VolumePurgeableSection`) and count their
// subtree with `SubtreeStatsState`.
#pragma once

#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Views/Explore/InspectorSubtreeStats.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/System/DiskInfo.h"

class QPushButton;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class ElidedLabel;
class FileActions;
class FileIconView;
class NamedFilesInspector;
class PathText;
class IconCache;
class RowButton;
class StatRow;
struct AppContext;

namespace style {
class Label;
}

// The "Storage" section: the figures of the volume that holds a path, or
// nothing when no volume holds it. Linux has no purgeable space, so the
// section shows the volume's used, available and total bytes. GUI thread.
class VolumePurgeableSection : public QWidget {
    Q_OBJECT
  public:
    VolumePurgeableSection(const std::vector<VolumeInfo>& volumes, const std::string& path,
                           QWidget* parent = nullptr);

    // The volume holding `path` (raw bytes): among the volumes mounted at "/",
    // at `path` itself or at a folder above it, the one with the longest
    // mount path; the earlier one on equal lengths; none without a candidate.
    static std::optional<VolumeInfo> volume(const std::string& path,
                                            const std::vector<VolumeInfo>& volumes);

    // The volume shown, or none (the section is then hidden).
    const std::optional<VolumeInfo>& shownVolume() const { return volume_; }
    // The shown figure of `label` ("Used", "Available", "Total"); empty when absent.
    QString figure(const QString& label) const;
    QString caption() const;

  private:
    std::optional<VolumeInfo> volume_;
    std::vector<StatRow*> rows_;
    style::Label* caption_ = nullptr;
};

// "Calculating…" with a spinner, shown while a large subtree is counted.
class SubtreeStatsPlaceholder : public QWidget {
    Q_OBJECT
  public:
    explicit SubtreeStatsPlaceholder(QWidget* parent = nullptr);
};

// The node inspector: one node of the shown tree. The panel keeps one while
// the selection moves between nodes (`setNode`); its statistics state carries
// over and shows only for the key it was computed for. GUI thread.
class NodeInspector : public QWidget {
    Q_OBJECT
  public:
    // `actions` carries out the file actions; it must outlive the inspector
    // (may be null: the buttons then do nothing). `icons` null: the icon
    // view's default.
    NodeInspector(AppModel& model, std::shared_ptr<FileActions> actions, IconCache* icons,
                  NodeRef node, QWidget* parent = nullptr);

    const NodeRef& node() const { return node_; }
    void setNode(NodeRef node);
    // Takes the panel out of service as it is replaced: it answers none of
    // the model's changes from now on (a change in the same turn would
    // build what nobody sees) and is deleted once control returns to the
    // event loop.
    void retire();

    // The kind line under the name: "Folder", or the category's name.
    const QString& headerKind() const { return headerKind_; }
    // For tests and the panel: the details as label and value pairs.
    std::vector<std::pair<QString, QString>> details() const;
    // The texts of the visible action buttons, in order.
    QStringList actionTitles() const;
    // The button with `title`, or null.
    QPushButton* actionButton(const QString& title) const;
    // The cleanup toggle's title; empty when there is no toggle.
    QString toggleTitle() const;
    // The line under the path of an item in the Trash ("In the Trash"):
    // moved there since the scan, or found inside a Trash folder by the scan.
    static QString inTrashText();
    // That line as shown; empty when the item is not in the Trash.
    QString trashNote() const;
    // The names shown in the largest-files list, in order.
    QStringList largestNames() const;
    // Whether the "Calculating…" placeholder shows.
    bool showsPlaceholder() const;
    // Whether the category breakdown (legend) shows, and its rows.
    bool showsBreakdown() const;
    std::vector<QStringList> breakdownRows() const;
    // Whether the unreadable warning shows, and whether its button does.
    bool showsUnreadableWarning() const;
    bool showsAccessButton() const;
    VolumePurgeableSection* storageSection() const { return storage_; }
    const SubtreeStatsState& statsState() const { return stats_; }

  private:
    // One row of the largest-files list.
    struct LargestRow {
        RowButton* button = nullptr;
        FileIconView* icon = nullptr;
        ElidedLabel* name = nullptr;
        style::Label* size = nullptr;
    };

    // What decides which sections and actions a node's panel has; two
    // nodes of one shape are shown by the same widgets.
    struct Shape {
        std::vector<QString> detailLabels;
        bool inTrash = false;
        bool inTrashFolder = false;
        bool removed = false;
        bool unreadable = false;
        bool withChildren = false;
        bool operator==(const Shape&) const = default;
    };

    // The node, or what its sections are built from, changed: builds anew.
    void inputsChanged();
    Shape shapeOf(const FileNode& node, const std::vector<std::pair<QString, QString>>& details) const;
    // Shows `node_` in the sections built for a node of the same shape:
    // the header, the path, the figures and the statistics change in place.
    void showInPlace(std::vector<std::pair<QString, QString>> details);
    // Only the figures may have changed (the removed set, the size mode, the
    // focus): recounts and updates the shown sections in place.
    void figuresChanged();
    // The removed set changed: as `figuresChanged`, except that sections the
    // change altered (the node itself went to the Trash) are built on the
    // next turn of the event loop, not in the change's own turn.
    void removedNodesChanged();
    void rebuild();
    // Puts the current details, breakdown and largest files into the built
    // sections, keeping every widget whose section stays; rebuilds when the
    // sections differ from the built ones. With `rebuildLater` and the same
    // detail rows, the figures go into the rows at once and the sections
    // are built on the next turn of the event loop (once for any number of
    // such refreshes); otherwise at once.
    void refresh(bool rebuildLater = false);
    void showStatistics();
    void showLargest(const std::vector<NodeRef>& files);
    std::vector<std::pair<QString, QString>> currentDetails() const;
    void updateToggle();
    QWidget* buildActions();
    std::string terminalPath() const;

    AppModel& model_;
    std::shared_ptr<FileActions> actions_;
    IconCache* icons_;
    NodeRef node_;
    SubtreeStatsState stats_;
    QVBoxLayout* stack_;
    QString headerKind_;
    // What the built sections show; empty before the first build.
    std::optional<Shape> shape_;
    FileIconView* headerIcon_ = nullptr;
    ElidedLabel* headerName_ = nullptr;
    style::Label* headerKindLabel_ = nullptr;
    PathText* path_ = nullptr;
    std::vector<std::pair<QString, QString>> details_;
    std::vector<StatRow*> detailRows_;
    std::vector<QPushButton*> gridButtons_;
    QPushButton* toggle_ = nullptr;
    style::Label* trashNote_ = nullptr;
    QStringList largestNames_;
    std::vector<NodeRef> largestFiles_;
    std::vector<LargestRow> largestRows_;
    QWidget* largestGroup_ = nullptr;
    QVBoxLayout* largestList_ = nullptr;
    QVBoxLayout* colours_ = nullptr;
    QWidget* actionsBox_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* legend_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* accessButton_ = nullptr;
    VolumePurgeableSection* storage_ = nullptr;
    bool rebuildPending_ = false;
    bool retired_ = false;
};

// The focus summary: the focused folder with its breakdown, the scan's
// figures and the storage of the volume that holds the focus. A new one is
// made each time the selection clears. GUI thread.
class FocusSummaryInspector : public QWidget {
    Q_OBJECT
  public:
    FocusSummaryInspector(AppModel& model, std::shared_ptr<FileActions> actions, IconCache* icons,
                          QWidget* parent = nullptr);

    // The scan lines as label and value pairs; empty without a complete scan.
    std::vector<std::pair<QString, QString>> scanLines() const;
    // Whether the focus group shows, the placeholder, the legend.
    bool showsFocus() const;
    // The focus's size under its name; empty without a focus.
    const QString& focusSizeText() const { return focusSize_; }
    // The legend's rows; empty while it is not shown.
    std::vector<QStringList> breakdownRows() const;
    bool showsPlaceholder() const;
    bool showsBreakdown() const;
    // The "Grant Full Disk Access" button, or null when it is not shown.
    QPushButton* accessButton() const { return accessButton_; }
    VolumePurgeableSection* storageSection() const { return storage_; }
    // The path the storage section looks up.
    std::string storagePath() const;
    const SubtreeStatsState& statsState() const { return stats_; }

  private:
    // The focus, the scan or the access changed: builds anew.
    void inputsChanged();
    // Only the figures may have changed (the removed set, the size mode):
    // recounts and updates the shown sections in place.
    void figuresChanged();
    void rebuild();
    // Puts the current figures into the built sections; rebuilds when the
    // focus or the scan lines' rows differ from the built ones.
    void refresh();
    void showStatistics();
    std::vector<std::pair<QString, QString>> currentScanLines() const;

    AppModel& model_;
    std::shared_ptr<FileActions> actions_;
    IconCache* icons_;
    SubtreeStatsState stats_;
    QVBoxLayout* stack_;
    std::vector<std::pair<QString, QString>> scanLines_;
    std::vector<StatRow*> scanRows_;
    QString focusSize_;
    // The focus the sections were built for (identity only).
    const FileNode* shownFocus_ = nullptr;
    style::Label* focusSizeLabel_ = nullptr;
    QVBoxLayout* colours_ = nullptr;
    QWidget* focusGroup_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* legend_ = nullptr;
    QPushButton* accessButton_ = nullptr;
    VolumePurgeableSection* storage_ = nullptr;
};

// The panel: a scroll area on the window's secondary background holding the
// node inspector of the selection or the focus summary. GUI thread.
class InspectorView : public QScrollArea {
    Q_OBJECT
  public:
    // The panel's width in the result layout.
    static constexpr int kWidth = 300;

    InspectorView(AppContext& context, QWidget* parent = nullptr);

    // The shown content: exactly one of them is non-null, except while the
    // panel is hidden (switched off, or its screen not shown): then neither
    // exists, nothing is counted and the model is not followed; showing the
    // panel again builds the content for the model as it is then.
    NodeInspector* nodeInspector() const { return nodeInspector_; }
    FocusSummaryInspector* focusSummary() const { return focusSummary_; }
    // The content while a folder's named-files entry is selected, else null.
    NamedFilesInspector* namedFilesInspector() const { return namedFiles_; }

    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void selectionChanged();
    void pause();
    void resume();

    AppModel& model_;
    std::shared_ptr<FileActions> actions_;
    IconCache* icons_;
    QVBoxLayout* content_;
    QMetaObject::Connection listening_;
    NodeInspector* nodeInspector_ = nullptr;
    FocusSummaryInspector* focusSummary_ = nullptr;
    NamedFilesInspector* namedFiles_ = nullptr;
    // The tree whose link index the named files shown wait for, or null.
    const FileTree* linksAwaited_ = nullptr;
};

}  // namespace tarnwick
