// Autostart: whether Tarnwick starts at login, as an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/tarnwick.desktop).
#pragma once

#include <optional>
#include <string>

namespace tarnwick {

// The login item. Any thread; calls block briefly on the file system.
class Autostart {
  public:
    virtual ~Autostart() = default;
    // Whether Tarnwick starts at login.
    virtual bool isEnabled() const = 0;
    // Writes or removes the entry; answers an error message on failure.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
};

// The `Exec` value that runs the program at `path` by the desktop-entry
// rules: double-quoted with ", `, $ and \ escaped, then the value escaping
// (\ doubled, a newline as \n), and % written as %%. Absent when `path` is not
// valid UTF-8.
std::optional<std::string> desktopExecValue(const std::string& path);

// The real login item: an autostart entry that runs `executablePath`.
class XdgAutostart final : public Autostart {
  public:
    // `configHome`: the XDG configuration folder ($XDG_CONFIG_HOME, else
    // ~/.config); `executablePath`: the running tarnwick-app's absolute path.
    XdgAutostart(std::string configHome, std::string executablePath);
    // The current user's: XDG_CONFIG_HOME when usable
    // (`platform::usableXdgBaseValue`: not relative, "/" or the home itself) or $HOME/.config.
    static std::string defaultConfigHome();

    // True when the entry exists and parses, with neither Hidden=true nor
    // X-GNOME-Autostart-enabled=false. An entry that is a symbolic link is
    // read where it leads.
    bool isEnabled() const override;
    // Enabling writes the entry atomically, through a symbolic link to the
    // file it leads to (`platform::writeFileAtomicallyThroughLinks`), and
    // fails, leaving it as it is, when the user made it or its folder
    // read-only; disabling removes it whatever its mode, as off means (an
    // entry already gone is success; a link is removed, not the file it
    // leads to).
    std::optional<std::string> setEnabled(bool enabled) override;

    // The entry's path.
    std::string entryPath() const;

  private:
    std::string configHome_;
    std::string executablePath_;
};

}  // namespace tarnwick
