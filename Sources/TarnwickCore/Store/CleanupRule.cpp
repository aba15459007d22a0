/*
 * Builds, normalizes, describes and stores cleanup rules, each a set of optional conditions on
 * files. The presets, the blank draft and rules decoded from JSON are all built by `make`, which
 * puts the location and the extensions into one canonical form. Reading goes from stored text or a
 * JSON value through `fromJson` for each element, and a single failure replaces the whole list
 * with the presets. Writing goes back through `toJson` and `encodeStored`. The only state kept
 * between calls is the preset list for the current user, built on first use.
 */
#include "TarnwickCore/Store/CleanupRule.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Store/internal/JsonValues.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Support/Uuid.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {

namespace {

constexpr std::string_view kIdAndNameError = "A cleanup rule needs an id and a name.";

// Removes Unicode white space (line breaks included) at both ends. Invalid
// UTF-8 bytes count as ordinary characters, so they are never cut off.
std::string trimmed(std::string_view text) {
    // The ICU macros below work on unsigned bytes and 32-bit offsets, hence the two conversions.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // `c` is negative for an ill-formed sequence, which ends the trim. `begin` moves only
        // after this test, so the character that stops the loop stays in the result.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    // Stepping back stops at `begin`, so a text of white space only, where `begin` already equals
    // `end`, skips this loop and gives an empty string.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Lowercases with Unicode rules in the root locale, so the result does not depend on the user's
// language: under Turkish rules "I" would become a dotless i and "GIF" would no longer equal
// "gif". Ill-formed UTF-8 comes back as replacement characters.
std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// An optional integer member: absent or null gives none, a whole number its
// value, anything else an error.
Result<std::optional<std::int64_t>, std::string> optionalInteger(const nlohmann::json& object,
                                                                 const char* key) {
    // There are two layers in the result: the outer one says whether the member was acceptable,
    // the inner one whether it was there. A caller must test the outer one before it unwraps the
    // inner.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::int64_t>();
    if (const auto value = jsonInteger(*found)) return std::optional<std::int64_t>(*value);
    return fail(std::string("The cleanup rule's \"") + key + "\" is not an integer.");
}

}  // namespace

// Gives a non-empty location or none at all, so the other methods need only test for presence. "
// /data/old// " becomes "/data/old", and a blank text becomes none. Letter case is kept, and "~"
// is not expanded here.
std::optional<std::string> CleanupRule::normalizedLocation(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string location = trimmed(*text);
    if (location.empty()) return std::nullopt;
    while (location.size() > 1 && location.back() == '/') location.pop_back();
    // A text of slashes only ends as "/" above: the root, never an empty
    // location that would break the promise of a non-empty prefix.
    return location;
}

// Reduces typed extensions to lower case without leading dots, in the order first seen. " .JPG"
// and "jpg" give one "jpg", while ".tar.gz" gives "tar.gz" because only the dots in front go.
std::vector<std::string> CleanupRule::normalizedExtensions(const std::vector<std::string>& texts) {
    std::vector<std::string> result;
    for (const std::string& text : texts) {
        std::string extension = lowercased(trimmed(text));
        const auto firstNonDot = extension.find_first_not_of('.');
        // A text of dots only has no first non-dot, so all of it is erased and the next line drops
        // it.
        extension.erase(0, firstNonDot == std::string::npos ? extension.size() : firstNonDot);
        if (extension.empty()) continue;
        if (std::find(result.begin(), result.end(), extension) != result.end()) continue;
        result.push_back(std::move(extension));
    }
    return result;
}

// The numbers are taken as given, and `isEnabled` is not changed even when a size or an age is
// below 1; only `fromJson` switches such a rule off.
CleanupRule CleanupRule::make(std::string id, std::string name, bool isEnabled,
                              std::optional<std::string> locationPrefix,
                              std::vector<FileCategory> categories,
                              std::vector<std::string> extensions,
                              std::optional<std::int64_t> minimumSize,
                              std::optional<std::int64_t> olderThanDays,
                              std::optional<std::int64_t> lastOpenedBeforeDays) {
    CleanupRule rule;
    rule.id = std::move(id);
    rule.name = std::move(name);
    rule.isEnabled = isEnabled;
    rule.locationPrefix = normalizedLocation(locationPrefix);
    rule.categories = std::move(categories);
    rule.extensions = normalizedExtensions(extensions);
    rule.minimumSize = minimumSize;
    rule.olderThanDays = olderThanDays;
    rule.lastOpenedBeforeDays = lastOpenedBeforeDays;
    return rule;
}

// The draft gets a fresh random id and starts enabled but without a condition, so `hasConditions`
// is false until one is filled in.
CleanupRule CleanupRule::makeDraft() {
    return make(platform::randomUuid().text(), "New rule", true, std::nullopt, {}, {}, std::nullopt,
                std::nullopt, std::nullopt);
}

std::vector<CleanupRule> CleanupRule::presets(std::string_view home) {
    // Without a home there are no user directories to look up, so the downloads folder is left to
    // the fallback in the overload below.
    if (home.empty()) return presets(home, std::nullopt);
    const UserDirectories user = UserDirectories::forHome(std::string(home));
    return presets(home, user.insideHome(user.downloads));
}

std::vector<CleanupRule> CleanupRule::presets(std::string_view home,
                                              const std::optional<std::string>& downloads) {
    // `downloads` wins when present; otherwise the folder is "Downloads" under `home`, so
    // "/home/a" gives "/home/a/Downloads".
    return {
        make(std::string(kDownloadsPresetID), "Downloads older than 30 days and larger than 100 MB",
             true, downloads.value_or(PathUtil::join(home, "Downloads")), {}, {},
             kOneHundredMegabytes, 30, std::nullopt),
        // The installers preset keeps its stored id; its name and extensions
        // are Linux's. Linux has no Xcode archives, so their preset
        // (`kXcodeArchivesPresetID`) is not offered; a stored copy of it is
        // the user's rule and stays as it is.
        make(std::string(kInstallersPresetID), "Old installers (deb, rpm, AppImage)", true,
             std::nullopt, {}, {"deb", "rpm", "appimage"}, std::nullopt, 180, std::nullopt),
    };
}

const std::vector<CleanupRule>& CleanupRule::presets() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<CleanupRule>& built =
        *new std::vector<CleanupRule>(presets(platform::currentUserHome().value_or("")));
    // The home folder is looked up once, on the first call; a later change of home is not seen.
    // The reference stays valid for the life of the process.
    return built;
}

