// FakeNotifier: a Notifier whose permission answers are held until the test
// settles them, so that tests can interleave calls with a pending check.
#pragma once

#include "Tarnwick/Services/Notifier.h"

#include <deque>
#include <functional>
#include <vector>

namespace tarnwick::testing {

class FakeNotifier final : public Notifier {
public:
    struct Posted {
        QString identifier;
        QString title;
        QString body;
        bool operator==(const Posted&) const = default;
    };

    bool available = true;   // `isAvailable()`
    bool authorized = true;  // the permission the pending checks answer with
    std::vector<Posted> posted;
    int authorizationRequests = 0;

    bool isAvailable() const override { return available; }

    // Unavailable: answers at once as the unavailable notifier does. Otherwise
    // the answer waits for `settle()`.
    void requestAuthorization(std::function<void(bool)> completion) override {
        ++authorizationRequests;
        if (!available) return completion(false);
        pending_.push_back([this, completion = std::move(completion)] { completion(authorized); });
    }
    void whenAuthorized(std::function<void()> action) override {
        if (!available) return action();
        pending_.push_back([this, action = std::move(action)] {
            if (authorized) action();
        });
    }
    void post(const QString& identifier, const QString& title, const QString& body) override {
        if (available) posted.push_back({identifier, title, body});
    }

    // Answers every pending permission check, oldest first, with `authorized`.
    void settle() {
        while (!pending_.empty()) {
            auto answer = std::move(pending_.front());
            pending_.pop_front();
            answer();
        }
    }
    std::size_t pendingChecks() const { return pending_.size(); }

private:
    std::deque<std::function<void()>> pending_;
};

}  // namespace tarnwick::testing
