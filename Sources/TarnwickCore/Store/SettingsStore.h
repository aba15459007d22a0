// SettingsStore: the key-value store under the application's settings, kept as
// one JSON object in $XDG_CONFIG_HOME/Tarnwick/settings.json.
//
// Values are typed JSON values (texts, lists of texts, Booleans, integers,
// doubles, arrays and objects). Registered defaults live in memory only and
// show through wherever nothing is stored; they are never written.
//
// Assignments take effect in memory at once (every read of this store sees
// them) and are written together shortly after by the store's own writer
// thread, so the assigning thread never waits for the disk. `flush()` writes
// at once and waits; the destructor flushes. Every write is a
// read-modify-write of the whole object under an advisory lock
// ("settings.json.lock" beside the file), ending in an atomic replacement of
// the file (mode 0600; folder created 0700). Reads see the file as it is on
// disk (another program's writes included) under this store's assignments
// that are not written yet; a cheap stamp check (device, inode, size, times)
// avoids parsing an unchanged file twice.
//
// A missing or undecodable file reads as empty; a file over 1 MiB counts as
// undecodable and is never read into memory. A file that is there but cannot
// be read never reads as empty: the values last read from it stand (none
// before the first good read), and each read tries the file again. A failed read never
// leads to an overwrite: a write over a file that cannot be read fails, and a
// write over a file that does not decode first moves it aside (kept as
// "settings.json.corrupt-<UTC time>", reported by `lastKeptAside()`). The
// program's own bookkeeping (`Origin::bookkeeping`) never does either: while
// the file on disk is one the store could not read, it stays in memory,
// unwritten, until the user changes a setting. A failed write keeps its
// values in memory, is retried with the next assignment or flush, and is
// reported by `lastWriteError()` and by `flush()`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
// It owns one writer thread, started by the first assignment and ended by the
// destructor.
class SettingsStore {
  public:
    // How long the writer waits after an assignment for more before it
    // writes them all together.
    static constexpr std::chrono::milliseconds kDefaultWriteDelay{100};

    // A store over the file `filePath` (absolute) that writes assignments
    // `writeDelay` after the first one not yet written. Touches no file.
    explicit SettingsStore(std::string filePath,
                           std::chrono::milliseconds writeDelay = kDefaultWriteDelay);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    // Writes what is not written yet (as `flush()`; a failure is lost with
    // the store), then ends the writer thread.
    ~SettingsStore();

    // $XDG_CONFIG_HOME/Tarnwick/settings.json when XDG_CONFIG_HOME is an
    // absolute path (an empty or relative value is ignored), else
    // $HOME/.config/Tarnwick/settings.json.
    static std::string defaultFilePath();

    const std::string& filePath() const { return filePath_; }

    // Adds `defaults` to the registration layer (a key registered again takes
    // the new value). Nothing is written.
    void registerDefaults(const nlohmann::json::object_t& defaults);

    // The stored value of `key` (this store's unwritten assignments first),
    // else its registered default, else absent.
    std::optional<nlohmann::json> value(std::string_view key) const;

    // The stored value of `key` only (registered defaults ignored).
    std::optional<nlohmann::json> storedValue(std::string_view key) const;

    // The stored object as a whole, with this store's unwritten assignments
    // applied (empty when the file is missing or undecodable and nothing was
    // assigned; the last good read's values while it cannot be read).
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

    // Whose change an assignment is. The user's changes are written whatever
    // the file holds (an undecodable one is kept aside first). The program's
    // own bookkeeping (the last scan's folder, the last scheduled snapshot,
    // the last access status) is written only over a file the store can read
    // or over none: a file it could not read is the user's, and a note of
    // the program's is no reason to replace it. Held back, the bookkeeping
    // stays in memory (every read sees it) and goes with the next write.
    enum class Origin { user, bookkeeping };

    // Stores `value` under `key`: visible to every read of this store at
    // once, written shortly after on the writer thread. Texts that are not
    // valid UTF-8 are written with the invalid bytes replaced by U+FFFD.
    // Notifies the subscribers with `key` before returning. Never blocks on
    // the file.
    void set(std::string_view key, nlohmann::json value, Origin origin = Origin::user);

