// SnapshotsView: the Snapshots tab. A split of two panes over the screen's
// model (`SnapshotsModel`): on the left the header with "Capture Current
// Scan" and the list of stored snapshots (or its empty state); on the right
// the comparison of the BEFORE and AFTER sides: an instruction while a side
// is missing, else the total change, the threshold and nesting choices and
// the table of changed paths. The view keeps no state of its own: it shows
// the model's fields and calls the model for every action.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/SnapshotsModel.h"

class QCheckBox;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTableView;

namespace tarnwick {

class Chip;
class ElidedLabel;
class EmptyStateView;
class MenuButton;
class ScanRoad;
class SnapshotChangesModel;
class SnapshotListModel;
class SnapshotRowDelegate;
namespace style {
class Label;
}

// GUI thread.
class SnapshotsView final : public QWidget {
    Q_OBJECT
  public:
    // The pane widths: the list 300 to 420 (340 at first), the comparison at
    // least 480.
    static constexpr int kListMinimumWidth = 300;
    static constexpr int kListIdealWidth = 340;
    static constexpr int kListMaximumWidth = 420;
    static constexpr int kComparisonMinimumWidth = 480;

    // Which body the comparison pane shows.
    enum class ComparisonState { chooseBefore, chooseAfter, result };

    // Over the screen's model and the scan road (whose complete scan is
    // the one captured and compared); `context` gives the clock.
    SnapshotsView(AppContext& context, SnapshotsModel& model, ScanRoad& scanRoad, QWidget* parent = nullptr);
    ~SnapshotsView() override;

    SnapshotsModel* model() const { return model_; }
    ComparisonState comparisonState() const;
    // The instruction shown while a side is missing, or the "Nothing moved"
    // line of a result without visible changes.
    QString instructionText() const;
    QString totalText() const;
    QString comparingText() const;
    // Empty while the roots match.
    QString warningText() const;
    // A new context menu for the list's `row`, with its "Delete"; the caller
    // owns it. Null outside the list.
    QMenu* makeRowMenu(int row);

    // The comparison line: "Comparing " + the BEFORE time + " to " + "current
    // scan" or the AFTER time.
    static QString comparingLine(const SnapshotDelta& delta, bool afterIsCurrentScan);
    // The warning for two different roots, with both paths in curly quotes.
    static QString differentRootsWarning(const SnapshotDelta& delta);

  private:
    // The parts of the screen, made once by the constructor: the list pane
    // (its header with the capture chip, then the list or its empty state)
    // and the comparison pane (the instruction, or the result page).
    QWidget* makeListPane();
    QWidget* makeListHeader(QWidget* parent);
    QWidget* makeComparisonPane();
    QWidget* makeResultPage();

    std::shared_ptr<const ScanResult> currentScan() const;
    void updateScan();
    void updateError();
    void updateList();
    void updateSkipped();
    void updateComparison();
    void updateThreshold();
    void updateTableColours();

    AppContext& context_;
    ScanRoad& scanRoad_;
    QPointer<SnapshotsModel> model_;

    QSplitter* splitter_ = nullptr;
    Chip* capture_ = nullptr;
    style::Label* runScanFirst_ = nullptr;
    style::Label* error_ = nullptr;
    style::Label* skipped_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    QListView* list_ = nullptr;
    SnapshotListModel* rows_ = nullptr;
    SnapshotRowDelegate* delegate_ = nullptr;

    QStackedWidget* comparisonStack_ = nullptr;
    style::Label* instruction_ = nullptr;
    QWidget* warning_ = nullptr;
    style::Label* warningLabel_ = nullptr;
    style::Label* total_ = nullptr;
    ElidedLabel* comparing_ = nullptr;
    MenuButton* threshold_ = nullptr;
    QMenu* thresholdMenu_ = nullptr;
    QCheckBox* hideNested_ = nullptr;
    QStackedWidget* changesStack_ = nullptr;
    QTableView* table_ = nullptr;
    SnapshotChangesModel* changes_ = nullptr;
    style::Label* nothingMoved_ = nullptr;
};

}  // namespace tarnwick
