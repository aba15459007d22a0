/*
 * Builds the form for the two scan switches, the list of excluded folders and the disk access
 * notice. The switches write their keys directly. Exclusions are held in exclusions_, and adding
 * or removing a folder passes a changed copy to storeExclusions(), which replaces the member,
 * writes it and rebuilds the rows. The access notice is separate from the store: it shows status_,
 * which is taken from the environment model at construction and again on each show event.
 */
#include "Tarnwick/Views/Settings/ScanningSettingsTab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Views/Components/PathText.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

namespace {

// The key doubles as the object name, and reload() reads it back to know which setting a box
// shows. Renaming a box would therefore make it load a different key.
QCheckBox* addSwitch(QFormLayout* section, const QString& text, std::string_view key) {
    auto* box = new QCheckBox(text);
    box->setObjectName(utf8Text(key));
    section->addRow(box);
    return box;
}

}  // namespace

ScanningSettingsTab::ScanningSettingsTab(EnvironmentModel& environmentModel,
                                         SettingsEnvironment environment, QWidget* parent)
    : SettingsForm(std::move(environment), parent), environmentModel_(environmentModel) {
    QFormLayout* switches = addSection();
    hidden_ = addSwitch(switches, tr("Include hidden files"), settingskeys::showHiddenFiles);
    boundaries_ = addSwitch(switches, tr("Cross volume boundaries"), settingskeys::crossFilesystemBoundaries);
    // Linux has no package folders: no switch to descend into them.
    const std::pair<QCheckBox*, std::string_view> bound[] = {
        {hidden_, settingskeys::showHiddenFiles},
        {boundaries_, settingskeys::crossFilesystemBoundaries},
    };
    for (const auto& [box, key] : bound) {
        // The key is captured as a copy, because the `bound` array is gone by the time a click
        // arrives.
        connect(box, &QCheckBox::clicked, this, [this, key = key](bool on) { write(key, on); });
    }

    QFormLayout* exclusions = addSection(tr("Exclusions"));
    list_ = new QListWidget;
    list_->setObjectName(utf8Text(settingskeys::scanExclusions));
    list_->setFixedHeight(100);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Paths are elided in the middle, never scrolled sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    empty_ = makeHelpText(tr("No excluded folders."));
    // One of the two shows; a hidden row takes no room.
    exclusions->addRow(empty_);
    exclusions->addRow(list_);
    add_ = new QPushButton(tr("Add Folder\u2026"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    exclusions->addRow(addRow);
    connect(add_, &QPushButton::clicked, this, [this] { addExclusion(); });

    QFormLayout* access = addSection(tr("Full Disk Access"));
    // The widget that carries this section's layout, kept so that showAccess() can hide the whole
    // section, title included.
    accessSection_ = access->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    accessIcon_ = new QLabel;
    accessIcon_->setFixedSize(16, 16);
    accessText_ = makeHelpText(QString());
    accessText_->setObjectName(QStringLiteral("fullDiskAccessText"));
    // The cast holds because makeHelpText() makes a style::Label; the label must stay of that
    // type.
    static_cast<style::Label*>(accessText_)->setTone(style::Tone::primary);
    openSettings_ = new QPushButton(tr("Open system settings"));
    row->addWidget(accessIcon_, 0, Qt::AlignVCenter);
    row->addWidget(accessText_, 1);
    row->addWidget(openSettings_, 0, Qt::AlignVCenter);
    access->addRow(row);
    // Linux has no such settings; the answer tells nothing worth showing.
    connect(openSettings_, &QPushButton::clicked, this, [] { (void)FullDiskAccess::openSystemSettings(); });
    // The pixmap has its colour drawn in, so a palette change needs a new one. The call stands
    // after the section's widgets are made because showAccess() touches them all.
    style::followPalette(accessIcon_, [this] { showAccess(); });

    endSections();
    // Must come before showAccess(), which reads status_ and doesn't ask the model itself.
    status_ = environmentModel_.fullDiskAccess();
    reload();
    showAccess();
}

void ScanningSettingsTab::reload() {
    const SettingsStore& settings = store();
    for (QCheckBox* box : {hidden_, boundaries_}) {
        const QSignalBlocker block(box);
        box->setChecked(boundBool(settings, box->objectName().toStdString()));
    }
    // Replaces the working copy with the stored list, so later additions and removals start from
    // what the store holds.
    exclusions_ = AppSettings(environment().store, false).scanExclusions();
    showExclusions();
}

void ScanningSettingsTab::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // The permission may have changed while the tab was hidden. The model has to refresh before
    // its status is read, or the notice would show the earlier answer.
    environmentModel_.refreshFullDiskAccess();
    status_ = environmentModel_.fullDiskAccess();
    showAccess();
}

void ScanningSettingsTab::addExclusion() {
    if (!environment().presenter) return;
    FolderPanel panel;
    panel.prompt = tr("Exclude");
    // The folder panel answers through a callback, and the tab may be gone by then.
    QPointer<ScanningSettingsTab> self(this);
    environment().presenter->chooseFolder(panel, [self](std::optional<std::string> path) {
        // No path means that no folder was chosen, and the list stays as it is.
        if (!self || !path) return;
        // The path as the panel gave it, unchanged.
        if (std::find(self->exclusions_.begin(), self->exclusions_.end(), *path) != self->exclusions_.end()) return;
        // Changes a copy, so exclusions_ is replaced in one place, storeExclusions().
        std::vector<std::string> list = self->exclusions_;
        list.push_back(*path);
        self->storeExclusions(std::move(list));
    });
}

// Takes out every entry equal to `path`. The string belongs to the clicked row's handler, so it is
// used up before storeExclusions() rebuilds the rows.
void ScanningSettingsTab::removeExclusion(const std::string& path) {
    std::vector<std::string> list = exclusions_;
    std::erase(list, path);
    storeExclusions(std::move(list));
}

void ScanningSettingsTab::storeExclusions(std::vector<std::string> list) {
    // Assigned first, because the write function below stores the member and showExclusions()
    // draws from it.
    exclusions_ = std::move(list);
    writeWith(settingskeys::scanExclusions,
              [this] { AppSettings(environment().store, false).setScanExclusions(exclusions_); });
    showExclusions();
}

void ScanningSettingsTab::showExclusions() {
    // Rows are rebuilt from scratch, so they follow the order of exclusions_ and no old row is
    // left behind.
    list_->clear();
    for (const std::string& path : exclusions_) {
        auto* item = new QListWidgetItem(list_);
        // Kept as bytes, because a Linux path need not be valid UTF-8 and a QString could lose
        // part of it.
        item->setData(Qt::UserRole, QByteArray::fromStdString(path));
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(6, 2, 4, 2);
        row->addWidget(new PathText(path), 1, Qt::AlignVCenter);
        auto* remove = new QToolButton;
        remove->setAutoRaise(true);
        style::followPalette(remove, [remove] {
            remove->setIcon(Symbols::icon("minus.circle", style::secondary(remove->palette())));
        });
        remove->setAccessibleName(tr("Remove"));
        remove->setToolTip(tr("Remove"));
        remove->setObjectName(QStringLiteral("removeExclusion"));
        row->addWidget(remove, 0, Qt::AlignVCenter);
        // The path is captured by value: `path` refers into exclusions_, whose contents are
        // replaced on the next change.
        connect(remove, &QToolButton::clicked, this, [this, path] { removeExclusion(path); });
        // A list item doesn't take its size from the widget set on it, so the row's height is
        // passed on. The width of 0 asks for no room sideways, leaving the path to be elided.
        item->setSizeHint(QSize(0, rowWidget->sizeHint().height()));
        list_->setItemWidget(item, rowWidget);
    }
    empty_->setVisible(exclusions_.empty());
    list_->setVisible(!exclusions_.empty());
}

void ScanningSettingsTab::showAccess() {
    // Any status other than granted is treated as missing permission, so an undetermined answer
    // also shows the lock, the button and the section.
    const bool granted = status_ == FullDiskAccessStatus::granted;
    accessSymbol_ = granted ? "checkmark.seal.fill" : "lock.fill";
    const QColor color = granted ? Theme::safe() : style::secondary(palette());
    // Drawn at the screen's pixel ratio to stay sharp: at a ratio of 2, a 16-point icon needs 32
    // pixels a side.
    accessIcon_->setPixmap(Symbols::pixmap(accessSymbol_, 16, color, devicePixelRatioF()));
    accessText_->setText(utf8Text(FullDiskAccess::explanation(status_)));
    openSettings_->setVisible(!granted);
    // Like the sidebar's pill, the section speaks only of a missing permission.
    accessSection_->setVisible(!granted);
}

}  // namespace tarnwick
