#include "TarnwickCore/Platform/TrashRecords.h"

#include <fcntl.h>
#include <stdio.h>  // RENAME_NOREPLACE
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "TarnwickCore/Platform/UniqueFd.h"
#include "TarnwickCore/Support/WallClockTime.h"

namespace tarnwick::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kRecordSuffix = ".trashinfo";
// A record under judgement goes by its item's name with this ending instead:
// of the same length, so the name is never too long, and no Trash reader
// lists it (they list only ".trashinfo" files).
constexpr std::string_view kJudgedSuffix = ".sweeping~";
static_assert(kJudgedSuffix.size() == kRecordSuffix.size());
// More than any record holds (a group line, a percent-encoded path, a date).
constexpr std::size_t kMaximumRecordBytes = 64 * 1024;

// The item name of `name` when it ends in `suffix` after at least one byte.
std::optional<std::string> stemOf(const std::string& name, std::string_view suffix) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    return name.substr(0, name.size() - suffix.size());
}

// The record's text, absent when it is not a regular file, cannot be read or
// is larger than any record.
std::optional<std::string> readRecord(TrashSystem& system, int info, const std::string& name) {
    UniqueFd fd(system.openAt(info, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    struct stat facts {};
    if (system.fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = system.read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kMaximumRecordBytes) return std::nullopt;
    }
}

// The DeletionDate of a record's [Trash Info] group read as if it were UTC:
// the text is the trashing program's local time without a zone, so the
// answer is off by that program's offset from UTC (under a day). Absent when
// the group has no DeletionDate or it is not "YYYY-MM-DDThh:mm:ss".
std::optional<std::time_t> deletionDateAsUtc(std::string_view record) {
    bool inGroup = false;
    while (!record.empty()) {
        const std::size_t end = record.find('\n');
        std::string_view line = record.substr(0, end);
        record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        constexpr std::string_view kKey = "DeletionDate=";
        if (!inGroup || !line.starts_with(kKey)) continue;
        const std::optional<WallClockTime> date =
            parseWallClockTime(line.substr(kKey.size()), "YYYY-MM-DDThh:mm:ss");
        if (!date) return std::nullopt;
        std::tm parts = date->calendarParts();
        return ::timegm(&parts);
    }
    return std::nullopt;
}

}  // namespace

// A record's age is judged by two clocks, both of which must call it old: its
// file's modification time, set by the clock of the volume (a network home's
// may lag by hours), and its DeletionDate, written from the trashing
// program's clock in its local time. Then it is judged once more with its
// name out of the way: renamed inside info/ to a name no reader lists, its
// item is looked for again, and it comes back if the item arrived meanwhile
// (a move that wrote its record first and is still renaming or copying its
// item). Only a record still naming nothing goes.
std::size_t removeStaleTrashRecords(const std::string& trashFolder, TrashSystem& system) {
    UniqueFd trash(system.open(trashFolder, kFolderFlags, 0));
    if (!trash.valid()) return 0;
    struct stat trashInfo {};
    if (system.fstat(trash.get(), &trashInfo) != 0 || !S_ISDIR(trashInfo.st_mode) ||
        trashInfo.st_uid != system.userId()) {
        return 0;
    }
    UniqueFd info(system.openAt(trash.get(), "info", kFolderFlags, 0));
    if (!info.valid()) return 0;
    UniqueFd files(system.openAt(trash.get(), "files", kFolderFlags, 0));
    if (!files.valid() && errno != ENOENT) return 0;
    const std::optional<std::vector<std::string>> names = system.listAt(info.get());
    if (!names) return 0;

    // Whether `item` is in files/, or may be (anything but "no such entry").
    // Without files/ nothing is, until it appears.
    const auto itemThere = [&](const std::string& item) {
        if (!files.valid()) {
            files.reset(system.openAt(trash.get(), "files", kFolderFlags, 0));
            if (!files.valid()) return errno != ENOENT;
        }
        struct stat facts {};
        return system.fstatAt(files.get(), item, &facts, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
    };

    // A sweep cut short between its two renames left a record under
    // judgement: it goes back under its own name, to be judged another time.
    // Should a newer record have taken the name meanwhile, that one speaks
    // for the item, and the one left aside goes rather than stay for good.
    for (const std::string& name : *names) {
        if (const auto item = stemOf(name, kJudgedSuffix)) {
            if (system.renameAt2(info.get(), name, info.get(), *item + std::string(kRecordSuffix),
                                 RENAME_NOREPLACE) != 0 &&
                errno == EEXIST) {
                (void)system.unlinkAt(info.get(), name, 0);
            }
        }
    }

    const std::time_t now = system.now();
    const std::time_t writtenBefore = now - static_cast<std::time_t>(kStaleTrashRecordAge.count());
    const std::time_t deletedBefore = writtenBefore - static_cast<std::time_t>(kDeletionDateAllowance.count());
    std::size_t removed = 0;
    for (const std::string& record : *names) {
        const std::optional<std::string> item = stemOf(record, kRecordSuffix);
        if (!item) continue;
        struct stat recordFacts {};
        if (system.fstatAt(info.get(), record, &recordFacts, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(recordFacts.st_mode) || recordFacts.st_mtime >= writtenBefore || itemThere(*item)) {
            continue;
        }
        const std::optional<std::string> text = readRecord(system, info.get(), record);
        const std::optional<std::time_t> deleted = text ? deletionDateAsUtc(*text) : std::nullopt;
        if (!deleted || *deleted >= deletedBefore) continue;

        const std::string judged = *item + std::string(kJudgedSuffix);
        if (system.renameAt2(info.get(), record, info.get(), judged, RENAME_NOREPLACE) != 0) continue;
        if (itemThere(*item)) {
            // Its item arrived: the record is right after all. Should a new
            // record have taken the name meanwhile, that one speaks for the
            // item and this one goes.
            if (system.renameAt2(info.get(), judged, info.get(), record, RENAME_NOREPLACE) != 0 && errno == EEXIST) {
                (void)system.unlinkAt(info.get(), judged, 0);
            }
            continue;
        }
        if (system.unlinkAt(info.get(), judged, 0) == 0) ++removed;
    }
    return removed;
}

std::size_t removeStaleTrashRecordsOnce(const std::string& trashFolder) {
    static std::mutex lock;
    static std::set<std::string>& swept = *new std::set<std::string>();
    {
        std::lock_guard guard(lock);
        if (!swept.insert(trashFolder).second) return 0;
    }
    return removeStaleTrashRecords(trashFolder);
}

}  // namespace tarnwick::platform
