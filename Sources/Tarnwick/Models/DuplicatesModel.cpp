#include "Tarnwick/Models/DuplicatesModel.h"

namespace tarnwick {

DuplicatesModel::DuplicatesModel(QObject* parent) : QObject(parent) {}

void DuplicatesModel::cancel(CancelReason reason) { emit searchCancelled(reason); }

}  // namespace tarnwick
