// LocalNotifications: the notifier over the desktop's notification service
// (org.freedesktop.Notifications on the session bus). A later notification of
// an identifier replaces the earlier one instead of stacking.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "Tarnwick/Services/Notifier.h"

namespace tarnwick {

// GUI thread only; every call returns at once and the bus answers arrive on
// the GUI thread.
class LocalNotifications final : public QObject, public Notifier {
    Q_OBJECT
  public:
    // A notifier on `connection`. `available` false gives the behaviour of a
    // program without notifications: `post` does nothing, `whenAuthorized`
    // runs its action at once, `requestAuthorization` answers false at once.
    LocalNotifications(QDBusConnection connection, bool available, QObject* parent = nullptr);

    bool isAvailable() const override { return available_; }
    // Granted when the service answers GetServerInformation.
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    // Runs `action` once the service has answered GetServerInformation; never
    // when it does not answer.
    void whenAuthorized(std::function<void()> action) override;
    // Sends Notify with the id the service gave the identifier's previous
    // notification, so that it is replaced. While that answer is still
    // awaited, the newest post waits for it (older waiting posts are dropped).
    void post(const QString& identifier, const QString& title, const QString& body) override;

  private:
    struct Slot {
        std::optional<quint32> lastId;
        bool awaitingAnswer = false;
        std::optional<std::pair<QString, QString>> waiting;  // title, body
    };
    void send(const QString& identifier, const QString& title, const QString& body);

    QDBusConnection connection_;
    bool available_;
    std::map<QString, Slot> slots_;
};

}  // namespace tarnwick
