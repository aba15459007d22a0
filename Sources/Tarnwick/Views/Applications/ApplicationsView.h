// ApplicationsView: the Applications tab, the uninstaller. A split: on the
// left the list pane (title, name search, the system-apps switch, the sort
// menu, "Rescan applications" and the list of installed applications, or a
// spinner while the first list is measured, or, when a finished load found
// nothing to list, what was looked for); on the right the selected
// application's detail pane (`ApplicationDetailView`) or, with nothing
// selected, an empty state. It binds the search, the switch and the sort
// order to `ApplicationsModel`, maps the list selection to the model's
// selected application, and loads the list when it appears and the model has
// no final list and no load running.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <set>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/ApplicationsModel.h"

class QCheckBox;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QSplitter;

namespace tarnwick {

class ApplicationDetailView;
class ApplicationListModel;
class EmptyStateView;
class IconCache;
class MenuButton;
class ScanRoad;

// Paints one application row: icon, name with the protected badge, the
// version line and the footprint. GUI thread.
class ApplicationRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    ApplicationRowDelegate(IconCache* icons, std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // The second line of a row: the version, then "· " and the relative
    // date when a last use is recorded (never on Linux).
    static QString detailText(const InstalledApp& app, Date now);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  signals:
    // An icon arrived; the list should draw again.
    void iconReady();

  private:
    IconCache* icons_;
    std::shared_ptr<Clock> clock_;
    mutable std::set<QString> requested_;
};

// GUI thread.
class ApplicationsView final : public QWidget {
    Q_OBJECT
  public:
    // Over the screen's model and the scan road (whose complete scan the
    // load measures with); `context` gives the icons, the clock and the file
    // actions.
    ApplicationsView(AppContext& context, ApplicationsModel& model, ScanRoad& scanRoad, QWidget* parent = nullptr);
    ~ApplicationsView() override;

    ApplicationsModel* model() const { return model_; }
    ApplicationListModel* listModel() const { return rows_; }
    QListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QCheckBox* systemAppsSwitch() const { return systemApps_; }
    MenuButton* sortButton() const { return sort_; }
    QPushButton* rescanButton() const { return rescan_; }
    ApplicationDetailView* detail() const { return detail_; }
    EmptyStateView* emptyState() const { return empty_; }
    // Whether the loading placeholder (not the list) is on screen.
    bool isShowingPlaceholder() const;
    // Whether the list pane says that nothing was found (and where it looked).
    bool isShowingNothingFound() const;
    EmptyStateView* nothingFound() const { return nothingFound_; }
    // The bundle path of the list's marked row, or empty.
    std::string markedPath() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::shared_ptr<const ScanResult> currentScan() const;
    QWidget* makeListPane();
    void updateLoading();
    void updateSort();
    void updateDetail();
    void syncSelection();
    void selectRow(int row);

    AppContext& context_;
    ScanRoad& scanRoad_;
    ApplicationsModel* model_;
    ApplicationListModel* rows_;
    QSplitter* split_;
    QLineEdit* search_ = nullptr;
    QCheckBox* systemApps_ = nullptr;
    MenuButton* sort_ = nullptr;
    QPushButton* rescan_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListView* list_ = nullptr;
    QStackedWidget* detailStack_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    EmptyStateView* nothingFound_ = nullptr;
    ApplicationDetailView* detail_ = nullptr;
    bool syncing_ = false;
};

}  // namespace tarnwick
