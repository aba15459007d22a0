// QuietModel: an AppModel for view tests that reads no real volume, measures
// no real Trash and polls nothing: settings over a file in the test's home,
// a history that keeps nothing, no free-space monitor.
#pragma once

#include <memory>

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick::testing {

// The services of such a model; `volumes` and `trash` as below.
AppModel::Services quietServices(VolumeProvider volumes = {}, TrashSummaryProvider trash = {});

// The model; `volumes` and `trash` answer the volume and Trash reads (empty
// volumes and an empty Trash when left empty).
std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes = {}, TrashSummaryProvider trash = {});

}  // namespace tarnwick::testing
