#include "TarnwickCore/Store/SettingsStore.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "TarnwickCore/Store/internal/JsonValues.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

namespace {

constexpr mode_t kSettingsFolderMode = 0700;
constexpr mode_t kSettingsFileMode = 0600;
// The largest settings file that is read: far more than any settings take. A
// larger file is never read into memory and counts as undecodable (it reads
// as empty, and the next write keeps it aside).
constexpr std::size_t kMaximumSettingsFileBytes = std::size_t{1} << 20;

// The folder that holds `path`: "." for a bare name.
std::string folderOf(const std::string& path) {
    const std::string_view parent = PathUtil::parentPath(path);
    return parent.empty() ? std::string(".") : std::string(parent);
}

SettingsWriteError writeError(int errorNumber) {
    return {errorNumber, "Could not save the settings (" + platform::errorText(errorNumber) + ")."};
}

// Parses a whole text as a number; absent unless every character is used.
std::optional<double> parseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::int64_t clampedToInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath, std::chrono::milliseconds writeDelay)
    : filePath_(std::move(filePath)), writeDelay_(writeDelay) {}

SettingsStore::~SettingsStore() {
    if (!writer_.joinable()) return;
    (void)flush();
    writer_.request_stop();  // the stop wakes the writer's wait; joined by jthread
}

std::string SettingsStore::defaultFilePath() {
    // XDG_CONFIG_HOME as the one XDG rule reads it: a relative value, "/" or
    // the home itself counts as unset.
    return PathUtil::join(platform::BaseFolders::current().configHome, "Tarnwick/settings.json");
}

