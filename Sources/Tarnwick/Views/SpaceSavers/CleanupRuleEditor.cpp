/*
 * Turns one stored CleanupRule into a window-modal form and builds a rule back from it on request.
 * The constructor fills the widgets and then connects them; makeRule() reads them, falling back on
 * the stored copy and the raw folder path where the widgets show only an approximation. Edits to
 * the folder, extensions, kinds and steppers end in updateSaveButton(), which builds a complete
 * rule to decide whether Save is available. The chosen kinds live in categories_, and
 * setCategory() keeps that list and the checkboxes in step.
 */
#include "Tarnwick/Views/SpaceSavers/CleanupRuleEditor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

// Decimal megabytes. The same factor turns stored bytes into steps and steps back into bytes in
// makeRule(), so both directions must keep using it.
constexpr std::int64_t kMegabyte = 1'000'000;
// These two are the ordinary upper ends of the steppers, not limits on a rule: conditionStepper()
// widens the range for a larger stored value.
constexpr std::int64_t kMaximumMegabytes = 100'000;
constexpr std::int64_t kMaximumDays = 3'650;

style::Label* caption(const QString& text, QWidget* parent) {
    auto* label = new style::Label(text, style::font(style::TextStyle::caption), style::Tone::secondary, parent);
    label->setWordWrap(true);
    return label;
}

// One of the form's grouped sections: a card holding a column.
QVBoxLayout* addSection(QVBoxLayout* form, QWidget* parent) {
    auto* card = new Card(parent, 12);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    form->addWidget(card);
    return column;
}

// In the three label functions 0 reads as "any", matching makeRule(), which saves a stepper left
// at 0 as no condition.
QString sizeLabel(std::int64_t megabytes) {
    return megabytes == 0 ? QStringLiteral("Minimum size: any")
                          : QStringLiteral("Minimum size: %1 MB").arg(megabytes);
}
QString olderLabel(std::int64_t days) {
    return days == 0 ? QStringLiteral("Modified: any time")
                     : QStringLiteral("Modified more than %1 days ago").arg(days);
}
QString openedLabel(std::int64_t days) {
    return days == 0 ? QStringLiteral("Last opened: any time")
                     : QStringLiteral("Last opened more than %1 days ago").arg(days);
}

// A stepper from 0 whose range grows to hold the stored value, so that it
// shows and saves as stored, never clamped; held down, a button repeats.
StepperRow* conditionStepper(StepperRow::LabelText label, std::int64_t maximum, std::int64_t stored, QWidget* parent) {
    // A rule stored with 5,000 days gets the range 0 to 5,000 instead of 0 to 3,650. The range
    // starts at 0, so callers raise negative values to 0 first.
    auto* row = new StepperRow(std::move(label), 0, std::max(maximum, stored), 1, parent);
    row->label()->setTextFormat(Qt::PlainText);
    row->label()->setFont(style::font(style::TextStyle::body));
    row->decrementButton()->setAutoRepeat(true);
    row->incrementButton()->setAutoRepeat(true);
    row->setValue(stored);
    return row;
}

}  // namespace

// Writes a byte count as exact megabytes, using integers only so that nothing is rounded:
// 1,500,000 gives "1.5" and 2,000,000 gives "2".
QString CleanupRuleEditor::megabytesText(std::int64_t bytes) {
    const std::int64_t whole = bytes / kMegabyte;
    std::int64_t fraction = bytes % kMegabyte;
    if (fraction < 0) fraction = -fraction;
    if (fraction == 0) return QString::number(whole);
    // The remainder is padded to six digits to keep its place value. 1,050,000 leaves 50000,
    // padded to "050000" and trimmed to "1.05"; unpadded it would read "1.5". The trimming loop
    // stops at a nonzero digit, since a zero remainder has already returned.
    QString digits = QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    return QString::number(whole) + QLatin1Char('.') + digits;
}

