// DuplicatesModel: the Duplicates screen's model. For now only what the
// application model needs of it: a ready model and the cancellation of its
// duplicate search.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"

namespace tarnwick {

// GUI thread only.
class DuplicatesModel final : public ScreenModel {
    Q_OBJECT
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::duplicates;

    // Why the search is cancelled.
    enum class CancelReason {
        newScan,  // a new scan starts: the screen is reset as well
        stop,     // only the search stops
        user,     // the user cancelled the search
    };

    // Ready, with nothing found.
    explicit DuplicatesModel(QObject* parent = nullptr);

    // Cancels and forgets the duplicate search; for `newScan` the screen is
    // also reset. Emits `searchCancelled` with the reason every time.
    void cancel(CancelReason reason);

    // A new scan cancels for `newScan`, the user for `user`, shut-down for `stop`.
    void stopWork(StopReason reason) override;

  signals:
    void searchCancelled(tarnwick::DuplicatesModel::CancelReason reason);
};

}  // namespace tarnwick
