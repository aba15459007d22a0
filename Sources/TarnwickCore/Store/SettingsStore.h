// SettingsStore: the key-value store under the application's settings, kept as
// one JSON object in $XDG_CONFIG_HOME/Tarnwick/settings.json.
//
// Values are typed JSON values (texts, lists of texts, Booleans, integers,
// doubles, arrays and objects). Registered defaults live in memory only and
// show through wherever nothing is stored; they are never written. Every read
// sees the file as it is on disk (another program's writes included); a cheap
// stamp check (device, inode, size, times) avoids parsing an unchanged file
// twice. Every write is a read-modify-write of the whole object under an
// advisory lock ("settings.json.lock" beside the file), ending in an atomic
// replacement of the file (mode 0600; folder created 0700).
//
// A missing, unreadable or undecodable file reads as empty. A failed read never
// leads to an overwrite: a write over a file that cannot be read fails, and a
// write over a file that does not decode first moves it aside (kept as
// "settings.json.corrupt-<UTC time>").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Platform/FileLock.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// Why a write to the settings file failed.
struct SettingsWriteError {
    int errorNumber = 0;  // the system's error number
    std::string message;  // "Could not save the settings (" + system text + ")."
};

// The settings file and its registered defaults. All members may be called
// from any thread; the store is not copyable (share it through a shared_ptr).
class SettingsStore {
  public:
    // A store over the file `filePath` (absolute). Touches no file.
    explicit SettingsStore(std::string filePath);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // $XDG_CONFIG_HOME/Tarnwick/settings.json when XDG_CONFIG_HOME is an
    // absolute path (an empty or relative value is ignored), else
    // $HOME/.config/Tarnwick/settings.json.
    static std::string defaultFilePath();

    // The process's standard store over `defaultFilePath()` of the moment of
    // the first call. Any thread.
    static std::shared_ptr<SettingsStore> standard();

    const std::string& filePath() const { return filePath_; }

    // Adds `defaults` to the registration layer (a key registered again takes
    // the new value). Nothing is written.
    void registerDefaults(const nlohmann::json::object_t& defaults);

    // The stored value of `key`, else its registered default, else absent.
    std::optional<nlohmann::json> value(std::string_view key) const;

    // The stored value of `key` only (registered defaults ignored).
    std::optional<nlohmann::json> storedValue(std::string_view key) const;

    // The stored object as a whole (empty when the file is missing, unreadable
    // or undecodable).
    nlohmann::json::object_t storedObject() const;

    // Typed readings of `value(key)`, lenient as user defaults are:
    // Boolean: a Boolean as it is; a number is true when non-zero; a text is
    // true for "true"/"yes" (any case) or a non-zero integer; else false.
    bool boolValue(std::string_view key) const;
    // Integer: an integer; a double cut toward zero and held in the 64-bit
    // range; a Boolean as 0 or 1; a text that is an integer; else 0.
    std::int64_t integerValue(std::string_view key) const;
    // Double: a number; a Boolean as 0 or 1; a text that is a number; else 0.
    double doubleValue(std::string_view key) const;
    // Text: a text; absent for every other kind and for no value.
    std::optional<std::string> stringValue(std::string_view key) const;
    // List of texts: an array of texts only; absent otherwise.
    std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;

    // Stores `value` under `key`. Texts that are not valid UTF-8 are written
    // with the invalid bytes replaced by U+FFFD. Notifies the subscribers
    // after a successful write.
    [[nodiscard]] Result<std::monostate, SettingsWriteError> set(std::string_view key,
                                                                 nlohmann::json value);

    // Removes `key` from the file (registered defaults stay). Removing a key
    // that is not stored writes nothing and notifies nobody.
    [[nodiscard]] Result<std::monostate, SettingsWriteError> remove(std::string_view key);

    // Removes several keys in one write.
    [[nodiscard]] Result<std::monostate, SettingsWriteError> remove(
        const std::vector<std::string>& keys);

    // Registers `callback`, called after every write through this store (on
    // the writing thread, with no lock of the store held). Answers a token for
    // `unsubscribe`. Stands in for the defaults-changed notification; changes
    // made by other programs are not reported here.
    std::uint64_t subscribe(std::function<void()> callback);

    // Removes a subscription. A notification already under way on another
    // thread may still reach the callback once; later writes do not. Unknown
    // tokens are ignored.
    void unsubscribe(std::uint64_t token);

  private:
    nlohmann::json::object_t readObject() const;
    Result<std::monostate, SettingsWriteError> modify(
        const std::function<bool(nlohmann::json::object_t&)>& change);
    Result<bool, SettingsWriteError> writeLocked(
        const std::function<bool(nlohmann::json::object_t&)>& change);
    void notify();

    std::string filePath_;
    mutable std::mutex mutex_;  // guards the fields below
    nlohmann::json::object_t registered_;
    mutable std::optional<platform::FileStamp> cachedStamp_;
    mutable nlohmann::json::object_t cachedObject_;
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> subscribers_;
    std::uint64_t nextToken_ = 1;
    std::mutex writeMutex_;  // one in-process writer at a time
};

}  // namespace tarnwick
