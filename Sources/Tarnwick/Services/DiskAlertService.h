// DiskAlertService: turns each fresh volume list into at most one low-disk
// notification per volume.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick {

class Clock;
class Notifier;

// GUI thread only.
class DiskAlertService final : public QObject {
    Q_OBJECT
  public:
    DiskAlertService(std::shared_ptr<Notifier> notifier, std::shared_ptr<Clock> clock,
                     QObject* parent = nullptr)
        : QObject(parent), notifier_(std::move(notifier)), clock_(std::move(clock)) {}

    // Hands a fresh volume list to the policy.
    void ingest(const std::vector<VolumeInfo>& volumes, bool enabled, std::int64_t thresholdBytes) {
        emit ingested(volumes, enabled, thresholdBytes);
    }

  signals:
    void ingested(std::vector<tarnwick::VolumeInfo> volumes, bool enabled, qint64 thresholdBytes);

  private:
    std::shared_ptr<Notifier> notifier_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace tarnwick
