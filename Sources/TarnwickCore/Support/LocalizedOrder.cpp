/*
 * Orders names with an ICU collator that the constructor opens and configures and the destructor
 * closes. If opening or configuring fails, the collator stays null and compare falls back to byte
 * order.
 */
#include "TarnwickCore/Support/LocalizedOrder.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstdint>

namespace tarnwick {

LocalizedOrder::LocalizedOrder() {
    const std::string_view locale = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale == "en_US_POSIX" ? "" : nullptr, &status);
    if (U_SUCCESS(status) && collator_ != nullptr) {
        ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        // Secondary strength ignores case but still tells accented letters apart.
        ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    }
    // A failed attribute call leaves its error in status, and ICU calls do nothing once status
    // holds one, so this check covers both.
    if (U_FAILURE(status) && collator_ != nullptr) {
        ucol_close(collator_);
        collator_ = nullptr;
    }
}

LocalizedOrder::~LocalizedOrder() {
    if (collator_ != nullptr) ucol_close(collator_);
}

int LocalizedOrder::compare(std::string_view a, std::string_view b) const {
    if (collator_ != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    const int byBytes = a.compare(b);
    return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
}

}  // namespace tarnwick
