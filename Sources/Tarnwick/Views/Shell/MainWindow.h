// MainWindow: the application's main window: titled "Tarnwick", 1400 × 900 at
// first where the screen has room for it (smaller and centred where it has
// not), with the menus and the content view's place (which
// `installMainContent` of ContentView.h fills). Showing it runs the
// start-up tasks that hand the model to the actions and start the schedule.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSize>

namespace tarnwick {

class AppCommands;
class AppLaunchBridge;
class AppMenus;
class AppModel;

// The main window. Lives on the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // A window with the menus of `commands` (made by the composition root;
    // they must outlive the window) for their context's model; null, or
    // commands without a model: a bare frame.
    explicit MainWindow(AppCommands* commands = nullptr, QWidget* parent = nullptr);

    // The menus; null without a model.
    AppMenus* menus() const { return menus_; }
    // The commands' shared actions, which the menus, the toolbar, the tray
    // and context menus add; null without a model.
    AppCommands* commands() const { return commands_; }
    // Where the main content goes; empty until it is built.
    QWidget* contentSlot() const { return contentSlot_; }
    // Shows, raises and activates the window (also one closed to the tray).
    void bringToFront();
    // Where showing the window hands over the model and finds a waiting
    // folder; null: nowhere. It must outlive the window.
    void setLaunchBridge(AppLaunchBridge* bridge) { launch_ = bridge; }

    // The size the window opens at where the screen has room for it.
    static constexpr QSize kOpeningSize{1400, 900};
    // The whole window's smallest size (menus and toolbar included) where the
    // screen has room for it; the sidebar collapses and the panes scroll below.
    static constexpr QSize kMinimumSize{1000, 700};
    // Room kept for the window manager's frame (title bar, borders), which is
    // not known before the window is first shown.
    static constexpr QSize kFrameAllowance{16, 48};

    // Where the window opens on a screen whose available area is `available`:
    // at `kOpeningSize` when that and its frame fit, otherwise at most 90 % of
    // the available width and height; centred in the area either way.
    static QRect openingGeometry(const QRect& available);
    // The window's minimum on that screen: `kMinimumSize`, never more than
    // the opening size, so that the window always fits.
    static QSize minimumSizeFor(const QRect& available);
    // Gives the window its minimum and opening geometry for a screen whose
    // available area is `available`. The constructor does this for the
    // window's screen.
    void fitToScreen(const QRect& available);

  signals:
    // Emitted each time the window is shown anew (opened, or reopened after
    // a close); not when it is merely un-minimised.
    void shown();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppModel* model_ = nullptr;
    AppMenus* menus_ = nullptr;
    AppCommands* commands_ = nullptr;
    AppLaunchBridge* launch_ = nullptr;
    QWidget* contentSlot_ = nullptr;
};

}  // namespace tarnwick
