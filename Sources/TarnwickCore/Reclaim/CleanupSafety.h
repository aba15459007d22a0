// Cleanup safety grades and the applications that are never removed.
//
// Provides `CleanupSafety` (safe, review needed, caution: the badge that every
// space-saver finding, uninstall leftover and Trash plan item carries) and
// `ProtectedApplications` (the fixed rules for endpoint-security and
// device-management agents and for Tarnwick itself, which the system refuses
// to uninstall or move to the Trash). Both are pure values without state; any
// thread may use them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// CleanupSafety

// How safe removing an item is. Ordered by severity: safe < reviewNeeded <
// caution, so the worst grade of several items is their maximum and an
// ascending sort puts the safest first (the built-in enum comparisons follow
// this order).
enum class CleanupSafety : std::uint8_t {
    safe,          // "safe"
    reviewNeeded,  // "reviewNeeded"
    caution,       // "caution"
};

// Every grade in order.
inline constexpr auto kAllCleanupSafeties = allCases<CleanupSafety>();

// The stored text: "safe", "reviewNeeded" or "caution".
std::string_view rawValue(CleanupSafety safety);

// The grade whose stored text is exactly `raw` (case-sensitive); absent for
// any other text ("Safe" included).
std::optional<CleanupSafety> cleanupSafetyFromRawValue(std::string_view raw);

// The badge text: "Safe to remove", "Review first" or "Be careful".
std::string_view displayName(CleanupSafety safety);

// JSON form: the stored text.
void to_json(nlohmann::json& json, CleanupSafety safety);

// Reads a grade from its JSON text; an error for anything else. Never throws.
[[nodiscard]] Result<CleanupSafety, std::string> cleanupSafetyFromJson(const nlohmann::json& json);

// ---------------------------------------------------------------------------
// ProtectedApplications

// One protected product: the bundle-identifier prefixes it owns (compared
// ignoring ASCII case), its name and the sentence shown when the system
// refuses to remove it. Equal when all three fields are equal.
struct ProtectedApplicationRule {
    std::vector<std::string> bundleIdentifierPrefixes;
    std::string displayName;
    std::string reason;

    bool operator==(const ProtectedApplicationRule&) const = default;
};

namespace ProtectedApplications {

// "Endpoint security / device management software — removing it can break
// your organization's policies".
extern const std::string_view endpointSecurityReason;

// "Tarnwick can't uninstall itself. Quit Tarnwick, then drag it to the Trash
// from the file manager."
extern const std::string_view selfReason;

// The 13 rules in matching order (the first match wins): CrowdStrike Falcon,
// SentinelOne, Jamf, ESET, Cisco, Microsoft Defender, Kandji, Mosyle, Sophos,
// Malwarebytes, Palo Alto GlobalProtect, Zscaler, then Tarnwick itself. Built
// once, thread-safely, on first use; lives for the whole process.
const std::vector<ProtectedApplicationRule>& rules();

// The first rule one of whose prefixes begins the identifier, comparing both
// lowercased (ASCII); null for an absent or empty identifier and when no rule
// matches. The pointer refers into `rules()`.
const ProtectedApplicationRule* match(std::optional<std::string_view> bundleIdentifier);

// Whether `match` finds a rule.
bool isProtected(std::optional<std::string_view> bundleIdentifier);

}  // namespace ProtectedApplications

}  // namespace tarnwick
