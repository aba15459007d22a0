// QuietModel: an AppModel for view tests that reads no real volume, measures
// no real Trash and polls nothing: settings over a file in the test's home,
// a history that keeps nothing, no free-space monitor.
#pragma once

#include <memory>

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick::testing {

// The quiet services: `volumes` and `trash` answer the volume and Trash reads
// (empty volumes and an empty Trash when left empty). A test may change any
// member before it builds the model.
AppModel::Services quietServices(VolumeProvider volumes = {}, TrashSummaryProvider trash = {});

// The model over `quietServices(volumes, trash)`.
std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes = {}, TrashSummaryProvider trash = {});

}  // namespace tarnwick::testing
