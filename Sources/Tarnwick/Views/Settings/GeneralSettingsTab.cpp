/*
 * Builds the form for the theme, the visualization options and the command link, and carries
 * values between its controls and the settings store. Most controls write their own key when the
 * user acts, and reload() sets them again from the store with their signals blocked. The theme is
 * written through the mirrors instead. The command line part rests on the tool location found once
 * in the constructor. Its progress lives in installing_ and installMessage_, and
 * showInstallState() turns these into the button and the message, so it must run after either one
 * changes.
 */
#include "Tarnwick/Views/Settings/GeneralSettingsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

namespace {

// A line of outside text (a path, a command) that the user can select and copy.
QLabel* makeSelectableMono(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(style::monospacedFont(10));
    // QLabel guesses the format by default, so text that looks like markup would be rendered as
    // such instead of being shown letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The parameter `environment` is moved into the base first and also hides the method of that name.
// The initializer of toolLocation_ therefore reads the stored copy through this->environment().
GeneralSettingsTab::GeneralSettingsTab(SettingsMirrors& mirrors, SettingsEnvironment environment,
                                       QWidget* parent)
    : SettingsForm(std::move(environment), parent),
      mirrors_(mirrors),
      toolLocation_(
          CommandLineToolLocation::beside(this->environment().services.applicationFolder)) {
    QFormLayout* appearance = addSection();
    theme_ = new SegmentedControl;
    theme_->setObjectName(utf8Text(settingskeys::theme));
    // Segments are added in the order of kAllAppThemes, so a segment's index is also the theme's
    // index in that array. The handler below and reload() both depend on this.
    for (AppTheme theme : kAllAppThemes) theme_->addSegment(utf8Text(displayName(theme)));
    appearance->addRow(tr("Appearance"), theme_);
    connect(theme_, &SegmentedControl::segmentChosen, this, [this](int index) {
        // Keeps an index that stands for no segment, such as -1, from reaching the array.
        if (index < 0 || index >= int(kAllAppThemes.size())) return;
        // Must be read before writeWith(), because setTheme() replaces the stored value. A raw
        // value that names no theme counts as the system theme.
        const AppTheme before = appThemeFromRawValue(boundString(store(), settingskeys::theme)).value_or(AppTheme::system);
        const AppTheme chosen = kAllAppThemes[std::size_t(index)];
        // The mirrors store the raw value and apply the appearance at once.
        writeWith(
            settingskeys::theme, [&] { mirrors_.setTheme(chosen); },
            [mirrors = QPointer<SettingsMirrors>(&mirrors_), before] {
                // This function owns a copy of `before` and a guarded pointer, so it may run after
                // the handler has returned and does nothing once the mirrors are gone. The
                // function before it borrows the local `chosen` by reference and is valid just
                // while the handler runs.
                if (mirrors) mirrors->setTheme(before);
            });
    });

    QFormLayout* size = addSection();
    sizeMode_ = new QComboBox;
    sizeMode_->setObjectName(utf8Text(settingskeys::sizeMode));
    for (const SizeModeTexts& row : sizeModeTextTable()) {
        // The visible label and the stored raw value travel together in the entry. The handler and
        // reload() use the data, so labels can be reworded or reordered without touching what is
        // stored.
        sizeMode_->addItem(utf8Text(row.settingsLabel), utf8Text(rawValue(row.mode)));
    }
    size->addRow(tr("Size"), sizeMode_);
    // `activated` only: filling the picker must never write.
    connect(sizeMode_, &QComboBox::activated, this, [this](int index) {
        write(settingskeys::sizeMode, sizeMode_->itemData(index).toString().toStdString());
    });
    addHelp(size, tr("Reclaimable is the space deleting an item would free. Shared clone blocks are not counted "
                     "for each copy."));

    QFormLayout* visual = addSection();
    depth_ = new StepperRow([](std::int64_t value) { return tr("Treemap depth: %1").arg(value); }, 2, 8, 1);
    depth_->setObjectName(utf8Text(settingskeys::treemapDepth));
    visual->addRow(depth_);
    connect(depth_, &StepperRow::valueStepped, this,
            [this](std::int64_t value) { write(settingskeys::treemapDepth, value); });
    addHelp(visual, tr("How many folder levels to draw."));
    labels_ = new QCheckBox(tr("Draw labels on visualizations"));
    labels_->setObjectName(utf8Text(settingskeys::showLabels));
    visual->addRow(labels_);
    connect(labels_, &QCheckBox::clicked, this, [this](bool on) { write(settingskeys::showLabels, on); });
    colorMode_ = new QComboBox;
    colorMode_->setObjectName(utf8Text(settingskeys::colorMode));
    for (const CaseInfo<ColorMode>& info : caseTable<ColorMode>()) {
        colorMode_->addItem(utf8Text(info.title), utf8Text(info.rawValue));
    }
    visual->addRow(tr("Color mode"), colorMode_);
    // As with the size picker, activated comes from the user's choice and not from
    // setCurrentIndex(), so reload() causes no write here.
    connect(colorMode_, &QComboBox::activated, this, [this](int index) {
        write(settingskeys::colorMode, colorMode_->itemData(index).toString().toStdString());
    });

    buildCommandLineSection();
    endSections();
    // Needs the five controls above to exist. The install row isn't part of it, as
    // buildCommandLineSection() has already shown that state.
    reload();
}

// Adds the tool's path, the Install button and the message row, plus two optional parts that
// depend on toolLocation_. Without an explanation explanation_ stays null, and without a symlink
// command command_ and pasteHint_ do, so users of their accessors must check for null.
void GeneralSettingsTab::buildCommandLineSection() {
    QFormLayout* section = addSection(tr("Command Line"));
    toolPath_ = makeSelectableMono(this);
    toolPath_->setText(QString::fromStdString(toolLocation_.bundledToolPath));
    section->addRow(toolPath_);
    if (toolLocation_.unavailableExplanation) {
        explanation_ = addHelp(section, QString::fromStdString(*toolLocation_.unavailableExplanation));
    }
    install_ = new QPushButton(tr("Install \u201Ctarnwick\u201D"));
    install_->setObjectName(QStringLiteral("installCommandLineTool"));
    auto* installRow = new QHBoxLayout;
    installRow->addWidget(install_);
    installRow->addStretch(1);
    section->addRow(installRow);
    connect(install_, &QPushButton::clicked, this, [this] { installCommandLineTool(); });
    if (std::optional<std::string> command = toolLocation_.symlinkCommand()) {
        command_ = makeSelectableMono(this);
        command_->setText(QString::fromStdString(*command));
        section->addRow(command_);
        pasteHint_ = addHelp(section, tr("Paste this into a terminal to install the link yourself. If the button "
                                         "needs an administrator password, Linux asks for it."));
    }
    message_ = makeHelpText(QString());
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    section->addRow(message_);
    // Called after install_ and message_ are made, since it dereferences both. It leaves the empty
    // message hidden and the button disabled if the tool isn't bundled.
    showInstallState();
}

void GeneralSettingsTab::installCommandLineTool() {
    if (!toolLocation_.isBundled || installing_) return;
    // Set before the service is called, so a second click during the install returns at the check
    // above, and an answer that came at once would still find the state in order.
    installing_ = true;
    // Drops the last run's message, so an old result isn't shown beside a running install.
    installMessage_.reset();
    showInstallState();
    // The tab may be destroyed before the install answers, so the callback holds a guarded pointer
    // and tests it before touching a member.
    QPointer<GeneralSettingsTab> self(this);
    environment().services.installTool(toolLocation_, this, [self](std::string message) {
        if (!self) return;
        // Cleared before showInstallState(), which enables the button again from this flag, so the
        // user can retry after a failure.
        self->installing_ = false;
        self->installMessage_ = std::move(message);
        self->showInstallState();
    });
}

void GeneralSettingsTab::showInstallState() {
    install_->setEnabled(toolLocation_.isBundled && !installing_);
    message_->setText(installMessage_ ? QString::fromStdString(*installMessage_) : QString());
    message_->setVisible(installMessage_.has_value());
}

void GeneralSettingsTab::reload() {
    const SettingsStore& settings = store();
    {
        const QSignalBlocker block(theme_);
        const AppTheme theme = appThemeFromRawValue(boundString(settings, settingskeys::theme)).value_or(AppTheme::system);
        // Finds the segment by position: if the stored theme is the third in kAllAppThemes, i is 2
        // and segment 2 becomes current.
        for (std::size_t i = 0; i < kAllAppThemes.size(); ++i) {
            if (kAllAppThemes[i] == theme) theme_->setCurrentIndex(int(i));
        }
    }
    {
        const QSignalBlocker block(sizeMode_);
        // An unknown raw value falls back to the allocated size for display alone; the store keeps
        // what it had.
        const SizeMode mode = sizeModeFromRawValue(boundString(settings, settingskeys::sizeMode)).value_or(SizeMode::allocated);
        const int index = sizeMode_->findData(utf8Text(rawValue(mode)));
        // findData() returns -1 if no entry carries the raw value, and -1 would leave the picker
        // blank, so the first entry is shown instead.
        sizeMode_->setCurrentIndex(index >= 0 ? index : 0);
    }
    {
        const QSignalBlocker block(depth_);
        depth_->setValue(boundInteger(settings, settingskeys::treemapDepth));
    }
    {
        const QSignalBlocker block(labels_);
        labels_->setChecked(boundBool(settings, settingskeys::showLabels));
    }
    {
        const QSignalBlocker block(colorMode_);
        // Works like the size mode above, with category as the fallback for a raw value that names
        // no colour mode.
        const ColorMode mode = fromRawValue<ColorMode>(boundString(settings, settingskeys::colorMode)).value_or(ColorMode::category);
        const int index = colorMode_->findData(utf8Text(rawValue(mode)));
        colorMode_->setCurrentIndex(index >= 0 ? index : 0);
    }
}

}  // namespace tarnwick
