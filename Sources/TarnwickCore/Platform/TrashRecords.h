// TrashRecords: the `.trashinfo` records of a trash folder that name no item,
// and how many a Trash request may leave behind when it is cut short.
//
// A request writes its records and makes them durable before it renames
// their items (see `moveToTrash` in TrashFolders.h). A process killed in
// between leaves records whose item never moved; other programs list them as
// items. A request does so in chunks, so that at most one chunk is left, and
// a sweep removes such records once they are old enough that no move can
// still be copying their item.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "TarnwickCore/Platform/TrashFolders.h"

namespace tarnwick::platform {

// The most `.trashinfo` files a request writes and makes durable before it
// renames their items.
inline constexpr std::size_t kTrashRecordsPerSync = 256;

// How old a record that names nothing must be before the sweep removes it:
// another program may write a record first and then copy its item across
// devices for a while.
inline constexpr std::chrono::seconds kStaleTrashRecordAge{3600};

// How much older than `kStaleTrashRecordAge` a record's DeletionDate must
// read: the date is the trashing program's local time without a zone, which
// may differ from UTC by up to 14 hours, daylight saving time included.
inline constexpr std::chrono::seconds kDeletionDateAllowance{24 * 3600};

// Removes the records of the trash folder `trashFolder` that name nothing:
// each `info/NAME.trashinfo` (a regular file) whose `files/NAME` does not
// exist (lstat fails with ENOENT; a dangling link is an item), whose own
// modification time is more than `kStaleTrashRecordAge` before `now()` and
// whose DeletionDate (read as UTC) is more than `kStaleTrashRecordAge` plus
// `kDeletionDateAllowance` before it; a record without a readable
// DeletionDate is never removed. Each is first renamed inside info/ to
// NAME.sweeping~ (no reader lists it), its item looked for again, and it is
// put back when the item is there now; only then removed. Records a sweep
// cut short left under that name are put back first. Answers how many it
// removed. A trash folder that is a link, not a folder or not the user's is
// left alone. Blocks; any thread.
std::size_t removeStaleTrashRecords(const std::string& trashFolder, TrashSystem& system = TrashSystem::real());

// `removeStaleTrashRecords` of the real system, once per process for each
// trash folder path (later calls for the same path do nothing and answer 0).
// Blocks the first time; any thread.
std::size_t removeStaleTrashRecordsOnce(const std::string& trashFolder);

}  // namespace tarnwick::platform
