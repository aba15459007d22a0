// MainToolbar: the main window's one toolbar group: back, the breadcrumb, the
// search control that opens quick search, Rescan, the visualization picker,
// the size-mode menu, the share menu and the inspector switch. Each control
// reads or writes one member of the application model or calls one of its
// operations; the toolbar keeps no state of its own and binds no key.
#pragma once

#include <QAbstractButton>
#include <QToolBar>


class QAction;
class QMenu;
class QToolButton;

namespace tarnwick {

class AppCommands;
class NavigationModel;
class ScanRoad;
class SettingsMirrors;
class EnvironmentModel;
class BreadcrumbBar;
class SegmentedControl;

// A plain button drawn as a search field: a magnifying glass and "Search
// files and folders…" in 11-pixel secondary text on a rounded background of
// the primary colour at 6 %; 140 to 220 pixels wide, 28 high.
class SearchFieldButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SearchFieldButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The toolbar. GUI thread.
class MainToolbar final : public QToolBar {
    Q_OBJECT
  public:
    // Back, Rescan, the share menu and the inspector switch use the shared
    // actions of `commands` (which must outlive the toolbar).
    MainToolbar(NavigationModel& navigation, SettingsMirrors& mirrors, ScanRoad& scanRoad,
                EnvironmentModel& environment, AppCommands& commands, QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    BreadcrumbBar* breadcrumb() const { return breadcrumb_; }
    SearchFieldButton* searchField() const { return search_; }
    QToolButton* rescanButton() const { return rescan_; }
    SegmentedControl* vizPicker() const { return vizPicker_; }
    // Whether the visualization picker is present (Explore with a complete scan).
    bool isVizPickerPresent() const;
    QToolButton* sizeMenuButton() const { return sizeButton_; }
    QMenu* sizeMenu() const { return sizeMenu_; }
    QToolButton* shareMenuButton() const { return shareButton_; }
    QMenu* shareMenu() const { return shareMenu_; }
    QToolButton* inspectorButton() const { return inspector_; }

  private:
    QToolButton* squareButton(const char* symbol, const QString& help);
    QToolButton* menuButton(const char* symbol, QMenu* menu);
    // Makes `button` trigger the command's action and be enabled with it.
    void bindToCommand(QToolButton* button, QAction* action);
    void updateVizPicker();
    void updateSizeMode();
    void applyIcons();

    NavigationModel& navigation_;
    SettingsMirrors& mirrors_;
    ScanRoad& scanRoad_;
    EnvironmentModel& environment_;
    AppCommands* commands_ = nullptr;
    QToolButton* back_ = nullptr;
    BreadcrumbBar* breadcrumb_ = nullptr;
    SearchFieldButton* search_ = nullptr;
    QToolButton* rescan_ = nullptr;
    SegmentedControl* vizPicker_ = nullptr;
    QAction* vizPickerAction_ = nullptr;
    QToolButton* sizeButton_ = nullptr;
    QMenu* sizeMenu_ = nullptr;
    QToolButton* shareButton_ = nullptr;
    QMenu* shareMenu_ = nullptr;
    QToolButton* inspector_ = nullptr;
};

}  // namespace tarnwick
