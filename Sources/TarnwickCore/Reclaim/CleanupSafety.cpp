#include "TarnwickCore/Reclaim/CleanupSafety.h"

#include "TarnwickCore/Support/PlainText.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarnwick {

std::string_view rawValue(CleanupSafety safety) {
    switch (safety) {
        case CleanupSafety::safe:
            return "safe";
        case CleanupSafety::reviewNeeded:
            return "reviewNeeded";
        case CleanupSafety::caution:
            return "caution";
    }
    return "safe";
}

std::optional<CleanupSafety> cleanupSafetyFromRawValue(std::string_view raw) {
    for (CleanupSafety safety : kAllCleanupSafeties) {
        if (rawValue(safety) == raw) return safety;
    }
    return std::nullopt;
}

std::string_view displayName(CleanupSafety safety) {
    switch (safety) {
        case CleanupSafety::safe:
            return "Safe to remove";
        case CleanupSafety::reviewNeeded:
            return "Review first";
        case CleanupSafety::caution:
            return "Be careful";
    }
    return "Safe to remove";
}

void to_json(nlohmann::json& json, CleanupSafety safety) {
    json = std::string(rawValue(safety));
}

Result<CleanupSafety, std::string> cleanupSafetyFromJson(const nlohmann::json& json) {
    if (!json.is_string()) return fail(std::string("A cleanup safety must be a string."));
    const auto& text = json.get_ref<const std::string&>();
    if (auto safety = cleanupSafetyFromRawValue(text)) return *safety;
    return fail("Unknown cleanup safety \"" + text + "\".");
}

namespace ProtectedApplications {

const std::string_view endpointSecurityReason =
    "Endpoint security / device management software \u2014 removing it can break your "
    "organization's policies";

const std::string_view selfReason =
    "Tarnwick can't uninstall itself. Quit Tarnwick, then drag it to the Trash from the file "
    "manager.";

const std::vector<ProtectedApplicationRule>& rules() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<ProtectedApplicationRule>& table =
        *new std::vector<ProtectedApplicationRule>([] {
            const std::string endpoint(endpointSecurityReason);
            return std::vector<ProtectedApplicationRule>{
                {{"com.crowdstrike."}, "CrowdStrike Falcon", endpoint},
                {{"com.sentinelone."}, "SentinelOne", endpoint},
                {{"com.jamf.", "com.jamfsoftware."}, "Jamf", endpoint},
                {{"com.eset."}, "ESET", endpoint},
                {{"com.cisco."}, "Cisco Secure Client / AnyConnect", endpoint},
                {{"com.microsoft.wdav"}, "Microsoft Defender", endpoint},
                {{"io.kandji."}, "Kandji", endpoint},
                {{"com.mosyle."}, "Mosyle", endpoint},
                {{"com.sophos."}, "Sophos", endpoint},
                {{"com.malwarebytes."}, "Malwarebytes", endpoint},
                {{"com.paloaltonetworks."}, "Palo Alto GlobalProtect", endpoint},
                {{"com.zscaler."}, "Zscaler", endpoint},
                {{"com.tarnwick.app"}, "Tarnwick", std::string(selfReason)},
            };
        }());
    return table;
}

const ProtectedApplicationRule* match(std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier || bundleIdentifier->empty()) return nullptr;
    const std::string identifier = asciiLowercased(*bundleIdentifier);
    for (const ProtectedApplicationRule& rule : rules()) {
        for (const std::string& prefix : rule.bundleIdentifierPrefixes) {
            if (identifier.starts_with(asciiLowercased(prefix))) return &rule;
        }
    }
    return nullptr;
}

bool isProtected(std::optional<std::string_view> bundleIdentifier) {
    return match(bundleIdentifier) != nullptr;
}

}  // namespace ProtectedApplications

}  // namespace tarnwick
