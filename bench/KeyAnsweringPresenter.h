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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <utility>

#include "AcceptingPresenter.h"
#include "GapProbe.h"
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
    // When the question was asked, its details opened and Return pressed, on
    // CLOCK_MONOTONIC (the gaps' clock); 0 until then.
    std::int64_t askedNs = 0;
    std::int64_t detailsNs = 0;
    std::int64_t answeredNs = 0;
    AcceptingPresenter others;

    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override {
        lastConfirmation = confirmation;
        askedAt = std::chrono::steady_clock::now();
        askedNs = monotonicNanoseconds();
        detailsNs = answeredNs = 0;
        dialogs_.confirm(confirmation, std::move(completion));
        // The dialog shows now; a moment later the user opens the details,
        // and a moment after that presses Return.
        QTimer::singleShot(100, [this] {
            if (auto* dialog =
                    qobject_cast<DetailedConfirmation*>(QApplication::activeModalWidget())) {
                if (dialog->detailsButton() != nullptr) {
                    detailsNs = monotonicNanoseconds();
                    dialog->detailsButton()->click();
                    openedDetails = true;
                }
            }
        });
        QTimer::singleShot(300, [this] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                answeredNs = monotonicNanoseconds();
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        });
    }
    // The GUI thread's most processor time in one gap of each step: showing
    // the question (to the click on its details), showing the details (to
    // the answer), and the answer with all it starts (to the phase's end),
    // each gap counted in the step it ends in.
    std::string stepFigures(const std::vector<Gap>& gaps) const {
        double show = 0, details = 0, answer = 0;
        const std::int64_t detailsAt = detailsNs != 0 ? detailsNs : answeredNs;
        for (const Gap& gap : gaps) {
            if (askedNs == 0 || gap.endNs < askedNs) continue;
            double& step = answeredNs != 0 && gap.endNs >= answeredNs ? answer
                           : detailsAt != 0 && gap.endNs >= detailsAt  ? details
                                                                       : show;
            step = std::max(step, gap.cpuMs);
        }
        char text[160];
        std::snprintf(text, sizeof text, "steps show %.1f, details %.1f, answer %.1f ms", show, details,
                      answer);
        return text;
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
