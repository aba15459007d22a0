#include "Tarnwick/Services/SettingsWriteReports.h"

#include <mutex>

#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

// Shared with the store's callback, which may run on any thread and, once,
// even after `unsubscribe`: it reaches the object only under the lock, and
// the destructor clears the target under the same lock.
struct SettingsWriteReports::Relay {
    std::mutex mutex;
    SettingsWriteReports* target = nullptr;
    bool pending = false;
};

std::string SettingsWriteReports::keptAsideMessage(const std::string& keptPath) {
    return "Tarnwick could not read its settings file and kept it as " + keptPath +
           "; your settings start again from their defaults.";
}

SettingsWriteReports::SettingsWriteReports(std::shared_ptr<SettingsStore> store,
                                           std::function<void(const std::string&)> report,
                                           QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      report_(std::move(report)),
      relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    // A file kept before this watch began is not this run's news.
    toldKeptAside_ = store_->lastKeptAside();
    subscription_ = store_->subscribe([relay = relay_](std::string_view) {
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr || relay->pending) return;
        relay->pending = true;
        QMetaObject::invokeMethod(relay->target, &SettingsWriteReports::noteChange,
                                  Qt::QueuedConnection);
    });
}

SettingsWriteReports::~SettingsWriteReports() {
    store_->unsubscribe(subscription_);
    std::lock_guard lock(relay_->mutex);
    relay_->target = nullptr;
}

void SettingsWriteReports::noteChange() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->pending = false;
    }
    if (checking_) {
        changedAgain_ = true;
        return;
    }
    startCheck();
}

void SettingsWriteReports::startCheck() {
    checking_ = true;
    changedAgain_ = false;
    // Waiting for the write blocks, so it happens on the pool. One check runs
    // at a time (a change during it starts the next once it answered), so no
    // start ever drops an answer; destroying this object drops it.
    checkTask_.start(
        [store = store_](std::stop_token) {
            Outcome outcome;
            if (auto written = store->flush(); !written) {
                outcome.failure = written.error().message;
            } else if (auto error = store->lastWriteError()) {
                outcome.failure = error->message;
            }
            outcome.keptAside = store->lastKeptAside();
            return outcome;
        },
        [this](Outcome outcome) { finishCheck(outcome); });
}

void SettingsWriteReports::finishCheck(const Outcome& outcome) {
    checking_ = false;
    if (outcome.keptAside && outcome.keptAside != toldKeptAside_) {
        toldKeptAside_ = outcome.keptAside;
        if (report_) report_(keptAsideMessage(*outcome.keptAside));
    }
    if (!outcome.failure) {
        reported_ = false;
    } else if (!reported_) {
        reported_ = true;
        if (report_) report_(*outcome.failure);
    }
    emit checked();
    if (changedAgain_) startCheck();
}

}  // namespace tarnwick