void SettingsStore::registerDefaults(const nlohmann::json::object_t& defaults) {
    std::lock_guard guard(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

const nlohmann::json::object_t& SettingsStore::fileObjectLocked() const {
    const std::optional<platform::FileStamp> stamp = platform::fileStamp(filePath_);
    if (!stamp) {
        cachedStamp_.reset();
        cachedObject_.clear();
        return cachedObject_;
    }
    if (cachedStamp_ && *cachedStamp_ == *stamp) return cachedObject_;
    nlohmann::json::object_t object;
    auto content = platform::readWholeFile(filePath_, kMaximumSettingsFileBytes);
    if (content) {
        // Nesting deeper than any setting has reads as undecodable, before a
        // value is built that copying or printing would recurse through.
        std::optional<nlohmann::json> parsed = parseStoredJson(*content);
        if (parsed && parsed->is_object()) {
            object = std::move(parsed->get_ref<nlohmann::json::object_t&>());
        }
    } else if (content.error() != ENOENT && content.error() != EFBIG) {
        // A file that is there but could not be read holds settings we cannot
        // see, not none: the values last read stand, and the next read tries
        // again (the failure may pass while the file stays as it is).
        cachedStamp_.reset();
        return cachedObject_;
    }
    cachedStamp_ = stamp;
    cachedObject_ = std::move(object);
    return cachedObject_;
}

std::optional<std::optional<nlohmann::json>> SettingsStore::unwrittenLocked(
    std::string_view key) const {
    // The newest assignment wins: those not yet taken, then those being written.
    if (const auto found = pending_.find(key); found != pending_.end()) return found->second;
    if (const auto found = inFlight_.find(key); found != inFlight_.end()) return found->second;
    return std::nullopt;
}

std::optional<nlohmann::json> SettingsStore::storedValue(std::string_view key) const {
    std::lock_guard guard(mutex_);
    if (auto unwritten = unwrittenLocked(key)) return *unwritten;
    const nlohmann::json::object_t& object = fileObjectLocked();
    if (const auto found = object.find(std::string(key)); found != object.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> SettingsStore::value(std::string_view key) const {
    if (auto stored = storedValue(key)) return stored;
    std::lock_guard guard(mutex_);
    if (const auto found = registered_.find(std::string(key)); found != registered_.end()) {
        return found->second;
    }
    return std::nullopt;
}

nlohmann::json::object_t SettingsStore::storedObject() const {
    std::lock_guard guard(mutex_);
    nlohmann::json::object_t object = fileObjectLocked();
    for (const Changes* changes : {&inFlight_, &pending_}) {
        for (const auto& [key, change] : *changes) {
            if (change) {
                object[key] = *change;
            } else {
                object.erase(key);
            }
        }
    }
    return object;
}

bool SettingsStore::boolValue(std::string_view key) const {
    const auto found = value(key);
    if (!found) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    if (found->is_string()) {
        std::string text = found->get<std::string>();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text == "true" || text == "yes") return true;
        const auto number = parseInteger(text);
        return number && *number != 0;
    }
    return false;
}

std::int64_t SettingsStore::integerValue(std::string_view key) const {
    const auto found = value(key);
    if (!found) return 0;
    if (found->is_number_unsigned()) {
        const auto raw = found->get<std::uint64_t>();
        return raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(raw);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number_float()) return clampedToInt64(found->get<double>());
    if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
    if (found->is_string()) {
        const std::string text = found->get<std::string>();
        if (const auto integer = parseInteger(text)) return *integer;
        if (const auto number = parseDouble(text)) return clampedToInt64(*number);
    }
    return 0;
}

double SettingsStore::doubleValue(std::string_view key) const {
    const auto found = value(key);
    if (!found) return 0;
    if (found->is_number()) return found->get<double>();
    if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
    if (found->is_string()) return parseDouble(found->get<std::string>()).value_or(0);
    return 0;
}

std::optional<std::string> SettingsStore::stringValue(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::vector<std::string>> SettingsStore::stringListValue(std::string_view key) const {
    const auto found = value(key);
    if (!found || !found->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *found) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

Result<SettingsStore::Written, SettingsWriteError> SettingsStore::writeLocked(const Changes& changes,
                                                                           bool userChange) {
    // Only the writer thread gets here; the file lock keeps other programs
    // (and other stores over the same file) out of the read-modify-write.
    if (const int error = platform::makeDirectories(folderOf(filePath_), kSettingsFolderMode); error != 0) {
        return fail(writeError(error));
    }
    auto lock = platform::FileLock::acquire(filePath_ + ".lock");
    if (!lock) return fail(writeError(lock.error()));

    // Read afresh under the lock: the cache may predate another program's write.
    nlohmann::json::object_t object;
    bool corrupt = false;
    auto content = platform::readWholeFile(filePath_, kMaximumSettingsFileBytes);
    if (content) {
        std::optional<nlohmann::json> parsed = parseStoredJson(*content);
        if (parsed && parsed->is_object()) {
            object = std::move(parsed->get_ref<nlohmann::json::object_t&>());
        } else {
            corrupt = true;
        }
    } else if (content.error() == EFBIG) {
        // Far larger than any settings: read as undecodable, and kept aside.
        corrupt = true;
    } else if (content.error() != ENOENT || platform::fileStamp(filePath_)) {
        // A file we cannot read may hold settings we cannot see: never replace
        // it. A read that answers "no such file" while the name still leads
        // to one counts among those.
        if (!userChange) return Written{.heldBack = true};
        return fail(writeError(content.error()));
    }
    // The program's own notes never replace the user's file: they wait in
    // memory until the user changes a setting (or the file reads again).
    if (corrupt && !userChange) return Written{.heldBack = true};

    bool changed = false;
    for (const auto& [key, change] : changes) {
        if (change) {
            object[key] = *change;
            changed = true;
        } else {
            changed = object.erase(key) > 0 || changed;
        }
    }
    if (!changed && !corrupt) return Written{};

    std::string text;
    try {
        text = nlohmann::json(object).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text.push_back('\n');
    } catch (const nlohmann::json::exception&) {
        return fail(writeError(EINVAL));
    }
    if (corrupt) {
        // Keep the undecodable file for the user rather than replace it. Its
        // new name is told even when the write below fails.
        auto aside = platform::moveAside(filePath_);
        if (!aside && aside.error() != ENOENT) return fail(writeError(aside.error()));
        if (aside) {
            std::lock_guard guard(mutex_);
            lastKeptAside_ = std::move(aside).value();
        }
    }
    if (const int error =
            platform::writeFileAtomicallyThroughLinks(folderOf(filePath_), PathUtil::lastComponent(filePath_), text, kSettingsFileMode);
        error != 0) {
        return fail(writeError(error));
    }
    return Written{.replaced = true};
}

void SettingsStore::set(std::string_view key, nlohmann::json value, Origin origin) {
    Changes changes;
    changes.emplace(std::string(key), std::move(value));
    assign(std::move(changes), origin);
}

void SettingsStore::remove(std::string_view key, Origin origin) {
    remove(std::vector<std::string>{std::string(key)}, origin);
}

void SettingsStore::remove(const std::vector<std::string>& keys, Origin origin) {
    Changes changes;
    for (const std::string& key : keys) {
        if (storedValue(key)) changes.emplace(key, std::nullopt);
    }
    if (!changes.empty()) assign(std::move(changes), origin);
}

void SettingsStore::assign(Changes changes, Origin origin) {
    std::vector<std::string> keys;
    keys.reserve(changes.size());
    {
        std::lock_guard guard(mutex_);
        for (auto& [key, change] : changes) {
            keys.push_back(key);
            pending_.insert_or_assign(key, std::move(change));
        }
        pendingUserChange_ = pendingUserChange_ || origin == Origin::user;
        retryAllowed_ = true;
        if (!writer_.joinable()) {
            writer_ = std::jthread([this](std::stop_token stop) { writerLoop(std::move(stop)); });
        }
    }
    wake_.notify_all();
    // Outside every lock, so that a subscriber may read or write the settings.
    notify(keys);
}

Result<std::monostate, SettingsWriteError> SettingsStore::flush() {
    std::unique_lock guard(mutex_);
    if (pending_.empty() && inFlight_.empty()) return std::monostate{};
    const std::uint64_t ticket = ++flushRequests_;
    wake_.notify_all();
    wake_.wait(guard, [&] { return flushesServed_ >= ticket || !writer_.joinable(); });
    if (lastAttemptError_) return fail(*lastAttemptError_);
    return std::monostate{};
}

void SettingsStore::flushAsync() {
    {
        std::lock_guard guard(mutex_);
        if (pending_.empty()) return;
        ++flushRequests_;
        retryAllowed_ = true;
    }
    wake_.notify_all();
}

std::optional<SettingsWriteError> SettingsStore::lastWriteError() const {
    std::lock_guard guard(mutex_);
    return lastError_;
}

std::optional<std::string> SettingsStore::lastKeptAside() const {
    std::lock_guard guard(mutex_);
    return lastKeptAside_;
}

std::uint64_t SettingsStore::writeCount() const {
    std::lock_guard guard(mutex_);
    return writeCount_;
}

void SettingsStore::writerLoop(std::stop_token stop) {
    std::unique_lock guard(mutex_);
    while (true) {
        const auto flushWanted = [&] { return flushRequests_ > flushesServed_; };
        // Sleep until there is something to write (a failed write waits for
        // the next change or flush rather than retrying in a loop).
        wake_.wait(guard, stop, [&] {
            return flushWanted() || (!pending_.empty() && retryAllowed_);
        });
        if (stop.stop_requested() && !flushWanted()) return;
        // Gather the burst: wait out the delay unless a flush asks for now.
        if (!flushWanted()) {
            wake_.wait_for(guard, stop, writeDelay_, flushWanted);
        }
        const std::uint64_t ticket = flushRequests_;
        inFlight_.swap(pending_);
        inFlightUserChange_ = std::exchange(pendingUserChange_, false);
        guard.unlock();
        // `inFlight_` is only changed by this thread; readers merely look.
        const Result<Written, SettingsWriteError> outcome = writeLocked(inFlight_, inFlightUserChange_);
        guard.lock();
        const bool kept = !outcome || outcome->heldBack;
        if (!outcome) {
            lastError_ = outcome.error();
            lastAttemptError_ = outcome.error();
        } else {
            if (outcome->replaced) ++writeCount_;
            // Held back is no failure: nothing was lost, nothing written.
            if (!outcome->heldBack) lastError_.reset();
            lastAttemptError_.reset();
        }
        if (kept) {
            // Keep the values assigned: newer assignments made meanwhile win.
            for (auto& [key, change] : inFlight_) pending_.try_emplace(key, std::move(change));
            pendingUserChange_ = pendingUserChange_ || inFlightUserChange_;
            // Tried again with the next change or flush, not in a loop.
            retryAllowed_ = false;
        }
        inFlight_.clear();
        inFlightUserChange_ = false;
        // The cache may predate this write (or another program's).
        cachedStamp_.reset();
        flushesServed_ = ticket;
        wake_.notify_all();
    }
}

std::uint64_t SettingsStore::subscribe(ChangeHandler callback) {
    std::lock_guard guard(mutex_);
    const std::uint64_t token = nextToken_++;
    subscribers_[token] = std::make_shared<ChangeHandler>(std::move(callback));
    return token;
}

void SettingsStore::unsubscribe(std::uint64_t token) {
    std::lock_guard guard(mutex_);
    subscribers_.erase(token);
}

std::size_t SettingsStore::subscriberCount() const {
    std::lock_guard guard(mutex_);
    return subscribers_.size();
}

void SettingsStore::notify(const std::vector<std::string>& keys) {
    std::vector<std::shared_ptr<ChangeHandler>> callbacks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [token, callback] : subscribers_) callbacks.push_back(callback);
    }
    // Called without the lock, so a callback may read or write the settings.
    for (const std::string& key : keys) {
        for (const auto& callback : callbacks) (*callback)(key);
    }
}

}  // namespace tarnwick
