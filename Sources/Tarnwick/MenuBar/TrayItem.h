// TrayItem: the tray icon with its menu: the free space of each volume, the
// Trash, "Scan Home", "Open Tarnwick" and "Quit". Shown only while the setting
// "tw.showMenuBarItem" is on and the desktop has a tray.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tarnwick {

class AppCommands;
class EnvironmentModel;

// GUI thread. The menu's texts follow the environment's volumes, boot volume
// and Trash summary.
class TrayItem final : public QObject {
    Q_OBJECT
  public:
    // `openWindow` shows, raises and activates the main window; "Scan Home"
    // and "Quit" are the shared actions of `commands`, which outlives the
    // item.
    TrayItem(EnvironmentModel& environment, AppCommands& commands, std::function<void()> openWindow,
             QObject* parent = nullptr);
    ~TrayItem() override;

    // The menu (also built where no tray exists, for tests).
    QMenu* menu() const { return menu_.get(); }
    // The icon's tooltip, which stands for the label (trays show no text).
    QString tooltip() const;
    // Shows the icon when `wanted` and a tray exists; hides it otherwise.
    // Returns whether it is shown.
    bool setShown(bool wanted);
    bool isShown() const;

  private:
    void rebuild();

    EnvironmentModel& environment_;
    AppCommands& commands_;
    std::function<void()> openWindow_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace tarnwick
