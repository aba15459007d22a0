/*
 * Builds the settings page for application updates and keeps its widgets in step with the update
 * service. The constructor settles on one of two layouts: live controls when a service is present
 * and available, a notice otherwise. Clicks write straight through to the service, while readFlags
 * and showPublished bring its state back into the widgets. Both helpers dereference widgets that
 * exist in the controls layout alone, so showsControls() has to be true before they run.
 */
#include "Tarnwick/Views/Settings/UpdatesSettingsTab.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

#include <chrono>

#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"

namespace tarnwick {

QString lastCheckDescription(const std::optional<Date>& date) {
    if (!date) return QObject::tr("Never");
    // QDateTime counts whole milliseconds since the epoch, so any finer part of the date is cut
    // off here.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), QLocale::ShortFormat);
}

// The updater comes from the base class's environment because the parameter has already been moved
// into it; the parameter also hides the accessor, hence `this->`.
UpdatesSettingsTab::UpdatesSettingsTab(SettingsEnvironment environment, QWidget* parent)
    : SettingsForm(std::move(environment), parent), updater_(this->environment().updater) {
    if (updater_ && updater_->isAvailable()) {
        QFormLayout* automatic = addSection();
        checks_ = new QCheckBox(tr("Check for updates automatically"));
        automatic->addRow(checks_);
        addHelp(automatic, tr("While this is on, Tarnwick checks its update site every hour."));
        downloads_ = new QCheckBox(tr("Download and install updates automatically"));
        automatic->addRow(downloads_);
        addHelp(automatic, tr("Updates install when you quit, or with one click from the banner."));
        // `clicked` fires for the user's clicks but not for setChecked, so showing the service's
        // value never writes it back.
        connect(checks_, &QCheckBox::clicked, this, [this](bool on) {
            automaticallyChecks_ = on;
            updater_->setAutomaticallyChecksForUpdates(on);
            // Downloading depends on checking: with checks off the second switch is greyed out but
            // keeps its tick.
            downloads_->setEnabled(automaticallyChecks_ && updater_->isAvailable());
        });
        connect(downloads_, &QCheckBox::clicked, this, [this](bool on) {
            automaticallyDownloads_ = on;
            updater_->setAutomaticallyDownloadsUpdates(on);
        });

        QFormLayout* check = addSection();
        auto* row = new QHBoxLayout;
        checkNow_ = new QPushButton(tr("Check Now"));
        lastChecked_ = makeHelpText(QString());
        lastChecked_->setWordWrap(false);
        row->addWidget(checkNow_);
        row->addStretch(1);
        row->addWidget(lastChecked_);
        check->addRow(row);
        connect(checkNow_, &QPushButton::clicked, this, [this] { updater_->checkForUpdates(); });
        // The callback captures `this`, so the returned id is kept for the destructor to remove
        // it.
        observer_ = updater_->addChangeObserver([this] { showPublished(); });
        // The first fill comes last, once the widgets that both calls write to exist.
        readFlags();
        showPublished();
    } else {
        QFormLayout* notice = addSection();
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new SymbolView("exclamationmark.triangle", 14, style::Tone::secondary), 0, Qt::AlignVCenter);
        unavailable_ = new style::Label(tr("Updates are unavailable in this build"),
                                        style::font(style::TextStyle::body), style::Tone::secondary);
        row->addWidget(unavailable_, 1);
        notice->addRow(row);
        explanation_ = addHelp(notice, tr("Tarnwick does not update itself: updates come from your system's "
                                          "package manager."));
    }
    QFormLayout* version = addSection();
    version_ = makeHelpText(currentVersionLine(*this->environment().services.projectVersion));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->addRow(version_);
    endSections();
}

UpdatesSettingsTab::~UpdatesSettingsTab() {
    // An id of 0 means nothing was registered, as in the notice layout, where updater_ may still
    // be set. The service is shared and can outlive this tab, so the callback has to go first.
    if (updater_ && observer_ != 0) updater_->removeChangeObserver(observer_);
}

// Nothing to do here: showEvent and the observer do the refreshing.
void UpdatesSettingsTab::reload() {}

void UpdatesSettingsTab::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Changes made elsewhere show each time the tab comes up.
    if (showsControls()) {
        readFlags();
        showPublished();
    }
}

void UpdatesSettingsTab::readFlags() {
    automaticallyChecks_ = updater_->automaticallyChecksForUpdates();
    automaticallyDownloads_ = updater_->automaticallyDownloadsUpdates();
    {
        // Keeps setChecked from sending signals while the service's own value is being shown.
        const QSignalBlocker block(checks_);
        checks_->setChecked(automaticallyChecks_);
    }
    {
        const QSignalBlocker block(downloads_);
        downloads_->setChecked(automaticallyDownloads_);
    }
    downloads_->setEnabled(automaticallyChecks_ && updater_->isAvailable());
}

void UpdatesSettingsTab::showPublished() {
    checkNow_->setEnabled(updater_->canCheckForUpdates());
    lastChecked_->setText(tr("Last checked: ") + lastCheckDescription(updater_->lastUpdateCheckDate()));
}

}  // namespace tarnwick
