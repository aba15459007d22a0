// SpaceSaversModel: the Space Savers screen's model. For now only what the
// application model needs of it: construction over the settings and the
// cancellation of its background work.
#pragma once

#include <QObject>

#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

// GUI thread only.
class SpaceSaversModel final : public QObject {
    Q_OBJECT
  public:
    // Idle, with nothing found; starts no work.
    explicit SpaceSaversModel(AppSettings settings, QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_; }

    // Cancels the running findings refresh, rule evaluation and cloud
    // evaluation and forgets them; the findings shown stay. Emits
    // `refreshCancelled` every time.
    void cancelRefresh();

  signals:
    void refreshCancelled();

  private:
    AppSettings settings_;
};

}  // namespace tarnwick
