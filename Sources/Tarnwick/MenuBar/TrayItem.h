// TrayItem: the tray icon with its menu: the free space of each volume, the
// Trash, "Scan Home", "Open Tarnwick" and "Quit". Shown only while the setting
// `settingskeys::showMenuBarItem` is on and the desktop has a tray; a tray that appears
// later (a panel restarted) is noticed through the status-notifier watcher's
// name on the session bus.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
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
    // Asks the availability probe again and shows or hides the icon as the
    // last `setShown` wanted; runs whenever a status-notifier watcher appears
    // on or leaves the session bus.
    void recheckTray();
    // Replaces the availability probe (`QSystemTrayIcon::isSystemTrayAvailable`
    // by default); for tests.
    void setTrayProbe(std::function<bool()> probe);
    QSystemTrayIcon* icon() const { return icon_.get(); }

  signals:
    // The icon appeared or went away (the setting changed, a tray came or
    // went); the session keeps the window's last close quitting only while
    // there is no icon.
    void shownChanged(bool shown);

  private:
    void rebuild();
    void apply();

    EnvironmentModel& environment_;
    AppCommands& commands_;
    std::function<void()> openWindow_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<bool()> trayAvailable_;
    QDBusServiceWatcher* trayWatcher_ = nullptr;
    bool wanted_ = false;
};

}  // namespace tarnwick
