#include "Tarnwick/Views/Components/DialogPresenter.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Views/Components/DetailedConfirmation.h"

namespace tarnwick {
namespace {

// Window-modal on the active window, else application-modal, and shown without
// blocking. (QDialog::open() would force window modality, which on a dialog
// without a parent blocks nothing.) The dialog deletes itself once closed.
void present(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() != nullptr ? Qt::WindowModal
                                                                 : Qt::ApplicationModal);
    dialog->show();
}

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::informational: return QMessageBox::Information;
        case AlertStyle::warning: return QMessageBox::Warning;
        case AlertStyle::critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Titles and messages carry file names, which are data: both are plain text,
// never Qt's guessed rich text, so "<b>x</b>" shows as written.
QMessageBox* makeBox(const QString& title, const QString& message, AlertStyle style) {
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setIcon(iconFor(style));
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // The informative text has a label of its own that `setTextFormat` does
    // not reach.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

// A file dialog on the active window, starting in `directory` (the home folder
// when empty), with `prompt` on its accepting button when given.
QFileDialog* makeFileDialog(const QString& title, const std::string& directory,
                            const QString& prompt) {
    const QString start = directory.empty()
                              ? QFile::decodeName(QByteArray::fromStdString(homeFolderOrRoot()))
                              : QFile::decodeName(QByteArray::fromStdString(directory));
    auto* dialog = new QFileDialog(QApplication::activeWindow(), title, start);
    if (!prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, prompt);
    return dialog;
}

// Connects a file dialog's end to a completion called exactly once.
void answerOnce(QFileDialog* dialog, std::function<void(std::optional<std::string>)> completion) {
    auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(
        std::move(completion));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, pending](int result) {
        if (!*pending) return;
        auto answer = std::move(*pending);
        *pending = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            answer(QFile::encodeName(files.first()).toStdString());
        } else {
            answer(std::nullopt);
        }
    });
}

}  // namespace

void DialogPresenter::confirm(const Confirmation& confirmation, std::function<void(int)> completion) {
    if (!confirmation.detailLines.isEmpty()) {
        // A message box lays out every line of its details when it shows and
        // again when it closes: a list of 100,000 names held the GUI thread
        // for a second. Our own dialog lays out only the lines in view.
        auto* dialog = new DetailedConfirmation(confirmation, QApplication::activeWindow());
        auto pending = std::make_shared<std::function<void(int)>>(std::move(completion));
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, pending] {
            if (!*pending) return;
            auto answer = std::move(*pending);
            *pending = nullptr;
            answer(dialog->answer());
        });
        // Made in this turn of the event loop and shown in the next, so that
        // the making and the first layout and paint of a large question fall
        // in two frames rather than one.
        QTimer::singleShot(0, dialog, [dialog] { present(dialog); });
        return;
    }
    QMessageBox* box = makeBox(confirmation.title, confirmation.message, confirmation.style);
    const int count = static_cast<int>(confirmation.buttons.size());
    const int cancelIndex = confirmation.cancelButton >= 0 ? confirmation.cancelButton : count - 1;
    QList<QAbstractButton*> buttons;
    for (int index = 0; index < count; ++index) {
        const auto role = index == cancelIndex                     ? QMessageBox::RejectRole
                          : index == confirmation.destructiveButton ? QMessageBox::DestructiveRole
                                                                    : QMessageBox::AcceptRole;
        buttons.append(box->addButton(confirmation.buttons[index], role));
    }
    if (confirmation.defaultButton >= 0 && confirmation.defaultButton < count) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons[confirmation.defaultButton]));
    }
    if (cancelIndex >= 0 && cancelIndex < count) box->setEscapeButton(buttons[cancelIndex]);
    auto pending = std::make_shared<std::function<void(int)>>(std::move(completion));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, cancelIndex, pending] {
        if (!*pending) return;
        auto answer = std::move(*pending);
        *pending = nullptr;
        const int chosen = static_cast<int>(buttons.indexOf(box->clickedButton()));
        answer(chosen >= 0 ? chosen : cancelIndex);
    });
    // Made in this turn and shown in the next, as a question with details is:
    // the box's making (its icon, its buttons) and its first layout, which
    // measures the wrapped texts at several widths, and paint fall in two
    // frames rather than one.
    QTimer::singleShot(0, box, [box] { present(box); });
}

void DialogPresenter::alert(const Alert& alert, std::function<void()> completion) {
    QMessageBox* box = makeBox(alert.title, alert.message, alert.style);
    box->addButton(alert.button.isEmpty() ? QStringLiteral("OK") : alert.button,
                   QMessageBox::AcceptRole);
    auto pending = std::make_shared<std::function<void()>>(std::move(completion));
    QObject::connect(box, &QMessageBox::finished, box, [pending] {
        if (!*pending) return;
        auto answer = std::move(*pending);
        *pending = nullptr;
        answer();
    });
    present(box);
}

void DialogPresenter::chooseFolder(const FolderPanel& panel,
                                   std::function<void(std::optional<std::string>)> completion) {
    QFileDialog* dialog = makeFileDialog(panel.title, panel.directory, panel.prompt);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!panel.message.isEmpty()) dialog->setToolTip(panel.message);
    answerOnce(dialog, std::move(completion));
    present(dialog);
}

void DialogPresenter::chooseSaveLocation(const SavePanel& panel,
                                         std::function<void(std::optional<std::string>)> completion) {
    QFileDialog* dialog = makeFileDialog(panel.title, panel.directory, panel.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!panel.nameFilters.isEmpty()) dialog->setNameFilters(panel.nameFilters);
    if (!panel.suggestedName.isEmpty()) dialog->selectFile(panel.suggestedName);
    answerOnce(dialog, std::move(completion));
    present(dialog);
}

}  // namespace tarnwick
