// Appearance: follows the desktop's light or dark choice and the `theme`
// setting, and puts the matching palette on the application. The desktop's
// choice is the freedesktop portal's `color-scheme` (read without blocking and
// followed live); without an answer from the portal, a GTK theme name ending in
// "-dark" means dark; else light.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "Tarnwick/Views/Components/Palettes.h"
#include "TarnwickCore/Store/AppSettings.h"

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace tarnwick {

// The portal's `color-scheme` value inside a D-Bus answer, unwrapping nested
// variants: dark for 1, light for 2, std::nullopt for 0 ("no preference"),
// any other number or anything that is not a number.
std::optional<Appearance> appearanceFromColorScheme(const QVariant& value);

// The GTK fallback. `gtkThemeVariable` is the GTK_THEME environment value: when
// it is not empty it decides alone (dark when its name ends in "-dark" or it
// names the ":dark" variant). Otherwise `settingsIni`, the text of
// gtk-3.0/settings.ini, decides: dark when its [Settings] group sets
// gtk-application-prefer-dark-theme to true (or 1) or gtk-theme-name to a name
// ending in "-dark". Names compare without regard to case. Else light.
Appearance gtkAppearance(const QString& gtkThemeVariable, const QString& settingsIni);

// The same from this process's environment: GTK_THEME, then
// $XDG_CONFIG_HOME/gtk-3.0/settings.ini (default ~/.config); a missing or
// unreadable file counts as empty. Reads a small local file; GUI thread safe.
Appearance gtkAppearanceFromEnvironment();

// Decides the application's appearance from the `theme` setting and the
// desktop's choice and applies it. "light" and "dark" force their palette;
// "system" follows the desktop, also when the desktop changes its mind later.
//
// On creation it asks the portal (org.freedesktop.portal.Desktop,
// /org/freedesktop/portal/desktop, org.freedesktop.portal.Settings.Read of
// org.freedesktop.appearance color-scheme) asynchronously with a short
// time-out; once the bus has answered (with the value or an error) it listens
// to the portal's SettingChanged signal. Until the first answer
// (or the fallback after an error, a time-out or "no preference") the desktop's
// choice is unknown and "system" shows light. Nothing here blocks the GUI
// thread. Lives on the GUI thread.
class AppearanceFollower : public QObject {
    Q_OBJECT
  public:
    struct Options {
        // The session bus to ask; absent: QDBusConnection::sessionBus().
        std::optional<QDBusConnection> bus;
        // How long the portal may take to answer.
        int portalTimeoutMs = 1000;
        // What applying an appearance does; empty: applyAppearancePalette().
        std::function<void(Appearance)> apply;
    };

    explicit AppearanceFollower(QObject* parent = nullptr);
    explicit AppearanceFollower(Options options, QObject* parent = nullptr);
    ~AppearanceFollower() override;

    // Sets the `theme` setting's value and applies the appearance it gives
    // now; the hook of AppModel::applyAppearance().
    void setTheme(AppTheme theme);
    AppTheme theme() const { return theme_; }

    // The desktop's choice; std::nullopt until the portal (or the fallback)
    // has answered.
    std::optional<Appearance> desktopAppearance() const { return desktop_; }

    // The appearance last applied; std::nullopt before the first setTheme().
    std::optional<Appearance> appearance() const { return applied_; }

  signals:
    // Emitted after a different appearance has been applied.
    void appearanceChanged(tarnwick::Appearance appearance);
    // Emitted when the desktop's choice becomes known or changes.
    void desktopAppearanceChanged();

  private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

  private:
    void readPortal();
    void portalAnswered(QDBusPendingCallWatcher* watcher);
    void setDesktop(Appearance appearance);
    void applyChoice();

    Options options_;
    QDBusConnection bus_;
    AppTheme theme_ = AppTheme::system;
    bool themeSet_ = false;
    std::optional<Appearance> desktop_;
    std::optional<Appearance> applied_;
    bool listening_ = false;
};

}  // namespace tarnwick
