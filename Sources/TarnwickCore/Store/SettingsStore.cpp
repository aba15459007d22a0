#include "TarnwickCore/Store/SettingsStore.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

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

SettingsStore::SettingsStore(std::string filePath) : filePath_(std::move(filePath)) {}

std::string SettingsStore::defaultFilePath() {
    if (const auto xdg = platform::environmentValue("XDG_CONFIG_HOME");
        xdg && xdg->starts_with('/')) {
        return PathUtil::join(PathUtil::normalizedPathKey(*xdg), "Tarnwick/settings.json");
    }
    return PathUtil::join(platform::currentUserHome().value_or(""),
                          ".config/Tarnwick/settings.json");
}

std::shared_ptr<SettingsStore> SettingsStore::standard() {
    static const std::shared_ptr<SettingsStore> store =
        std::make_shared<SettingsStore>(defaultFilePath());
    return store;
}

void SettingsStore::registerDefaults(const nlohmann::json::object_t& defaults) {
    std::lock_guard guard(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

nlohmann::json::object_t SettingsStore::readObject() const {
    std::lock_guard guard(mutex_);
    const std::optional<platform::FileStamp> stamp = platform::fileStamp(filePath_);
    if (!stamp) {
        cachedStamp_.reset();
        cachedObject_.clear();
        return {};
    }
    if (cachedStamp_ && *cachedStamp_ == *stamp) return cachedObject_;
    nlohmann::json::object_t object;
    if (auto content = platform::readWholeFile(filePath_)) {
        nlohmann::json parsed = nlohmann::json::parse(*content, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            object = std::move(parsed.get_ref<nlohmann::json::object_t&>());
        }
    }
    cachedStamp_ = stamp;
    cachedObject_ = object;
    return object;
}

std::optional<nlohmann::json> SettingsStore::storedValue(std::string_view key) const {
    const nlohmann::json::object_t object = readObject();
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
    return readObject();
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

Result<std::monostate, SettingsWriteError> SettingsStore::modify(
    const std::function<bool(nlohmann::json::object_t&)>& change) {
    auto wrote = writeLocked(change);
    if (!wrote) return fail(wrote.error());
    // Outside every lock, so that a subscriber may read or write the settings.
    if (*wrote) notify();
    return std::monostate{};
}

Result<bool, SettingsWriteError> SettingsStore::writeLocked(
    const std::function<bool(nlohmann::json::object_t&)>& change) {
    // One writer of this process at a time, then the file lock against other
    // programs (and other stores over the same file).
    std::lock_guard writer(writeMutex_);
    if (const int error = platform::makeDirectories(folderOf(filePath_), kFolderMode); error != 0) {
        return fail(writeError(error));
    }
    auto lock = platform::FileLock::acquire(filePath_ + ".lock");
    if (!lock) return fail(writeError(lock.error()));

    // Read afresh under the lock: the cache may predate another program's write.
    nlohmann::json::object_t object;
    bool corrupt = false;
    auto content = platform::readWholeFile(filePath_);
    if (content) {
        nlohmann::json parsed = nlohmann::json::parse(*content, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            object = std::move(parsed.get_ref<nlohmann::json::object_t&>());
        } else {
            corrupt = true;
        }
    } else if (content.error() != ENOENT) {
        // A file we cannot read may hold settings we cannot see: never replace it.
        return fail(writeError(content.error()));
    }

    if (!change(object) && !corrupt) return false;

    std::string text;
    try {
        text = nlohmann::json(object).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text.push_back('\n');
    } catch (const nlohmann::json::exception&) {
        return fail(writeError(EINVAL));
    }
    if (corrupt) {
        // Keep the undecodable file for the user rather than replace it.
        if (auto aside = platform::moveAside(filePath_); !aside && aside.error() != ENOENT) {
            return fail(writeError(aside.error()));
        }
    }
    if (const int error =
            platform::writeFileAtomically(folderOf(filePath_), PathUtil::lastComponent(filePath_), text, kFileMode);
        error != 0) {
        return fail(writeError(error));
    }
    {
        std::lock_guard guard(mutex_);
        cachedStamp_.reset();
    }
    return true;
}

Result<std::monostate, SettingsWriteError> SettingsStore::set(std::string_view key,
                                                              nlohmann::json value) {
    return modify([&](nlohmann::json::object_t& object) {
        object[std::string(key)] = value;
        return true;
    });
}

Result<std::monostate, SettingsWriteError> SettingsStore::remove(std::string_view key) {
    return remove(std::vector<std::string>{std::string(key)});
}

Result<std::monostate, SettingsWriteError> SettingsStore::remove(
    const std::vector<std::string>& keys) {
    return modify([&](nlohmann::json::object_t& object) {
        bool changed = false;
        for (const std::string& key : keys) changed = object.erase(key) > 0 || changed;
        return changed;
    });
}

std::uint64_t SettingsStore::subscribe(std::function<void()> callback) {
    std::lock_guard guard(mutex_);
    const std::uint64_t token = nextToken_++;
    subscribers_[token] = std::make_shared<std::function<void()>>(std::move(callback));
    return token;
}

void SettingsStore::unsubscribe(std::uint64_t token) {
    std::lock_guard guard(mutex_);
    subscribers_.erase(token);
}

void SettingsStore::notify() {
    std::vector<std::shared_ptr<std::function<void()>>> callbacks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [token, callback] : subscribers_) callbacks.push_back(callback);
    }
    // Called without the lock, so a callback may read or write the settings.
    for (const auto& callback : callbacks) (*callback)();
}

}  // namespace tarnwick
