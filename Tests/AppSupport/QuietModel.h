// QuietModel: an AppModel for view tests that reads no real volume, measures
// no real Trash and polls nothing: settings over a file in the test's home,
// a history that keeps nothing, no free-space monitor, a Space Savers Trash of
// the home's alone, and a Trash action that reports every item moved and
// touches nothing on disk.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick::testing {

// The Trash of `home` alone, no other volume's: what the quiet services, and
// other models of the tests, give the Space Savers screen
// (`AppModel::Services::spaceSaversTrash`), so that a file in a Trash of the
// machine's never shows in a test's cards.
TrashService homeTrashOnly(const std::string& home);

// The services of such a model; `volumes` and `trash` as below. The Trash
// action answers every request with every URL moved, later through the
// event loop, as the session's action answers.
AppModel::Services quietServices(VolumeProvider volumes = {}, TrashSummaryProvider trash = {});

// The model; `volumes` and `trash` answer the volume and Trash reads (empty
// volumes and an empty Trash when left empty); `adjust`, when given, changes
// the services before the model is made (an appearance hook, for example).
std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes = {}, TrashSummaryProvider trash = {},
                                         const std::function<void(AppModel::Services&)>& adjust = {});

// Moves `node` to the Trash as the Explore screen does (`AppModel::trash`)
// and returns once the model's Trash action has answered and the pruning has
// landed. The model's action must report the node moved (the quiet model's
// does).
void trashThroughModel(AppModel& model, const NodeRef& node);

}  // namespace tarnwick::testing
