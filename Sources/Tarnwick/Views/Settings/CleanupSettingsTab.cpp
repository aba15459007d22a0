/*
 * Builds the form for the Trash confirmation and two size limits and ties it to the settings store
 * in both directions. A user's action goes from the control's signal through write() to the
 * control's key, and reload() brings the stored values back into the controls. The store keeps
 * both sizes in bytes while the steppers count megabytes, so unitsToBytes() on the way out and
 * wholeUnits() on the way in must use the same kBytesPerMB.
 */
#include "Tarnwick/Views/Settings/CleanupSettingsTab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

CleanupSettingsTab::CleanupSettingsTab(SettingsEnvironment environment, QWidget* parent)
    : SettingsForm(std::move(environment), parent) {
    QFormLayout* trash = addSection();
    confirm_ = new QCheckBox(tr("Confirm before moving safe items to Trash"));
    confirm_->setObjectName(utf8Text(settingskeys::confirmBeforeTrash));
    trash->addRow(confirm_);
    // QCheckBox emits clicked for a user's action and not for setChecked(), so filling the box in
    // reload() can't write the key.
    connect(confirm_, &QCheckBox::clicked, this, [this](bool on) { write(settingskeys::confirmBeforeTrash, on); });
    addHelp(trash, tr("Protected-location warnings (the scan root, your settings folders, system folders, mount points, etc.) always "
                      "show regardless of this setting."));

    QFormLayout* duplicates = addSection();
    duplicateMinimum_ = new StepperRow(
        [](std::int64_t mb) { return tr("Duplicate minimum size: %1 MB").arg(mb); }, 1, 1000, 1);
    duplicateMinimum_->setObjectName(utf8Text(settingskeys::duplicateMinimumSizeBytes));
    duplicates->addRow(duplicateMinimum_);
    connect(duplicateMinimum_, &StepperRow::valueStepped, this, [this](std::int64_t mb) {
        // The label counts megabytes but the key holds bytes: 5 decimal megabytes on the stepper
        // are stored as 5,000,000.
        write(settingskeys::duplicateMinimumSizeBytes, unitsToBytes(mb, kBytesPerMB));
    });
    addHelp(duplicates, tr("Starting minimum size for the Duplicates tab; its own picker can still change it per scan."));

    QFormLayout* large = addSection();
    largeFile_ = new StepperRow([](std::int64_t mb) { return tr("Large-file threshold: %1 MB").arg(mb); }, 10,
                                5000, 10);
    largeFile_->setObjectName(utf8Text(settingskeys::largeFileThresholdBytes));
    large->addRow(largeFile_);
    connect(largeFile_, &StepperRow::valueStepped, this, [this](std::int64_t mb) {
        write(settingskeys::largeFileThresholdBytes, unitsToBytes(mb, kBytesPerMB));
    });
    addHelp(large, tr("Files at or above this size are surfaced in Space Savers."));

    endSections();
    // Runs last because it dereferences all three controls.
    reload();
}

void CleanupSettingsTab::reload() {
    const SettingsStore& settings = store();
    {
        const QSignalBlocker block(confirm_);
        confirm_->setChecked(boundBool(settings, settingskeys::confirmBeforeTrash));
    }
    {
        const QSignalBlocker block(duplicateMinimum_);
        // Showing a size writes nothing back, so a stored byte count that isn't a whole number of
        // megabytes keeps its exact value until the user steps the row.
        duplicateMinimum_->setValue(wholeUnits(boundInteger(settings, settingskeys::duplicateMinimumSizeBytes), kBytesPerMB));
    }
    {
        const QSignalBlocker block(largeFile_);
        largeFile_->setValue(wholeUnits(boundInteger(settings, settingskeys::largeFileThresholdBytes), kBytesPerMB));
    }
}

}  // namespace tarnwick
