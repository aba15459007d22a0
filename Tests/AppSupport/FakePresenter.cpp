/*
 * Records each dialog request and parks its reply callback in a queue until an answer comes from
 * the script or from answerPending. An answer goes to the request that has waited longest and is
 * posted to the GUI thread, so completions run only once the event loop turns or deliver is
 * called. Each request kind wraps its completion in a callback that unpacks the Answer variant.
 */
#include "AppSupport/FakePresenter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

// Queued even when called on the GUI thread, so a completion never runs inside the call that made
// the request. The application object must exist by then.
void postToGuiThread(std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

}  // namespace

void FakePresenter::script(std::vector<Answer> answers) {
    for (auto& answer : answers) script_.push_back(std::move(answer));
}

bool FakePresenter::answerPending(Answer answer) {
    if (pending_.empty()) return false;
    auto respond = std::move(pending_.front());
    pending_.pop_front();
    // The request left the queue above, so unanswered() drops at once, while the completion runs
    // later. True therefore means posted, not delivered.
    postToGuiThread([respond = std::move(respond), answer = std::move(answer)] { respond(answer); });
    return true;
}

// Sends every event posted to the calling thread's objects, not just the answers, so call it on
// the GUI thread.
void FakePresenter::deliver() { QCoreApplication::sendPostedEvents(); }

void FakePresenter::enqueue(Request request, std::function<void(const Answer&)> respond) {
    requests_.push_back(std::move(request));
    pending_.push_back(std::move(respond));
    if (!script_.empty()) {
        Answer answer = std::move(script_.front());
        script_.pop_front();
        answerPending(std::move(answer));
    }
}

void FakePresenter::confirm(const Confirmation& confirmation, std::function<void(int)> completion) {
    Request request{Request::Kind::confirmation, confirmation.title, confirmation.message,
                    confirmation.buttons, confirmation.defaultButton, confirmation, {}, {}, {}};
    enqueue(std::move(request), [completion = std::move(completion)](const Answer& answer) {
        // An answer of the wrong kind fails the test, but the completion still runs, with -1, so
        // that the asking code is not left waiting.
        const int* index = std::get_if<int>(&answer);
        if (index == nullptr) ADD_FAILURE() << "a confirmation was answered with a path";
        completion(index != nullptr ? *index : -1);
    });
}

void FakePresenter::alert(const Alert& alert, std::function<void()> completion) {
    // Request is filled by position: a field added to it in the middle shifts the values in all
    // four request methods. An alert without a button label is recorded with "OK".
    Request request{Request::Kind::alert, alert.title, alert.message,
                    QStringList{alert.button.isEmpty() ? QStringLiteral("OK") : alert.button},
                    0, {}, alert, {}, {}};
    enqueue(std::move(request), [completion = std::move(completion)](const Answer&) { completion(); });
}

namespace {

std::function<void(const FakePresenter::Answer&)> pathAnswer(
    std::function<void(std::optional<std::string>)> completion) {
    return [completion = std::move(completion)](const FakePresenter::Answer& answer) {
        // The pointer is null only when the answer holds a button index. A panel answered with no
        // path gives a valid pointer to an empty optional, which passes on as a cancelled panel
        // without a failure.
        const auto* path = std::get_if<std::optional<std::string>>(&answer);
        if (path == nullptr) ADD_FAILURE() << "a panel was answered with a button";
        completion(path != nullptr ? *path : std::nullopt);
    };
}

}  // namespace

void FakePresenter::chooseFolder(const FolderPanel& panel,
                                 std::function<void(std::optional<std::string>)> completion) {
    Request request{Request::Kind::folderPanel, panel.title, panel.message,
                    QStringList{panel.prompt}, 0, {}, {}, panel, {}};
    enqueue(std::move(request), pathAnswer(std::move(completion)));
}

void FakePresenter::chooseSaveLocation(const SavePanel& panel,
                                       std::function<void(std::optional<std::string>)> completion) {
    Request request{Request::Kind::savePanel, panel.title, {}, QStringList{panel.prompt}, 0,
                    {}, {}, {}, panel};
    enqueue(std::move(request), pathAnswer(std::move(completion)));
}

}  // namespace tarnwick::testing
