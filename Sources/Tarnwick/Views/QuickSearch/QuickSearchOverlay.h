// QuickSearchOverlay: the quick-search panel. A search field, the filter chip
// rows and example queries, the results (start view, "Searching…", "No
// Results" or the list of hits) and a footer of keyboard hints with the
// result count. The user opens, shows in the file manager, previews, copies
// or shows in Tarnwick the hit they pick, with the keyboard or the mouse.
//
// The main window's quick-search layer makes the panel each time the overlay
// opens, gives it its frame (the layer paints the dimmed backdrop, so the
// panel fills exactly that frame and paints none of its own) and deletes it
// when the overlay closes. The panel owns its `QuickSearchModel`, made anew
// at each showing over the current scan root. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Tarnwick/Models/QuickSearchModel.h"

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace tarnwick {

struct AppContext;
class Chip;
class FileActions;
class NavigationModel;
class ScanRoad;
class Spinner;
class QuickSearchRows;

class QuickSearchOverlay final : public QWidget {
    Q_OBJECT
  public:
    // A panel over the current scan root of `scanRoad`, which it follows;
    // "Show in Tarnwick" and closing go through `navigation`; actions go
    // through `context.fileActions`, time through `context.clock`. `services`
    // overrides the model's services (tests pass fakes); its empty clock
    // takes the context's. The context and both parts outlive the panel.
    QuickSearchOverlay(AppContext& context, NavigationModel& navigation, ScanRoad& scanRoad,
                       QuickSearchModel::Services services, QWidget* parent = nullptr);
    QuickSearchOverlay(AppContext& context, NavigationModel& navigation, ScanRoad& scanRoad,
                       QWidget* parent = nullptr);
    ~QuickSearchOverlay() override;

    // The panel's background: the window's colour at 85 % opacity, so that
    // the screen below shows through a little.
    static QColor panelBackground(const QPalette& palette);

    QuickSearchModel& model() const { return *model_; }

    // Which content the results area shows.
    enum class ResultsState { start, searching, noResults, list };
    ResultsState resultsState() const;
    // "1 result", else the count and " results".
    static QString resultCountText(std::size_t count);

    // The selected result, when the selection lies within the results.
    std::optional<QuickSearchResult> selectedResult() const;
    // Moves the selection by `step`, clamped to the results; nothing without results.
    void moveSelection(int step);
    // Opens the selected result with its default application and closes.
    void openSelected();
    // Shows the selected result in the file manager; the panel stays.
    void revealSelected();
    // Shows `result` in Tarnwick when it is a node of the current tree (a
    // hit from a replaced tree is looked up by path there), then closes;
    // anything else is ignored.
    void showInTarnwick(const QuickSearchResult& result);
    // Cancels the search and asks the main window to close the overlay.
    void close();

    // The parts, for tests and screenshots.
    QLineEdit* searchField() const { return field_; }
    QListView* resultList() const { return list_; }
    QLabel* countLabel() const { return countLabel_; }
    // The hover bar's buttons for the row under the pointer.
    QToolButton* hoverButton(const QString& toolTip) const;
    // Puts the hover bar on row `row` (-1: none), as the pointer does.
    void hoverRow(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Handles one key press; true when it is consumed.
    bool handleKeyPress(QKeyEvent* event);
    // Whether a key is one the panel takes before any shortcut.
    static bool isPanelKey(const QKeyEvent* event);
    QWidget* makeSearchRow();
    QWidget* makeChipsArea();
    QWidget* makeResultsArea();
    QWidget* makeFooter();
    void refreshChips();
    void refreshResults();
    void scrollToSelection();
    void placeHoverBar();
    FileActions* actions() const;

    AppContext& context_;
    NavigationModel& navigation_;
    ScanRoad& scanRoad_;
    std::unique_ptr<QuickSearchModel> model_;
    QLineEdit* field_ = nullptr;
    Spinner* spinner_ = nullptr;
    QStackedWidget* results_ = nullptr;
    QListView* list_ = nullptr;
    QuickSearchRows* rows_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QWidget* hoverBar_ = nullptr;
    QToolButton* showInTarnwickButton_ = nullptr;
    QVariantAnimation* scroll_ = nullptr;
    int hoveredRow_ = -1;
    std::vector<std::pair<Chip*, std::function<bool()>>> chips_;
};

}  // namespace tarnwick
