/*
 * Shows two groups of settings, low-disk alerts and automatic snapshots, and keeps them in step
 * with the settings store. A user's action writes to the store; reload() carries the stored values
 * back into the controls. Changes to the alert settings, wherever they were made, pass through
 * checkLowDiskChanges(), which compares them with the pair last seen and tells the alert service
 * only of real differences. The constructor must fill in that pair before its first reload().
 */
#include "Tarnwick/Views/Settings/AlertsSettingsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/DiskAlertService.h"
#include "Tarnwick/Services/Notifier.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Store/SnapshotSchedule.h"

namespace tarnwick {

namespace {

constexpr std::string_view kLastScheduledSnapshotAtKey =
    AppSettings::storedKey(AppSettings::Key::lastScheduledSnapshotAt);

}  // namespace

AlertsSettingsTab::AlertsSettingsTab(SettingsEnvironment environment, QWidget* parent)
    : SettingsForm(std::move(environment), parent) {
    QFormLayout* alerts = addSection();
    enabled_ = new QCheckBox(tr("Low-disk alerts"));
    enabled_->setObjectName(utf8Text(settingskeys::lowDiskAlertsEnabled));
    alerts->addRow(enabled_);
    // The clicked signal comes from the user and not from setChecked(), so reload() cannot start a
    // write here. If a reload has already dealt with the write, checkLowDiskChanges() finds
    // nothing new and does nothing.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        write(settingskeys::lowDiskAlertsEnabled, on);
        checkLowDiskChanges();
    });
    threshold_ = new StepperRow([](std::int64_t gb) { return tr("Alert below %1 GB free").arg(gb); }, 1, 500, 1);
    threshold_->setObjectName(utf8Text(settingskeys::lowDiskAlertThresholdBytes));
    alerts->addRow(threshold_);
    // The row counts in whole GB while the store holds bytes, so the value is converted here and
    // converted back in reload().
    connect(threshold_, &StepperRow::valueStepped, this, [this](std::int64_t gb) {
        write(settingskeys::lowDiskAlertThresholdBytes, lowDiskThresholdBytes(gb));
        checkLowDiskChanges();
    });
    addHelp(alerts, tr("Notified once when a volume drops below this. It stays quiet until free space climbs 10% "
                       "above the threshold."));
    test_ = new QPushButton(tr("Send a test notification"));
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test_);
    testRow->addStretch(1);
    alerts->addRow(testRow);
    connect(test_, &QPushButton::clicked, this, [this] {
        // The service is looked up at each click; without one the button does nothing.
        if (DiskAlertService* service = this->environment().diskAlerts) service->sendTestNotification();
    });

    QFormLayout* snapshots = addSection();
    snapshots->addRow(new QLabel(tr("Automatic snapshots")));
    cadence_ = new QComboBox;
    cadence_->setObjectName(utf8Text(settingskeys::snapshotCadence));
    // The items follow the order of kAllSnapshotCadences, because cadenceChosen() uses the item's
    // index in that array. The raw value kept as item data is what reload() searches for.
    for (SnapshotCadence cadence : kAllSnapshotCadences) cadence_->addItem(utf8Text(displayName(cadence)), utf8Text(rawValue(cadence)));
    snapshots->addRow(tr("Schedule"), cadence_);
    connect(cadence_, &QComboBox::activated, this, [this](int index) { cadenceChosen(index); });
    root_ = new ElidedLabel(QString(), style::font(style::TextStyle::caption), style::Tone::primary);
    // Ignoring the width hint keeps a long path from widening the form.
    root_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    root_->setObjectName(utf8Text(settingskeys::snapshotScheduleRoot));
    snapshots->addRow(tr("Scan"), root_);
    choose_ = new QPushButton(tr("Choose Folder\u2026"));
    useHome_ = new QPushButton(tr("Use Home Folder"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(choose_);
    buttons->addWidget(useHome_);
    buttons->addStretch(1);
    snapshots->addRow(buttons);
    connect(choose_, &QPushButton::clicked, this, [this] { chooseRoot(); });
    // An empty root stands for the home folder. The reload then shows that name and disables this
    // button.
    connect(useHome_, &QPushButton::clicked, this, [this] { write(settingskeys::snapshotScheduleRoot, ""); reload(); });
    addHelp(snapshots, tr("Runs only while Tarnwick is open. There is no background helper; a missed day or week is "
                          "taken the next time the app is running and the interval has passed."));

    endSections();
    // What the handlers compare with: the values as the tab found them, so
    // that merely showing the tab runs none of them.
    lastEnabled_ = boundBool(store(), settingskeys::lowDiskAlertsEnabled);
    lastThreshold_ = boundInteger(store(), settingskeys::lowDiskAlertThresholdBytes);
    reload();
}

QString AlertsSettingsTab::rootText() const {
    return rootPath_.empty() ? tr("Home folder") : QString::fromStdString(rootPath_);
}

// Copies the stored values into the controls with their signals blocked, so that showing a value
// is not taken for the user changing it.
void AlertsSettingsTab::reload() {
    const SettingsStore& settings = store();
    {
        const QSignalBlocker block(enabled_);
        enabled_->setChecked(boundBool(settings, settingskeys::lowDiskAlertsEnabled));
    }
    {
        const QSignalBlocker block(threshold_);
        threshold_->setValue(lowDiskThresholdGB(boundInteger(settings, settingskeys::lowDiskAlertThresholdBytes)));
    }
    {
        const QSignalBlocker block(cadence_);
        // Stored text that names no cadence is shown as off.
        const SnapshotCadence cadence =
            snapshotCadenceFromRawValue(boundString(settings, settingskeys::snapshotCadence)).value_or(SnapshotCadence::off);
        const int index = cadence_->findData(utf8Text(rawValue(cadence)));
        cadence_->setCurrentIndex(index >= 0 ? index : 0);
    }
    rootPath_ = boundString(settings, settingskeys::snapshotScheduleRoot);
    root_->setText(rootText());
    useHome_->setEnabled(!rootPath_.empty());
    // A change made elsewhere (another program, a put-back write) reaches the
    // alert service as one made here does.
    checkLowDiskChanges();
}

void AlertsSettingsTab::checkLowDiskChanges() {
    // The settings-changed signal names no key and also follows writes of
    // equal values: only a real change of either stored value counts.
    const bool enabled = boundBool(store(), settingskeys::lowDiskAlertsEnabled);
    const std::int64_t threshold = boundInteger(store(), settingskeys::lowDiskAlertThresholdBytes);
    const bool enabledChanged = enabled != lastEnabled_;
    const bool thresholdChanged = threshold != lastThreshold_;
    // Remembered before the handlers run, since a handler can lead back here through reload().
    // With the old values still in place the same change would be reported again.
    lastEnabled_ = enabled;
    lastThreshold_ = threshold;
    if (enabledChanged) switchChanged(enabled);
    if (thresholdChanged && environment().onLowDiskSettingsChanged) environment().onLowDiskSettingsChanged();
}

// Switching off, or having no usable notifier, tells the alert service at once. Switching on first
// asks for permission: when granted, the service is told; when refused, the setting goes back to
// off.
void AlertsSettingsTab::switchChanged(bool on) {
    const std::function<void()>& action = environment().onLowDiskSettingsChanged;
    const std::shared_ptr<Notifier>& notifier = environment().notifier;
    if (!on || !notifier || !notifier->isAvailable()) {
        if (action) action();
        return;
    }
    // The answer may come after the window closed: it is still written, and
    // the alert service still learns of it, without the tab.
    QPointer<AlertsSettingsTab> self(this);
    // The callback captures the store and the action by value. Although `action` is a reference
    // here, the capture copies the function itself, so it can still be called after the tab is
    // gone.
    notifier->requestAuthorization([self, store = environment().store, action](bool granted) {
        if (granted) {
            if (action) action();
            return;
        }
        if (self) {
            self->write(settingskeys::lowDiskAlertsEnabled, false);
            self->reload();  // shows it off and runs the switched-off handler
            return;
        }
        // With no tab left there is no reload to notice the change, so the action is called
        // directly.
        store->set(settingskeys::lowDiskAlertsEnabled, false);
        if (action) action();
    });
}

// Stores the chosen schedule and, when it goes from off to on, starts the interval now. From off
// to daily, the first snapshot is due a day from now; from daily to weekly, the time of the last
// one is kept.
void AlertsSettingsTab::cadenceChosen(int index) {
    if (index < 0 || index >= int(kAllSnapshotCadences.size())) return;
    const SnapshotCadence chosen = kAllSnapshotCadences[std::size_t(index)];
    // Read before the write below replaces it. A setting never stored counts as off.
    const std::optional<std::string> before = store().stringValue(settingskeys::snapshotCadence);
    write(settingskeys::snapshotCadence, std::string(rawValue(chosen)));
    const bool wasOn = before && (*before == rawValue(SnapshotCadence::daily) || *before == rawValue(SnapshotCadence::weekly));
    if (wasOn || chosen == SnapshotCadence::off) return;
    // Switched on: the first automatic snapshot comes one interval from now.
    const Date now = environment().clock->now();
    writeWith(kLastScheduledSnapshotAtKey,
              [&] { AppSettings(environment().store, false).setLastScheduledSnapshotAt(now); });
    if (environment().notifier && environment().notifier->isAvailable()) {
        // The answer is not used: the schedule stays on even if notifications are refused.
        environment().notifier->requestAuthorization([](bool) {});
    }
}

void AlertsSettingsTab::chooseRoot() {
    if (!environment().presenter) return;
    FolderPanel panel;
    panel.prompt = tr("Choose");
    // The panel opens at the current root, or at the home folder when none is set.
    panel.directory = rootPath_.empty() ? homeFolderOrRoot() : rootPath_;
    QPointer<AlertsSettingsTab> self(this);
    environment().presenter->chooseFolder(panel, [self](std::optional<std::string> path) {
        // The tab may be gone by the time the panel answers, and an answer without a path leaves
        // the root as it was.
        if (!self || !path) return;
        self->write(settingskeys::snapshotScheduleRoot, *path);
        self->reload();
    });
}

}  // namespace tarnwick