    // Removes `key` (registered defaults stay), in memory at once and from
    // the file shortly after. Removing a key that is not stored changes
    // nothing and notifies nobody.
    void remove(std::string_view key, Origin origin = Origin::user);

    // Removes several keys, written together; each removed key is notified.
    void remove(const std::vector<std::string>& keys, Origin origin = Origin::user);

    // Writes every assignment made so far now and waits until it is on disk
    // (or failed). Answers the outcome of that write; success at once when
    // nothing is waiting, and success when only bookkeeping was waiting and
    // is held back (see `Origin`). Any thread, a subscriber included (the
    // writer thread never calls subscribers).
    [[nodiscard]] Result<std::monostate, SettingsWriteError> flush();

    // Asks the writer to write what is waiting now, without waiting for the
    // delay or for the write. Returns at once.
    void flushAsync();

    // The error of the latest write, absent when it succeeded (or nothing was
    // written yet). Values of a failed write stay assigned in memory and are
    // written again with the next assignment or flush.
    std::optional<SettingsWriteError> lastWriteError() const;

    // The number of times this store replaced the file (for diagnostics and
    // tests of the coalescing).
    std::uint64_t writeCount() const;

    // The path the latest write kept an undecodable file as (beside the
    // file), absent when no write of this store kept one. Each keeping has a
    // path of its own.
    std::optional<std::string> lastKeptAside() const;

    // A subscriber: called with the key of each assignment or removal.
    using ChangeHandler = std::function<void(std::string_view key)>;

    // Registers `callback`, called after every assignment and every removal
    // through this store with the key that changed (on the assigning thread,
    // with no lock of the store held, so it may read or assign settings).
    // Answers a token for `unsubscribe`. Stands in for the defaults-changed
    // notification; changes made by other programs are not reported here.
    std::uint64_t subscribe(ChangeHandler callback);

    // Removes a subscription. A notification already under way on another
    // thread may still reach the callback once; later changes do not. Unknown
    // tokens are ignored.
    void unsubscribe(std::uint64_t token);
    // The number of subscriptions now. Any thread.
    std::size_t subscriberCount() const;

  private:
    // Unwritten assignments by key; an absent value is a removal.
    using Changes = std::map<std::string, std::optional<nlohmann::json>, std::less<>>;

    // What one write did.
    struct Written {
        bool replaced = false;  // the file was replaced
        bool heldBack = false;  // only bookkeeping, over a file not read: nothing written
    };

    const nlohmann::json::object_t& fileObjectLocked() const;
    std::optional<std::optional<nlohmann::json>> unwrittenLocked(std::string_view key) const;
    void assign(Changes changes, Origin origin);
    void writerLoop(std::stop_token stop);
    Result<Written, SettingsWriteError> writeLocked(const Changes& changes, bool userChange);
    void notify(const std::vector<std::string>& keys);

    std::string filePath_;
    std::chrono::milliseconds writeDelay_;
    mutable std::mutex mutex_;  // guards the fields below
    std::condition_variable_any wake_;
    nlohmann::json::object_t registered_;
    mutable std::optional<platform::FileStamp> cachedStamp_;
    mutable nlohmann::json::object_t cachedObject_;
    Changes pending_;   // assigned, not yet taken by the writer
    Changes inFlight_;  // being written now
    bool pendingUserChange_ = false;   // `pending_` holds a change of the user's
    bool inFlightUserChange_ = false;  // `inFlight_` does
    std::uint64_t flushRequests_ = 0;  // tickets handed out by flush requests
    std::uint64_t flushesServed_ = 0;  // the highest ticket a finished write covered
    bool retryAllowed_ = true;         // false after a failure until the next change
    std::optional<SettingsWriteError> lastError_;
    std::optional<SettingsWriteError> lastAttemptError_;
    std::optional<std::string> lastKeptAside_;
    std::uint64_t writeCount_ = 0;
    std::map<std::uint64_t, std::shared_ptr<ChangeHandler>> subscribers_;
    std::uint64_t nextToken_ = 1;
    std::jthread writer_;  // started by the first assignment; last member, so it ends first
};

}  // namespace tarnwick
