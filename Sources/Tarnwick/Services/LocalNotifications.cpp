/*
 * Sends desktop notifications over D-Bus with at most one Notify call per identifier awaiting its
 * answer. A post goes out at once or is parked in its identifier's slot. The answer's handler
 * stores the id the service gave, then sends what was parked, so that the new notification can
 * name the one it replaces.
 */
#include "Tarnwick/Services/LocalNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tarnwick {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

LocalNotifications::LocalNotifications(QDBusConnection connection, bool available, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), available_(available) {}

void LocalNotifications::requestAuthorization(std::function<void(bool)> completion) {
    if (!available_) {
        completion(false);
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    // The watcher is a child of this object, so when the notifier is destroyed before the answer,
    // `completion` is not called.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [completion = std::move(completion)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                completion(!w->isError());
            });
}

void LocalNotifications::whenAuthorized(std::function<void()> action) {
    if (!available_) {
        action();
        return;
    }
    requestAuthorization([action = std::move(action)](bool granted) {
        if (granted) action();
    });
}

void LocalNotifications::post(const QString& identifier, const QString& title, const QString& body) {
    if (!available_) return;
    Slot& slot = slots_[identifier];
    // Three quick posts A, B and C under one identifier send A, park B, then overwrite B with C:
    // the service gets A and C.
    if (slot.awaitingAnswer) {
        // Without the previous id this one would stack; it waits and only the
        // newest waiting post is kept.
        slot.waiting = std::make_pair(title, body);
        return;
    }
    send(identifier, title, body);
}

void LocalNotifications::send(const QString& identifier, const QString& title, const QString& body) {
    Slot& slot = slots_[identifier];
    slot.awaitingAnswer = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.tarnwick.app"));
    // Id 0 asks for a new notification and -1 leaves the expiry to the service. The casts fix the
    // D-Bus argument types, which must match Notify's signature.
    call << QStringLiteral("Tarnwick") << quint32(slot.lastId.value_or(0))
         << QStringLiteral("com.tarnwick.app") << title << body << QStringList() << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        Slot& answered = slots_[identifier];
        answered.awaitingAnswer = false;
        QDBusPendingReply<quint32> reply = *w;
        // After an error the older id stays, so the next post still names the last notification
        // known to have been shown.
        if (!reply.isError()) answered.lastId = reply.value();
        // Runs after an error too, so a failed call does not hold up the parked post. The slot is
        // emptied before `send` marks it as awaiting again.
        if (auto next = std::exchange(answered.waiting, std::nullopt)) {
            send(identifier, next->first, next->second);
        }
    });
}

}  // namespace tarnwick
