// SpaceSaversModel: the Space Savers screen's model. For now only what the
// application model needs of it: construction over the settings and the
// cancellation of its background work.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"

#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

// GUI thread only.
class SpaceSaversModel final : public ScreenModel {
    Q_OBJECT
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::spaceSavers;

    // Idle, with nothing found; starts no work.
    explicit SpaceSaversModel(AppSettings settings, QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_; }

    // Cancels the running findings refresh, rule evaluation and cloud
    // evaluation and forgets them; the findings shown stay. Emits
    // `refreshCancelled` every time.
    void cancelRefresh();

    // Every reason cancels the refresh.
    void stopWork(StopReason reason) override;

  signals:
    void refreshCancelled();

  private:
    AppSettings settings_;
};

}  // namespace tarnwick
