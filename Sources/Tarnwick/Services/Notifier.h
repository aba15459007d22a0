// Notifier: the seam to the desktop's notifications (the four operations the
// application needs), and the notifier used where none is available.
#pragma once

#include <QString>

#include <functional>

namespace tarnwick {

// Local notifications. Call on the GUI thread; completions and actions run on
// the GUI thread.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Whether notifications can be used at all.
    virtual bool isAvailable() const = 0;
    // Asks for permission; `completion` receives whether it was granted. When
    // notifications are unavailable it is called at once with false.
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    // Runs `action` only when notifications are permitted, possibly later. When
    // notifications are unavailable it runs `action` at once, synchronously.
    virtual void whenAuthorized(std::function<void()> action) = 0;
    // Shows a notification at once; one with the identifier of an earlier one
    // replaces it. Does nothing when notifications are unavailable.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;
};

// The notifier of a program without a notification service: unavailable, as
// described for each operation above.
class UnavailableNotifier final : public Notifier {
public:
    bool isAvailable() const override { return false; }
    void requestAuthorization(std::function<void(bool)> completion) override { completion(false); }
    void whenAuthorized(std::function<void()> action) override { action(); }
    void post(const QString&, const QString&, const QString&) override {}
};

}  // namespace tarnwick
