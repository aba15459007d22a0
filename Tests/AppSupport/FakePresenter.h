// FakePresenter: a Presenter that records every request and answers from a
// script, so that no test waits on a window.
#pragma once

#include "Tarnwick/Services/Presenter.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::testing {

class FakePresenter final : public Presenter {
public:
    // What was asked, in order; `title`, `message`, `buttons` and
    // `defaultButton` are copied out of the request for easy comparison.
    struct Request {
        enum class Kind { confirmation, alert, folderPanel, savePanel } kind;
        QString title;
        QString message;
        QStringList buttons;
        int defaultButton = -1;
        Confirmation confirmation;
        Alert alertRequest;
        FolderPanel folderPanel;
        SavePanel savePanel;
    };
    // A scripted answer: a button index for a confirmation, a path (or none)
    // for a panel; an alert takes any answer.
    using Answer = std::variant<int, std::optional<std::string>>;

    // Queues answers, used by the next requests in order. A request without a
    // scripted answer waits for `answerPending`.
    void script(std::vector<Answer> answers);

    // Answers the oldest unanswered request. False when there is none.
    bool answerPending(Answer answer);

    // Delivers the answers posted so far (they arrive queued on the GUI thread,
    // as the real dialogs' do).
    static void deliver();

    const std::vector<Request>& requests() const { return requests_; }
    std::size_t unanswered() const { return pending_.size(); }

    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override;
    void alert(const Alert& alert, std::function<void()> completion) override;
    void chooseFolder(const FolderPanel& panel,
                      std::function<void(std::optional<std::string>)> completion) override;
    void chooseSaveLocation(const SavePanel& panel,
                            std::function<void(std::optional<std::string>)> completion) override;

private:
    void enqueue(Request request, std::function<void(const Answer&)> respond);

    std::vector<Request> requests_;
    std::deque<Answer> script_;
    std::deque<std::function<void(const Answer&)>> pending_;
};

}  // namespace tarnwick::testing
