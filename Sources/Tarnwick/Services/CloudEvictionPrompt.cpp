/*
 * Words the question about removing local copies and reduces the answer to yes or no. confirm()
 * has confirmation() build the dialog, which takes its body from informativeText(), and passes it
 * to the presenter.
 */
#include "Tarnwick/Services/CloudEvictionPrompt.h"

#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/CountText.h"

namespace tarnwick {

std::string CloudEvictionConfirmation::notCurrentMessage(int count) {
    return countText(count, "item") +
           " can't be removed because the local copy isn't the current download";
}

namespace CloudEvictionPrompt {

std::string informativeText(std::int64_t bytes, int notCurrentCount) {
    std::string text = ByteFormatter::string(bytes, "0 bytes") +
                       " comes back on this computer. The files stay in the cloud and will download "
                       "again the next time they are opened. Nothing is deleted.";
    if (notCurrentCount >= 1) {
        // The shared sentence carries no final period, so it is added here.
        text += "\n\n" + CloudEvictionConfirmation::notCurrentMessage(notCurrentCount) + ".";
    }
    return text;
}

Confirmation confirmation(int itemCount, std::int64_t bytes, int notCurrentCount) {
    Confirmation question;
    question.title = itemCount == 1 ? QStringLiteral("Remove Download?")
                                    : QStringLiteral("Remove %1 Downloads?").arg(itemCount);
    question.message = QString::fromStdString(informativeText(bytes, notCurrentCount));
    // The order matters: confirm() takes index 0 as consent, so the removing button must stay
    // first.
    question.buttons = {QStringLiteral("Remove Download"), QStringLiteral("Cancel")};
    question.style = AlertStyle::informational;
    return question;
}

void confirm(const std::shared_ptr<Presenter>& presenter, int itemCount, std::int64_t bytes,
             int notCurrentCount, std::function<void(bool)> done) {
    if (!presenter) {
        // Without a presenter the answer is no, and it is posted so that `done` does not run
        // inside the caller's own call.
        postToGuiThread([done = std::move(done)] { done(false); });
        return;
    }
    // Any index other than the first button's counts as declined.
    presenter->confirm(confirmation(itemCount, bytes, notCurrentCount),
                       [done = std::move(done)](int index) { done(index == 0); });
}

}  // namespace CloudEvictionPrompt

}  // namespace tarnwick
