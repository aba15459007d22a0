// DiskAlertService: turns each fresh list of volumes into at most one low-disk
// notification per volume (through the Notifier seam), and sends the Settings
// window's test notification.
#pragma once

#include "Tarnwick/Services/Notifier.h"
#include "TarnwickCore/System/DiskSpaceAlert.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// One notification to post.
struct DiskAlertNotification {
    QString volumeName;  // display name of the volume
    QString volumePath;  // mount path; empty for the test notification
    std::int64_t availableBytes = 0;
    QString title;
    QString body;
    bool operator==(const DiskAlertNotification&) const = default;

    // The test notification ("Test", no path, 0 bytes, "Tarnwick", "Low-disk alerts are on.").
    static DiskAlertNotification test();
    // The identifier it posts under: "low-disk-" + the path with every "/"
    // turned into "-", or "low-disk-test" without a path.
    QString identifier() const;
};

// The low-disk alerts. GUI thread only. The notifier must outlive the service.
class DiskAlertService final : public QObject {
    Q_OBJECT
public:
    // The threshold a new service starts with.
    static constexpr std::int64_t kDefaultThreshold = 10'000'000'000;

    // Starts with the default threshold, its default margin and nothing latched;
    // `post` starts as the default action (the notifier's post under the
    // notification's identifier).
    explicit DiskAlertService(Notifier& notifier, QObject* parent = nullptr);

    // Replaces the action that delivers one alert.
    void setPost(std::function<void(const DiskAlertNotification&)> post) { post_ = std::move(post); }

    // Judges a fresh reading. Switched off (or a threshold below 1): a fresh
    // policy without latches. An empty list: nothing. Otherwise the threshold
    // and a tenth of it as margin take effect (latches kept), and, once
    // notifications are permitted and unless a newer call came meanwhile, each
    // volume that has just fallen below the threshold is posted, in order.
    void ingest(const std::vector<VolumeInfo>& volumes, bool enabled, std::int64_t thresholdBytes);

    // Asks for permission and posts the test notification when it is granted,
    // or when notifications are unavailable altogether.
    void sendTestNotification();

    // The body of a low-disk alert: "<name> has <free> free."; the free space
    // is "0 B" below 1 byte, else the compact byte text.
    static QString alertBody(const QString& volumeName, std::int64_t availableBytes);

    // The policy, for tests and the Settings window.
    const DiskSpaceAlertPolicy& policy() const { return policy_; }

private:
    Notifier& notifier_;
    DiskSpaceAlertPolicy policy_;
    std::int64_t evaluationGeneration_ = 0;
    std::function<void(const DiskAlertNotification&)> post_;
    // Held weakly by pending permission checks: they do nothing once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
