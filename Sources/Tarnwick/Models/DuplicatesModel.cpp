#include "Tarnwick/Models/DuplicatesModel.h"

namespace tarnwick {

DuplicatesModel::DuplicatesModel(QObject* parent) : ScreenModel(parent) {}

void DuplicatesModel::cancel(CancelReason reason) { emit searchCancelled(reason); }

void DuplicatesModel::stopWork(StopReason reason) {
    switch (reason) {
        case StopReason::newScan:
            return cancel(CancelReason::newScan);
        case StopReason::user:
            return cancel(CancelReason::user);
        case StopReason::shutDown:
            return cancel(CancelReason::stop);
    }
}

}  // namespace tarnwick