// Keeps a copy of the whole rule beside the widgets, because makeRule() needs the original values
// for whatever the user leaves alone. The widgets are made section by section, and the first
// updateSaveButton() has to come last, since it reads all of them.
CleanupRuleEditor::CleanupRuleEditor(const CleanupRule& rule, std::shared_ptr<Presenter> presenter, QWidget* parent)
    : QDialog(parent),
      id_(rule.id),
      stored_(rule),
      presenter_(std::move(presenter)),
      rawLocation_(rule.locationPrefix.value_or(std::string())),
      categories_(rule.categories) {
    setWindowTitle(tr("Cleanup Rule"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 560);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Only the sections scroll. The note and the button row are added to the outer layout below,
    // so they stay visible however small the dialog is.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* formWidget = new QWidget(scroll);
    auto* form = new QVBoxLayout(formWidget);
    form->setContentsMargins(20, 20, 20, 12);
    form->setSpacing(12);
    scroll->setWidget(formWidget);
    outer->addWidget(scroll, 1);

    // Section 1: name and enabled.
    QVBoxLayout* first = addSection(form, formWidget);
    auto* nameRow = new QFormLayout;
    name_ = new QLineEdit(utf8Text(rule.name), formWidget);
    nameRow->addRow(tr("Name"), name_);
    first->addLayout(nameRow);
    enabled_ = new QCheckBox(tr("Enabled"), formWidget);
    enabled_->setChecked(rule.isEnabled);
    first->addWidget(enabled_);

    // Section 2: the folder.
    QVBoxLayout* second = addSection(form, formWidget);
    auto* folderRow = new QFormLayout;
    // The field holds text made from the path, while rawLocation_ keeps the path's own bytes.
    // makeRule() compares the two to tell whether the folder was edited.
    folder_ = new QLineEdit(utf8Text(rawLocation_), formWidget);
    folder_->setToolTip(tr("Leave empty to match any folder. A path ending in / is fine."));
    folderRow->addRow(tr("Folder"), folder_);
    second->addLayout(folderRow);
    auto* folderButtons = new QHBoxLayout;
    choose_ = new QPushButton(tr("Choose Folder\u2026"), formWidget);
    clear_ = new QPushButton(tr("Clear"), formWidget);
    folderButtons->addWidget(choose_);
    folderButtons->addWidget(clear_);
    folderButtons->addStretch(1);
    second->addLayout(folderButtons);
    second->addWidget(caption(tr("The file itself or anything inside this folder."), formWidget));
    // Set once by hand, because the connection below reports only later changes and not the text
    // the field was created with.
    clear_->setEnabled(!folder_->text().isEmpty());
    connect(folder_, &QLineEdit::textChanged, this, [this](const QString& text) { clear_->setEnabled(!text.isEmpty()); });
    // Clearing goes through textChanged, so this button and Save both update. rawLocation_ keeps
    // its old path, which makeRule() ignores while the field is empty.
    connect(clear_, &QPushButton::clicked, this, [this] { folder_->clear(); });
    connect(choose_, &QPushButton::clicked, this, &CleanupRuleEditor::chooseFolder);

    // Section 3: extensions.
    QVBoxLayout* third = addSection(form, formWidget);
    auto* extensionRow = new QFormLayout;
    QStringList extensions;
    for (const std::string& extension : rule.extensions) extensions << utf8Text(extension);
    // makeRule() splits this text again and takes the comma and space together as one separator.
    extensions_ = new QLineEdit(extensions.join(QStringLiteral(", ")), formWidget);
    extensionRow->addRow(tr("Extensions"), extensions_);
    third->addLayout(extensionRow);
    third->addWidget(caption(tr("Comma-separated, without a dot. Empty matches any name."),
                             formWidget));

    // Section 4: kinds, in the order of the categories.
    QVBoxLayout* fourth = addSection(form, formWidget);
    auto* kindsScroll = new QScrollArea(formWidget);
    kindsScroll->setWidgetResizable(true);
    kindsScroll->setMaximumHeight(160);
    kindsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kindsScroll->setFrameShape(QFrame::NoFrame);
    auto* kinds = new QWidget(kindsScroll);
    auto* kindsColumn = new QVBoxLayout(kinds);
    kindsColumn->setContentsMargins(0, 0, 0, 0);
    kindsColumn->setSpacing(4);
    // categoryBox() finds a box by the category's enum number, so this list must run in enum order
    // from 0 without gaps.
    for (FileCategory category : allFileCategories()) {
        auto* box = new QCheckBox(literalText(utf8Text(displayName(category))), kinds);
        // Checked before the signal is connected. Otherwise a checked kind would call
        // setCategory() and through it makeRule(), which reads steppers that do not exist yet.
        box->setChecked(std::find(categories_.begin(), categories_.end(), category) != categories_.end());
        connect(box, &QCheckBox::toggled, this, [this, category](bool on) { setCategory(category, on); });
        kindsColumn->addWidget(box);
        categoryBoxes_.push_back(box);
    }
    kindsScroll->setWidget(kinds);
    fourth->addWidget(kindsScroll);
    fourth->addWidget(caption(tr("Leave every kind off to match any."), formWidget));

    // Section 5: the steppers. A stored value the steps cannot show (a
    // fraction of a megabyte) is named exactly until the user steps it, and
    // saved unchanged unless stepped.
    QVBoxLayout* fifth = addSection(form, formWidget);
    // A missing or negative size is shown as 0, the "any" position.
    const std::int64_t storedSize = std::max<std::int64_t>(rule.minimumSize.value_or(0), 0);
    const std::int64_t wholeMegabytes = storedSize / kMegabyte;
    // For 100,000,500,000 stored bytes the whole part is 100,000 and this is true, so the range
    // reaches 100,001 and a step up has somewhere to go.
    const bool betweenMegabytes = storedSize % kMegabyte != 0;
    // Between two whole megabytes the range must also hold the one above.
    size_ = conditionStepper(sizeLabel, kMaximumMegabytes, wholeMegabytes + (betweenMegabytes ? 1 : 0), formWidget);
    // With 2,500,000 bytes the stepper rests at 2 but its label says 2.5 MB.
    if (betweenMegabytes) {
        size_->setValueBetweenSteps(wholeMegabytes, QStringLiteral("Minimum size: %1 MB").arg(megabytesText(storedSize)));
    } else {
        size_->setValue(wholeMegabytes);
    }
    older_ = conditionStepper(olderLabel, kMaximumDays, std::max<std::int64_t>(rule.olderThanDays.value_or(0), 0),
                              formWidget);
    opened_ = conditionStepper(openedLabel, kMaximumDays,
                               std::max<std::int64_t>(rule.lastOpenedBeforeDays.value_or(0), 0), formWidget);
    fifth->addWidget(size_);
    fifth->addWidget(older_);
    fifth->addWidget(opened_);
    fifth->addWidget(caption(tr("Zero turns that condition off. A file with no date does not count as old."), formWidget));
    form->addStretch(1);

    auto* note = caption(tr("This rule does not run on its own. Matches stay in the list until you select them and "
                            "move them to the Trash."),
                         this);
    note->setContentsMargins(20, 8, 20, 8);
    outer->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    conditionHint_ = caption(utf8Text(std::string(CleanupRule::kNoConditionText)), this);
    conditionHint_->setObjectName(QStringLiteral("conditionHint"));
    buttons->addWidget(conditionHint_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    save_ = new QPushButton(tr("Save"), this);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    outer->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Save only accepts the dialog and stores nothing here; the edited rule is what makeRule()
    // returns.
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);

    // Connected after the fields were filled, so filling them triggers no check. The kind boxes
    // reach the same check through setCategory().
    connect(folder_, &QLineEdit::textChanged, this, &CleanupRuleEditor::updateSaveButton);
    connect(extensions_, &QLineEdit::textChanged, this, &CleanupRuleEditor::updateSaveButton);
    for (StepperRow* stepper : {size_, older_, opened_}) {
        connect(stepper, &StepperRow::valueStepped, this, &CleanupRuleEditor::updateSaveButton);
    }
    updateSaveButton();
}

// Asks a freshly built rule rather than the widgets, so the button follows the same conditions
// that would be saved. The hint shows exactly when Save is disabled.
void CleanupRuleEditor::updateSaveButton() {
    const bool hasConditions = makeRule().hasConditions();
    save_->setEnabled(hasConditions);
    conditionHint_->setVisible(!hasConditions);
}

// Null for a category whose number lies beyond the boxes made by the constructor; setCategory()
// checks for that.
QCheckBox* CleanupRuleEditor::categoryBox(FileCategory category) const {
    const auto index = static_cast<std::size_t>(category);
    return index < categoryBoxes_.size() ? categoryBoxes_[index] : nullptr;
}

// Serves both a box's toggled signal and direct calls. Switching on a kind already present adds no
// duplicate, and switching off removes every copy of it.
void CleanupRuleEditor::setCategory(FileCategory category, bool on) {
    const bool present = std::find(categories_.begin(), categories_.end(), category) != categories_.end();
    if (on && !present) categories_.push_back(category);
    if (!on) std::erase(categories_, category);
    if (QCheckBox* box = categoryBox(category); box != nullptr && box->isChecked() != on) {
        // Without the blocker, setChecked() would emit toggled and enter this method a second
        // time.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    }
    updateSaveButton();
}

void CleanupRuleEditor::chooseFolder() {
    if (!presenter_) return;
    FolderPanel panel;
    panel.title = tr("Choose Folder");
    panel.prompt = tr("Choose");
    if (!folder_->text().isEmpty()) {
        // An unedited field opens the panel at the path's original bytes, an edited one at the
        // typed text.
        panel.directory = folder_->text() == utf8Text(rawLocation_) ? rawLocation_ : folder_->text().toStdString();
    }
    // The answer may arrive after the dialog is gone; the guarded pointer is then null and the
    // callback does nothing. A panel closed without a choice leaves the folder as it was.
    QPointer<CleanupRuleEditor> self(this);
    presenter_->chooseFolder(panel, [self](std::optional<std::string> chosen) {
        if (!self || !chosen) return;
        // Stored before the text is set, because setText() emits textChanged at once and the
        // makeRule() it leads to compares the field with this path.
        self->rawLocation_ = *chosen;
        self->folder_->setText(utf8Text(*chosen));
    });
}

// Builds a rule from the current form without changing the dialog, so it can run after each edit
// as well as at the end. The id passes through unchanged.
CleanupRule CleanupRuleEditor::makeRule() const {
    std::string name = name_->text().trimmed().toStdString();
    // A name of nothing but spaces counts as empty after trimming.
    if (name.empty()) name = "Untitled rule";

    std::vector<std::string> extensions;
    // Static, so the pattern is built once although this runs on each keystroke in the folder and
    // extension fields.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // A run of commas and spaces is one separator and empty pieces are dropped: "jpg,, png gif"
    // gives jpg, png and gif.
    for (const QString& piece : extensions_->text().split(separators, Qt::SkipEmptyParts)) {
        extensions.push_back(piece.toStdString());
    }

    const QString folderText = folder_->text();
    std::optional<std::string> location;
    if (!folderText.isEmpty()) {
        // An unedited folder is saved with its original bytes, not with a copy that went through
        // the text field.
        location = folderText == utf8Text(rawLocation_) ? rawLocation_ : folderText.toStdString();
    }

    // A stored value below one (which would match every file) shows as 0,
    // "any", and is saved as what it shows: no condition.
    const auto usable = [](std::optional<std::int64_t> value) {
        return value && *value >= 1 ? value : std::nullopt;
    };
    // The stored size stands until the stepper is used. 1,500,000 bytes left alone stay 1,500,000;
    // stepped to 2 they become 2,000,000, and stepped to 0 the condition is dropped.
    std::optional<std::int64_t> minimumSize = usable(stored_.minimumSize);
    if (size_->wasStepped()) {
        minimumSize = size_->value() == 0 ? std::nullopt : std::optional<std::int64_t>(size_->value() * kMegabyte);
    }
    // The two day conditions follow the same rule as the size, without a unit conversion.
    std::optional<std::int64_t> older = usable(stored_.olderThanDays);
    if (older_->wasStepped()) older = older_->value() == 0 ? std::nullopt : std::optional<std::int64_t>(older_->value());
    std::optional<std::int64_t> opened = usable(stored_.lastOpenedBeforeDays);
    if (opened_->wasStepped()) {
        opened = opened_->value() == 0 ? std::nullopt : std::optional<std::int64_t>(opened_->value());
    }

    // categories_ is copied because the dialog still needs it; the local values are moved.
    return CleanupRule::make(id_, std::move(name), enabled_->isChecked(), std::move(location), categories_,
                             std::move(extensions), minimumSize, older, opened);
}

}  // namespace tarnwick
