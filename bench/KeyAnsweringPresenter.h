// KeyAnsweringPresenter: the application's own presenter (DialogPresenter,
// the dialogs the user sees) with a user who reads the question, opens its
// details, selects and copies them all, and answers with Return, as the
// stall benches measure the Trash road; `failure()` says when the run did
// not go so. Alerts and panels are answered as
// AcceptingPresenter answers them.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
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
    // Copy (Select All, then Ctrl+C) put the text on the clipboard before
    // the answer.
    bool copied = false;
    // When the question was asked, its details opened, Copy pressed and
    // Return pressed, on CLOCK_MONOTONIC (the gaps' clock); 0 until then.
    std::int64_t askedNs = 0;
    std::int64_t detailsNs = 0;
    std::int64_t copyNs = 0;
    std::int64_t answeredNs = 0;
    AcceptingPresenter others;

    // Like AcceptingPresenter, it keeps the question without its lines: the
    // paths are kept only until Copy is checked, on a worker.
    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override {
        lastConfirmation = withoutDetails(confirmation);
        detailCount_ = confirmation.detailLines.size();
        expectedPaths_ = confirmation.detailPaths;
        copyCheck_ = {};
        askedAt = std::chrono::steady_clock::now();
        askedNs = monotonicNanoseconds();
        detailsNs = copyNs = answeredNs = 0;
        openedDetails = copied = false;
        dialogs_.confirm(confirmation, std::move(completion));
        // The dialog shows now; a moment later the user opens the details, a
        // moment after that selects every line and copies them, and once
        // they are on the clipboard (or after 20 s) presses Return.
        QTimer::singleShot(100, [this] {
            auto* dialog = qobject_cast<DetailedConfirmation*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->detailsButton() == nullptr) {
                answerSoon(0);
                return;
            }
            detailsNs = monotonicNanoseconds();
            dialog->detailsButton()->click();
            openedDetails = !dialog->detailsView()->isHidden() && dialog->detailsView()->model() != nullptr;
            QTimer::singleShot(100, dialog, [this, dialog] { copyAll(dialog); });
        });
    }

    // Why the run cannot count: the details did not open, Copy did not put
    // one path a line on the clipboard for each detail line, or Return was
    // never pressed; empty when it can. Call after the answer; it reads the
    // copied text, so not within a measured phase.
    std::string failure() const {
        if (!lastConfirmation) return "nobody was asked";
        if (detailCount_ == 0) return "the question had no details";
        if (!openedDetails) return "the details did not open";
        if (!copied || !copyCheck_.valid()) return "Copy put nothing on the clipboard";
        if (std::string wrong = copyCheck_.get(); !wrong.empty()) return wrong;
        if (answeredNs == 0) return "Return was never pressed";
        return {};
    }

    // Each step's most GUI processor time and longest wall time in one gap:
    // showing the question (to the click on its details), showing the
    // details (to Copy), Copy (to the answer), and the answer with all it
    // starts (to the phase's end), each gap counted in the step it ends in.
    struct Step {
        double cpuMs = 0;
        double wallMs = 0;
    };
    std::string stepFigures(const std::vector<Gap>& gaps) const {
        Step show, details, copy, answer;
        for (const Gap& gap : gaps) {
            if (askedNs == 0 || gap.endNs < askedNs) continue;
            Step& step = answeredNs != 0 && gap.endNs >= answeredNs ? answer
                         : copyNs != 0 && gap.endNs >= copyNs       ? copy
                         : detailsNs != 0 && gap.endNs >= detailsNs ? details
                                                                    : show;
            step.cpuMs = std::max(step.cpuMs, gap.cpuMs);
            step.wallMs = std::max(step.wallMs, gap.wallMs);
        }
        char text[200];
        std::snprintf(text, sizeof text,
                      "steps (GUI CPU/wall ms) show %.1f/%.1f, details %.1f/%.1f, copy %.1f/%.1f, answer %.1f/%.1f",
                      show.cpuMs, show.wallMs, details.cpuMs, details.wallMs, copy.cpuMs, copy.wallMs,
                      answer.cpuMs, answer.wallMs);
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
    // Select All and Ctrl+C on the details, as keys; Return once the paths
    // are on the clipboard.
    void copyAll(DetailedConfirmation* dialog) {
        QObject::connect(dialog, &DetailedConfirmation::copied, dialog, [this] {
            copied = true;
            // Checked on a worker, which lets the text and the paths go.
            copyCheck_ = std::async(std::launch::async, [text = QApplication::clipboard()->text(),
                                                         paths = std::move(expectedPaths_),
                                                         count = detailCount_]() -> std::string {
                               const QStringList lines = text.split(QLatin1Char('\n'));
                               if (static_cast<std::size_t>(lines.size()) != count) {
                                   return "Copy gave " + std::to_string(lines.size()) + " lines for " +
                                          std::to_string(count) + " items";
                               }
                               if (lines != paths) return "Copy did not give the items' paths";
                               return {};
                           }).share();
            expectedPaths_ = {};
            answerSoon(100);
        });
        QWidget* view = dialog->detailsView();
        view->setFocus();
        copyNs = monotonicNanoseconds();
        for (const QKeySequence::StandardKey key : {QKeySequence::SelectAll, QKeySequence::Copy}) {
            const QKeyCombination combination = QKeySequence(key)[0];
            QApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, combination.key(),
                                                        combination.keyboardModifiers()));
            QApplication::postEvent(view, new QKeyEvent(QEvent::KeyRelease, combination.key(),
                                                        combination.keyboardModifiers()));
        }
        // Copy that never ends still ends the question (the run fails).
        QTimer::singleShot(20'000, dialog, [this] {
            if (!copied) answerSoon(0);
        });
    }
    // Return on the dialog in `ms`, once.
    void answerSoon(int ms) {
        QTimer::singleShot(ms, [this] {
            if (answeredNs != 0) return;
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                answeredNs = monotonicNanoseconds();
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QApplication::postEvent(
                    dialog, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        });
    }

    DialogPresenter dialogs_;
    std::size_t detailCount_ = 0;
    QStringList expectedPaths_;
    std::shared_future<std::string> copyCheck_;
};

}  // namespace tarnwick::bench
