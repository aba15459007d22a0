/*
 * Turns volume readings into low-disk notifications. A reading passes through ingest, waits for
 * the notifier's permission, is judged by the policy and leaves through the replaceable post
 * action. The test notification takes the same last step but never touches the policy.
 */
#include "Tarnwick/Services/DiskAlertService.h"

#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

DiskAlertNotification DiskAlertNotification::test() {
    // The empty path is what makes identifier() choose the test identifier.
    return {QStringLiteral("Test"), QString(), 0, QStringLiteral("Tarnwick"),
            QStringLiteral("Low-disk alerts are on.")};
}

QString DiskAlertNotification::identifier() const {
    if (volumePath.isEmpty()) return QStringLiteral("low-disk-test");
    // Replace edits in place, hence the copy; "/mnt/data" gives "low-disk--mnt-data", with two
    // dashes.
    return QStringLiteral("low-disk-") + QString(volumePath).replace(u'/', u'-');
}

DiskAlertService::DiskAlertService(Notifier& notifier, QObject* parent)
    : QObject(parent), notifier_(notifier), policy_(kDefaultThreshold) {
    post_ = [this](const DiskAlertNotification& notification) {
        notifier_.post(notification.identifier(), notification.title, notification.body);
    };
}

QString DiskAlertService::alertBody(const QString& volumeName, std::int64_t availableBytes) {
    const QString free = availableBytes < 1 ? QStringLiteral("0 B")
                                            : utf8Text(ByteFormatter::compact(availableBytes));
    return volumeName + QStringLiteral(" has ") + free + QStringLiteral(" free.");
}

void DiskAlertService::ingest(const std::vector<VolumeInfo>& volumes, bool enabled,
                              std::int64_t thresholdBytes) {
    // Counted before the early returns, so switching off or an empty list also cancels a reading
    // still waiting for permission.
    const std::int64_t generation = ++evaluationGeneration_;
    if (!enabled || thresholdBytes < 1) {
        // Turning alerts off and on again re-arms every volume.
        policy_ = DiskSpaceAlertPolicy(std::max<std::int64_t>(thresholdBytes, 0));
        return;
    }
    if (volumes.empty()) return;
    policy_.threshold = thresholdBytes;
    // For a threshold of 10,000,000,000 bytes the margin is 1,000,000,000.
    policy_.rearmMargin = thresholdBytes / 10;

    // Evaluated only once permitted, so nothing latches while alerts cannot show.
    std::weak_ptr<bool> alive = alive_;
    notifier_.whenAuthorized([this, alive, generation, volumes] {
        // The alive test must come first: the generation is a member, unreadable once the service
        // is gone.
        if (alive.expired() || evaluationGeneration_ != generation) return;
        for (const auto& alert : policy_.evaluate(volumes)) {
            const QString name = utf8Text(alert.volumeName);
            post_({name, utf8Text(alert.volumePath), alert.availableBytes,
                   QStringLiteral("Low disk space"), alertBody(name, alert.availableBytes)});
        }
    });
}

void DiskAlertService::sendTestNotification() {
    std::weak_ptr<bool> alive = alive_;
    const bool available = notifier_.isAvailable();
    notifier_.requestAuthorization([this, alive, available](bool granted) {
        if (alive.expired()) return;
        // Without available notifications the post happens even when permission is refused.
        if (granted || !available) post_(DiskAlertNotification::test());
    });
}

}  // namespace tarnwick
