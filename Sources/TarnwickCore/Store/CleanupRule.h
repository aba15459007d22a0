// CleanupRule: a user's saved filter over a scan (location, categories,
// extensions, minimum size, modification and last-opened ages), its
// normalization, the built-in presets, the one-line condition summary
// and the stored JSON form kept in the settings.
//
// A rule never acts: the evaluator lists the items that match the enabled
// rules and the user confirms what goes to the Trash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// One cleanup rule. A plain value; equality compares every field.
//
// Built through `make` or read from the stored form, a rule keeps two
// promises: `locationPrefix` is absent or a non-empty text without
// surrounding white space and, unless it is "/", without a trailing "/" (a
// leading "~" stays, the evaluator expands it); `extensions` are lower-case,
// without leading ".", non-empty and unique, in first-seen order. Assigning a
// field directly stores the value unnormalized; encoding and decoding the rule
// normalizes it.
struct CleanupRule {
    std::string id;    // identity; presets have fixed ids, new rules an UUID text
    std::string name;  // the title shown to the user
    bool isEnabled = true;
    std::optional<std::string> locationPrefix;         // match at or under this folder
    std::vector<FileCategory> categories;              // empty: any category
    std::vector<std::string> extensions;               // empty: any extension
    std::optional<std::int64_t> minimumSize;           // bytes
    std::optional<std::int64_t> olderThanDays;         // last modified more than N days ago
    std::optional<std::int64_t> lastOpenedBeforeDays;  // last opened more than N days ago

    static constexpr std::string_view kDownloadsPresetID = "autopilot.preset.downloads-30d-100mb";
    static constexpr std::string_view kInstallersPresetID = "autopilot.preset.dmg-pkg-180d";
    static constexpr std::string_view kXcodeArchivesPresetID =
        "autopilot.preset.xcode-archives-90d";
    static constexpr std::int64_t kOneHundredMegabytes = 100'000'000;
    // What the editor and the rule list say of a rule without conditions.
    static constexpr std::string_view kNoConditionText = "Add at least one condition.";
    // What the rule list says of a rule with a value that matches every file.
    static constexpr std::string_view kMatchesEveryFileText =
        "Off: an age under one day or a size under one byte would match every file.";

    // A rule with `locationPrefix` normalized as a location and `extensions`
    // normalized as extensions; every other argument unchanged.
    static CleanupRule make(std::string id, std::string name, bool isEnabled,
                            std::optional<std::string> locationPrefix,
                            std::vector<FileCategory> categories,
                            std::vector<std::string> extensions,
                            std::optional<std::int64_t> minimumSize,
                            std::optional<std::int64_t> olderThanDays,
                            std::optional<std::int64_t> lastOpenedBeforeDays);

    // A new enabled rule named "New rule" without conditions, whose id is a
    // new random UUID in its 36-character upper-case text form.
    static CleanupRule makeDraft();

    // The presets offered on Linux (downloads, installers), in that order,
    // for the home folder of the moment they are first asked for: the
    // Downloads preset looks in the user's download folder as user-dirs.dirs
    // names it (`UserDirectories::insideHome`). Built once per process; any
    // thread. A rule already stored keeps the location it holds; only a
    // preset added afresh takes these.
    static const std::vector<CleanupRule>& presets();

    // The presets for the given home folder, not cached: the Downloads preset
    // located at the download folder that user-dirs.dirs names for it
    // (`UserDirectories::forHome`), or at `home` + "/Downloads" where it names
    // none or one that is no folder of its own inside the home
    // (`UserDirectories::insideHome`). Reads the environment and the file.
    static std::vector<CleanupRule> presets(std::string_view home);

    // The same with the Downloads preset located at `downloads`, or at
    // `home` + "/Downloads" when it is absent. Pure.
    static std::vector<CleanupRule> presets(std::string_view home,
                                            const std::optional<std::string>& downloads);

    // Whether the rule sets any condition: a location, kinds, extensions, a
    // minimum size or an age. A rule without one matches nothing.
    bool hasConditions() const;

    // Whether an age below one day or a minimum size below one byte is set:
    // such a value matches every file, so the rule matches nothing at all,
    // reads as disabled from the stored form and is listed with
    // `kMatchesEveryFileText`.
    bool hasValueMatchingEveryFile() const;

    // The conditions as one line, such as "deb, rpm · modified over 180d ago";
    // `kNoConditionText` when the rule has none. The name and the enabled flag
    // do not appear.
    std::string conditionSummary() const;

    // A location trimmed of white space (Unicode White_Space, line breaks
    // included) with trailing "/" removed. Absent for an absent or blank
    // location; a location made only of "/" characters becomes "/".
    static std::optional<std::string> normalizedLocation(const std::optional<std::string>& text);

    // Each text trimmed, lower-cased (full Unicode mapping) and stripped of
    // leading "."; empty texts and repeats are dropped; first-seen order.
    static std::vector<std::string> normalizedExtensions(const std::vector<std::string>& texts);

    // Reads one stored rule object. Fails with "A cleanup rule needs an id and
    // a name." for a missing, null or empty id or a missing or null name, and
    // with another text for a value of the wrong JSON type or a category number
    // outside 0 to 19. A rule with a value matching every file
    // (`hasValueMatchingEveryFile`) reads as disabled, its values kept.
    // Unknown keys are ignored. Never throws.
    [[nodiscard]] static Result<CleanupRule, std::string> fromJson(const nlohmann::json& json);

    // The stored rule object: "categories", "extensions", "id", "isEnabled" and
    // "name" always; "lastOpenedBeforeDays", "locationPrefix", "minimumSize" and
    // "olderThanDays" only when present. Texts that are not valid UTF-8 are
    // written with the invalid bytes replaced by U+FFFD.
    nlohmann::json toJson() const;

    // Decodes a stored list (a JSON array of rule objects). Any fault (not
    // JSON, not an array, one bad element) gives `presets()`; an empty array
    // gives an empty list.
    static std::vector<CleanupRule> rulesFromStoredJson(std::string_view text);

    // The same for an already parsed JSON value.
    static std::vector<CleanupRule> rulesFromStoredValue(const nlohmann::json& value);

    // The stored list as compact JSON with sorted keys; absent when encoding
    // fails.
    static std::optional<std::string> encodeStored(const std::vector<CleanupRule>& rules);

    bool operator==(const CleanupRule&) const = default;
};

}  // namespace tarnwick
