/*
 * Shows two switches kept in the settings store and one for starting at login, whose truth lies
 * with the autostart service. The stored switches go out through write() and come back through
 * reload(). The login switch goes through setLaunchAtLogin() to the service, which leaves the
 * outcome in launchEnabled_ and launchError_ for showLaunchState() to display. That state is read
 * again whenever the tab is shown, as the entry can change outside the application.
 */
#include "Tarnwick/Views/Settings/QuickSearchSettingsTab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPalette>
#include <QSignalBlocker>

#include <cmath>

#include "Tarnwick/Services/Autostart.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "Tarnwick/MenuBar/MenuBarSummary.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

QColor readableDangerText(const QPalette& palette) {
    return readableTextColor(Theme::danger(), palette.color(QPalette::WindowText), {palette.color(QPalette::Window)});
}

QuickSearchSettingsTab::QuickSearchSettingsTab(SettingsEnvironment environment, QWidget* parent)
    : SettingsForm(std::move(environment), parent) {
    QFormLayout* switches = addSection();
    menuBar_ = new QCheckBox(tr("Show tray icon"));
    menuBar_->setObjectName(utf8Text(settingskeys::showMenuBarItem));
    switches->addRow(menuBar_);
    connect(menuBar_, &QCheckBox::clicked, this, [this](bool on) { write(settingskeys::showMenuBarItem, on); });
    addHelp(switches, tr("Shows free space for every mounted volume, the Trash, and Scan Home."));
    shortcut_ = new QCheckBox(tr("Global shortcut Ctrl+Shift+Space"));
    shortcut_->setObjectName(utf8Text(settingskeys::globalShortcutEnabled));
    switches->addRow(shortcut_);
    connect(shortcut_, &QCheckBox::clicked, this,
            [this](bool on) { write(settingskeys::globalShortcutEnabled, on); });
    addHelp(switches, tr("Stored for now; the global hotkey is not wired up yet."));

    QFormLayout* login = addSection();
    launch_ = new QCheckBox(tr("Launch at login"));
    launch_->setObjectName(QStringLiteral("launchAtLogin"));
    login->addRow(launch_);
    // Bypasses write(), because this choice has no settings key.
    connect(launch_, &QCheckBox::clicked, this, [this](bool on) { setLaunchAtLogin(on); });
    error_ = makeHelpText(QString());
    error_->setTextFormat(Qt::PlainText);
    login->addRow(error_);
    // The colour is computed from the label's palette, so it has to be worked out anew when the
    // palette changes, for example from light to dark.
    style::followPalette(error_, [this] { error_->setColor(readableDangerText(error_->palette())); });

    endSections();
    launchEnabled_ = this->environment().services.autostart->isEnabled();
    reload();
    showLaunchState();
}

void QuickSearchSettingsTab::reload() {
    const SettingsStore& settings = store();
    {
        const QSignalBlocker block(menuBar_);
        // The same reading as the tray's: absent is on.
        menuBar_->setChecked(showMenuBarItemSetting(settings));
    }
    {
        const QSignalBlocker block(shortcut_);
        shortcut_->setChecked(boundBool(settings, settingskeys::globalShortcutEnabled));
    }
}

void QuickSearchSettingsTab::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // reload() doesn't cover the login switch, so its state is fetched here.
    launchEnabled_ = environment().services.autostart->isEnabled();
    showLaunchState();
}

void QuickSearchSettingsTab::setLaunchAtLogin(bool enabled) {
    Autostart& autostart = *environment().services.autostart;
    // A returned string means failure. The click has already ticked the box by then, so the
    // service is asked for the real state: if enabling failed and isEnabled() gives false,
    // showLaunchState() unticks it and shows the message. On success the old message is dropped
    // and the requested state is taken as it is.
    if (std::optional<std::string> failure = autostart.setEnabled(enabled)) {
        launchError_ = std::move(failure);
        launchEnabled_ = autostart.isEnabled();
    } else {
        launchError_.reset();
        launchEnabled_ = enabled;
    }
    showLaunchState();
}

void QuickSearchSettingsTab::showLaunchState() {
    {
        // Keeps a correction of the box from being announced as a change by its signals.
        const QSignalBlocker block(launch_);
        launch_->setChecked(launchEnabled_);
    }
    error_->setText(launchError_ ? QString::fromStdString(*launchError_) : QString());
    error_->setVisible(launchError_.has_value());
}

}  // namespace tarnwick
