// QuietModel: an AppModel for view tests that reads no real volume, measures
// no real Trash and polls nothing: settings over a file in the test's home,
// a history that keeps nothing, no free-space monitor.
#pragma once

#include <functional>
#include <memory>

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick::testing {

// The model; `volumes` and `trash` answer the volume and Trash reads (empty
// volumes and an empty Trash when left empty). `adjust`, when given, changes
// the services last (a history, a Full Disk Access probe, a clock, ...).
std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes = {}, TrashSummaryProvider trash = {},
                                         std::function<void(AppModel::Services&)> adjust = {});

}  // namespace tarnwick::testing
