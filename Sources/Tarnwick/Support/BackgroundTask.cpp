#include "Tarnwick/Support/BackgroundTask.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <thread>

namespace tarnwick {

QThreadPool& longWorkPool() {
    // Deliberately never destroyed: a worker still ending after main returns
    // must find its pool. Its threads are kept once made: the GUI thread
    // starts most of its work, and a thread made anew after an idle spell
    // costs that thread its creation.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("tarnwick-long-work"));
        made->setExpiryTimeout(-1);
        made->setMaxThreadCount(std::max(4, static_cast<int>(std::thread::hardware_concurrency())));
        return made;
    }();
    return *pool;
}

BackgroundTask::BackgroundTask(QObject* receiver, QThreadPool* pool)
    : receiver_(receiver), pool_(pool != nullptr ? pool : &longWorkPool()) {}

BackgroundTask::~BackgroundTask() { stop(); }

void BackgroundTask::stop() {
    if (!running_) return;
    if (stop_) stop_->request_stop();
    stop_.reset();
    ++state_->generation;
    running_ = false;
}

std::uint64_t BackgroundTask::launch(std::function<std::function<void()>(std::stop_token)> job) {
    stop();
    stop_.emplace();
    const std::uint64_t generation = ++state_->generation;
    running_ = true;
    std::weak_ptr<State> weakState = state_;
    QPointer<QObject> receiver = receiver_;
    // `this` is reached only on the receiver's thread, after checking that the
    // state (owned by this task) is alive and still at this generation.
    BackgroundTask* task = this;
    pool_->start([job = std::move(job), token = stop_->get_token(), weakState, receiver, generation,
                  task]() mutable {
        std::function<void()> deliver;
        try {
            deliver = job(token);
        } catch (...) {
            deliver = {};
        }
        if (auto state = weakState.lock(); !state || state->generation.load() != generation) return;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        // Delivered through the application object, which outlives every
        // receiver; the receiver and the task are checked there, on the GUI
        // thread, where neither can go away under the check.
        QMetaObject::invokeMethod(
            application,
            [weakState, generation, task, receiver, deliver = std::move(deliver)]() mutable {
                auto current = weakState.lock();
                if (!current || current->generation.load() != generation || !receiver) return;
                task->running_ = false;
                task->stop_.reset();
                if (deliver) deliver();
            },
            Qt::QueuedConnection);
    });
    return generation;
}

}  // namespace tarnwick
