// DuplicatesModel: the Duplicates screen's model. For now only what the
// application model needs of it: a ready model and the cancellation of its
// duplicate search.
#pragma once

#include <QObject>

namespace tarnwick {

// GUI thread only.
class DuplicatesModel final : public QObject {
    Q_OBJECT
  public:
    // Why the search is cancelled.
    enum class CancelReason {
        newScan,  // a new scan starts: the screen is reset as well
        stop,     // only the search stops
    };

    // Ready, with nothing found.
    explicit DuplicatesModel(QObject* parent = nullptr);

    // Cancels and forgets the duplicate search; for `newScan` the screen is
    // also reset. Emits `searchCancelled` with the reason every time.
    void cancel(CancelReason reason);

  signals:
    void searchCancelled(tarnwick::DuplicatesModel::CancelReason reason);
};

}  // namespace tarnwick
