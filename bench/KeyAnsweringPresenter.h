// KeyAnsweringPresenter: the application's own presenter (DialogPresenter,
// the dialogs the user sees) with a user who reads the question, opens its
// details when it has any, and answers with Return, as the stall benches
// measure the Trash road. Alerts and panels are answered as
// AcceptingPresenter answers them.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "AcceptingPresenter.h"
#include "Tarnwick/Views/Components/DetailedConfirmation.h"
#include "Tarnwick/Views/Components/DialogPresenter.h"

namespace tarnwick::bench {

class KeyAnsweringPresenter final : public Presenter {
  public:
    std::optional<Confirmation> lastConfirmation;
    // When the last confirmation was asked (steady clock).
    std::chrono::steady_clock::time_point askedAt;
    // The details were opened before the answer.
    bool openedDetails = false;
    AcceptingPresenter others;

    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override {
        lastConfirmation = confirmation;
        askedAt = std::chrono::steady_clock::now();
        dialogs_.confirm(confirmation, std::move(completion));
        // The dialog shows now; a moment later the user opens the details,
        // and a moment after that presses Return.
        QTimer::singleShot(100, [this] {
            if (auto* dialog =
                    qobject_cast<DetailedConfirmation*>(QApplication::activeModalWidget())) {
                if (dialog->detailsButton() != nullptr) {
                    dialog->detailsButton()->click();
                    openedDetails = true;
                }
            }
        });
        QTimer::singleShot(300, [] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        });
    }
    void alert(const Alert& alert, std::function<void()> completion) override {
        others.alert(alert, std::move(completion));
    }
    void chooseFolder(const FolderPanel& panel,
                      std::function<void(std::optional<std::string>)> completion) override {
        others.chooseFolder(panel, std::move(completion));
    }
    void chooseSaveLocation(const SavePanel& panel,
                            std::function<void(std::optional<std::string>)> completion) override {
        others.chooseSaveLocation(panel, std::move(completion));
    }

  private:
    DialogPresenter dialogs_;
};

}  // namespace tarnwick::bench
