// ScreenModel: what every screen's model shares with the application model:
// its one way to stop its background work. The application model makes each
// screen model on first use through the table in ScreenModels.h and stops
// them all together.
#pragma once

#include <QObject>

#include "Tarnwick/Models/ModelTypes.h"

namespace tarnwick {

// Why a screen model is asked to stop its work.
enum class StopReason {
    newScan,   // a new scan starts: work on the old tree ends, and screens
               // tied to the scanned tree reset
    user,      // the user asked (a Cancel button)
    shutDown,  // the application ends: every kind of work stops
};

// Base of the screen models (Duplicates, Space Savers, Applications,
// Snapshots, System Monitor and any later screen). A subclass declares
// `static constexpr WorkspaceTab kTab` so that `ScreenModels::get<T>()` can
// find it. GUI thread only.
class ScreenModel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Stops the model's background work for `reason`, as the model defines
    // it (a model may ignore a reason: the Snapshots model is never stopped,
    // the system monitor keeps polling through a new scan). Returns at once;
    // it never waits for a worker to end. Late results of the stopped work
    // change nothing.
    virtual void stopWork(StopReason reason) = 0;
};

}  // namespace tarnwick