// Tests presence, not value: a minimum size of 0 counts as a condition here, which is why
// `hasValueMatchingEveryFile` is a separate question.
bool CleanupRule::hasConditions() const {
    return locationPrefix || !categories.empty() || !extensions.empty() || minimumSize ||
           olderThanDays || lastOpenedBeforeDays;
}

bool CleanupRule::hasValueMatchingEveryFile() const {
    // An absent value is no condition and so does not count: 0 and -5 give true, 1 and none give
    // false.
    const auto belowOne = [](const std::optional<std::int64_t>& value) { return value && *value < 1; };
    return belowOne(minimumSize) || belowOne(olderThanDays) || belowOne(lastOpenedBeforeDays);
}

std::string CleanupRule::conditionSummary() const {
    std::vector<std::string> parts;
    if (locationPrefix) parts.push_back("in " + *locationPrefix);
    auto joined = [](const auto& items, auto&& text) {
        std::string result;
        for (const auto& item : items) {
            if (!result.empty()) result += ", ";
            result += text(item);
        }
        return result;
    };
    if (!extensions.empty()) {
        parts.push_back(joined(extensions, [](const std::string& e) { return e; }));
    }
    if (!categories.empty()) {
        parts.push_back(
            joined(categories, [](FileCategory c) { return std::string(displayName(c)); }));
    }
    if (minimumSize) {
        parts.push_back("\u2265 " + ByteFormatter::string(*minimumSize, "0 bytes"));
    }
    if (olderThanDays) parts.push_back("modified over " + std::to_string(*olderThanDays) + "d ago");
    if (lastOpenedBeforeDays) {
        parts.push_back("last opened over " + std::to_string(*lastOpenedBeforeDays) + "d ago");
    }
    if (parts.empty()) return std::string(kNoConditionText);
    std::string summary;
    for (const std::string& part : parts) {
        if (!summary.empty()) summary += " \u00B7 ";
        summary += part;
    }
    return summary;
}

