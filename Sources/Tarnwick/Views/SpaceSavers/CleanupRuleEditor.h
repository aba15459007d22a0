// CleanupRuleEditor: the window-modal dialog that edits one cleanup rule:
// name, enabled, folder, extensions, kinds, minimum size and the two ages.
// Save hands `makeRule()` to the caller; nothing is stored here.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/Store/CleanupRule.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

class Presenter;
class StepperRow;

// GUI thread. Accepting the dialog means "Save". Save stays disabled, with
// "Add at least one condition." beside it, while the rule sets no condition
// (such a rule would match nothing).
class CleanupRuleEditor final : public QDialog {
    Q_OBJECT
  public:
    // Filled from `rule`; the folder panel is asked through `presenter`
    // (null: "Choose Folder…" does nothing).
    CleanupRuleEditor(const CleanupRule& rule, std::shared_ptr<Presenter> presenter, QWidget* parent = nullptr);

    // The rule Save hands over: the trimmed name ("Untitled rule" when
    // blank), the extensions split at commas and white space, the folder as
    // typed, the kinds in the order they were switched on; a stepper the user
    // did not touch writes the stored value back unchanged (a stored value
    // below one, which it shows as 0, as no condition), a touched one writes
    // its value (0: no condition).
    CleanupRule makeRule() const;

    // The kinds switched on, in the order they were switched on.
    const std::vector<FileCategory>& categories() const { return categories_; }
    // Switches one kind on (appended unless present) or off (every occurrence).
    void setCategory(FileCategory category, bool on);
    // Asks for a folder with the folder panel; a confirmed choice replaces
    // the folder field.
    void chooseFolder();

    QLineEdit* nameField() const { return name_; }
    QLineEdit* folderField() const { return folder_; }
    QPushButton* chooseFolderButton() const { return choose_; }
    QPushButton* clearButton() const { return clear_; }
    QLineEdit* extensionsField() const { return extensions_; }
    QCheckBox* categoryBox(FileCategory category) const;
    StepperRow* sizeStepper() const { return size_; }
    StepperRow* olderStepper() const { return older_; }
    StepperRow* openedStepper() const { return opened_; }
    QPushButton* saveButton() const { return save_; }
    // The line that says why Save is disabled; hidden while it is enabled.
    QLabel* conditionHint() const { return conditionHint_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The exact text of a byte count in decimal megabytes ("1.5", "0.999999").
    static QString megabytesText(std::int64_t bytes);

  private:
    // Enables Save exactly when `makeRule()` sets a condition.
    void updateSaveButton();

    std::string id_;
    CleanupRule stored_;
    std::shared_ptr<Presenter> presenter_;
    // The folder as raw bytes when it came from the rule or the panel and
    // the field still shows it; keeps a name that is not UTF-8 intact.
    std::string rawLocation_;
    std::vector<FileCategory> categories_;
    QLineEdit* name_;
    QCheckBox* enabled_;
    QLineEdit* folder_;
    QPushButton* choose_;
    QPushButton* clear_;
    QLineEdit* extensions_;
    std::vector<QCheckBox*> categoryBoxes_;
    StepperRow* size_;
    StepperRow* older_;
    StepperRow* opened_;
    QPushButton* save_;
    QPushButton* cancel_;
    QLabel* conditionHint_;
};

}  // namespace tarnwick
