// Presenter: the one seam through which the application asks the user
// something: confirmations, alerts, the folder panel and the save panel.
//
// Every call returns at once; its completion runs exactly once, later, on the
// GUI thread, with the user's answer. The real presenter (Views) shows Qt
// dialogs; tests use a scripted fake that records what was asked.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// How grave a confirmation or alert is; decides its icon.
enum class AlertStyle { informational, warning, critical };

// A question with two or more buttons.
struct Confirmation {
    QString title;            // the dialog's title line
    QString message;          // the text under the title; may be empty
    QStringList buttons;      // the buttons' texts, in the order shown
    int defaultButton = 0;    // index in `buttons` chosen by Return
    int cancelButton = -1;    // index answered by Escape or closing; -1: the last button
    AlertStyle style = AlertStyle::warning;
    int destructiveButton = -1;  // index shown with the destructive role; -1: none
    // Shown on request below the message, one entry a line (the full list of
    // what a question could not name in its message); empty: none. A list
    // rather than one text, so that a presenter lays out only the lines in
    // view, however many there are.
    QStringList detailLines;
    // The path of each detail line's item, in the same order, as Copy Path
    // writes it: what copying the detail lines gives, without the marks and
    // notes the lines carry only to be read. Empty, or as long as
    // `detailLines`.
    QStringList detailPaths;
    bool operator==(const Confirmation&) const = default;
};

// A message with one button ("OK" when `button` is empty).
struct Alert {
    QString title;
    QString message;
    QString button;
    AlertStyle style = AlertStyle::informational;
    bool operator==(const Alert&) const = default;
};

// The panel that chooses one existing folder.
struct FolderPanel {
    QString title;           // the panel's title
    QString message;         // a line explaining what the folder is for; may be empty
    QString prompt;          // the text of the accepting button
    std::string directory;   // raw path bytes of the folder shown first; empty: the home folder
    bool operator==(const FolderPanel&) const = default;
};

// The panel that chooses where to save a file.
struct SavePanel {
    QString title;
    QString prompt;              // the text of the accepting button
    QString suggestedName;       // the file name proposed
    QStringList nameFilters;     // Qt name filters, such as "CSV files (*.csv)"
    std::string directory;       // raw path bytes of the folder shown first; empty: the home folder
    bool operator==(const SavePanel&) const = default;
};

// Asks the user. Call on the GUI thread only; each completion is called once on
// the GUI thread, never from within the call itself.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Answers the index in `buttons` of the chosen button (the cancel button
    // when the dialog is closed).
    virtual void confirm(const Confirmation& confirmation, std::function<void(int)> completion) = 0;
    // Answers once the alert is dismissed.
    virtual void alert(const Alert& alert, std::function<void()> completion) = 0;
    // Answers the chosen folder's raw path bytes, or none when cancelled.
    virtual void chooseFolder(const FolderPanel& panel,
                              std::function<void(std::optional<std::string>)> completion) = 0;
    // Answers the chosen file's raw path bytes, or none when cancelled.
    virtual void chooseSaveLocation(const SavePanel& panel,
                                    std::function<void(std::optional<std::string>)> completion) = 0;
};

}  // namespace tarnwick