// Decodes one rule and stops at the first member that does not fit. Only the id and the name are
// required; other known members may be absent or null. Unknown members are ignored, so they are
// gone once the rule is written again.
Result<CleanupRule, std::string> CleanupRule::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return fail(std::string("A cleanup rule must be a JSON object."));
    const auto id = json.find("id");
    const auto name = json.find("name");
    if (id == json.end() || id->is_null() || name == json.end() || name->is_null()) {
        return fail(std::string(kIdAndNameError));
    }
    if (!id->is_string() || !name->is_string()) {
        return fail(std::string("A cleanup rule's id and name must be texts."));
    }
    // The type checks above must come first, since `get_ref` on another kind of value throws. An
    // empty id is refused, but an empty name is accepted.
    if (id->get_ref<const std::string&>().empty()) return fail(std::string(kIdAndNameError));

    bool isEnabled = true;
    if (const auto found = json.find("isEnabled"); found != json.end() && !found->is_null()) {
        if (!found->is_boolean()) return fail(std::string("\"isEnabled\" is not true or false."));
        isEnabled = found->get<bool>();
    }
    std::optional<std::string> location;
    if (const auto found = json.find("locationPrefix"); found != json.end() && !found->is_null()) {
        if (!found->is_string()) return fail(std::string("\"locationPrefix\" is not a text."));
        location = found->get<std::string>();
    }
    std::vector<FileCategory> categories;
    if (const auto found = json.find("categories"); found != json.end() && !found->is_null()) {
        if (!found->is_array()) return fail(std::string("\"categories\" is not an array."));
        for (const auto& element : *found) {
            auto category = decodeFileCategory(element);
            if (!category) return fail(category.error().message);
            categories.push_back(*category);
        }
    }
    std::vector<std::string> extensions;
    if (const auto found = json.find("extensions"); found != json.end() && !found->is_null()) {
        if (!found->is_array()) return fail(std::string("\"extensions\" is not an array."));
        for (const auto& element : *found) {
            if (!element.is_string()) return fail(std::string("An extension is not a text."));
            extensions.push_back(element.get<std::string>());
        }
    }
    auto minimumSize = optionalInteger(json, "minimumSize");
    if (!minimumSize) return fail(minimumSize.error());
    auto olderThan = optionalInteger(json, "olderThanDays");
    if (!olderThan) return fail(olderThan.error());
    auto lastOpened = optionalInteger(json, "lastOpenedBeforeDays");
    if (!lastOpened) return fail(lastOpened.error());

    // Each `*` unwraps only the outer result, tested above; what is passed on is still optional.
    CleanupRule rule = make(id->get<std::string>(), name->get<std::string>(), isEnabled, location,
                            std::move(categories), extensions, *minimumSize, *olderThan, *lastOpened);
    // A hand-edited age of 0 days or size of 0 bytes would hand over every
    // file: the rule stays listed, switched off.
    if (rule.hasValueMatchingEveryFile()) rule.isEnabled = false;
    return rule;
}

// Absent conditions are left out rather than written as null; `fromJson` reads both alike. Texts
// go through `utf8Lossy` because `dump` throws on ill-formed UTF-8.
nlohmann::json CleanupRule::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    nlohmann::json categoryNumbers = nlohmann::json::array();
    for (FileCategory category : categories) categoryNumbers.push_back(rawValue(category));
    object["categories"] = std::move(categoryNumbers);
    nlohmann::json extensionTexts = nlohmann::json::array();
    for (const std::string& extension : extensions) extensionTexts.push_back(utf8Lossy(extension));
    object["extensions"] = std::move(extensionTexts);
    object["id"] = utf8Lossy(id);
    object["isEnabled"] = isEnabled;
    object["name"] = utf8Lossy(name);
    if (locationPrefix) object["locationPrefix"] = utf8Lossy(*locationPrefix);
    if (minimumSize) object["minimumSize"] = *minimumSize;
    if (olderThanDays) object["olderThanDays"] = *olderThanDays;
    if (lastOpenedBeforeDays) object["lastOpenedBeforeDays"] = *lastOpenedBeforeDays;
    return object;
}

// An empty array gives an empty list, not the presets, so a user who deleted every rule does not
// get them back.
std::vector<CleanupRule> CleanupRule::rulesFromStoredValue(const nlohmann::json& value) {
    if (!value.is_array()) return presets();
    std::vector<CleanupRule> rules;
    rules.reserve(value.size());
    for (const auto& element : value) {
        auto rule = fromJson(element);
        // One bad element discards the rules already decoded, so the caller gets the full stored
        // list or the presets, never a part of the list.
        if (!rule) return presets();
        rules.push_back(std::move(rule).value());
    }
    return rules;
}

std::vector<CleanupRule> CleanupRule::rulesFromStoredJson(std::string_view text) {
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return presets();
    return rulesFromStoredValue(value);
}

// Gives none when the array cannot be turned into text, so a caller must check before it stores
// the result. An empty list encodes as "[]", which reads back as an empty list.
std::optional<std::string> CleanupRule::encodeStored(const std::vector<CleanupRule>& rules) {
    nlohmann::json array = nlohmann::json::array();
    for (const CleanupRule& rule : rules) array.push_back(rule.toJson());
    try {
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick
