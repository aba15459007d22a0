// ApplicationsModel: the Applications screen's model. For now only what the
// application model needs of it: an empty model and the cancellation of its
// application-list load.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"

#include <cstdint>

namespace tarnwick {

// GUI thread only.
class ApplicationsModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingApps READ isLoadingApps NOTIFY isLoadingAppsChanged)
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::applications;

    // An empty list, not loading.
    explicit ApplicationsModel(QObject* parent = nullptr);

    bool isLoadingApps() const { return isLoadingApps_; }
    // Moves with every cancellation, so that a late list of an older load is
    // dropped.
    std::uint64_t loadGeneration() const { return loadGeneration_; }

    // Cancels the running load: not loading any more, and the generation moves on.
    void cancelLoad();

    // Every reason cancels the load.
    void stopWork(StopReason reason) override;

  signals:
    void isLoadingAppsChanged();

  private:
    bool isLoadingApps_ = false;
    std::uint64_t loadGeneration_ = 0;
};

}  // namespace tarnwick
