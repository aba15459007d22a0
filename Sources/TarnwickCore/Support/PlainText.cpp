/*
 * Compares names by code point, bytewise when both are ASCII and otherwise through an NFC key
 * built for each. nfcKey replaces invalid UTF-8 before handing the text to ICU, and answers that
 * repaired text if ICU reports an error.
 */
#include "TarnwickCore/Support/PlainText.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

bool isAscii(std::string_view text) noexcept {
    // Read as unsigned because a signed char could never reach 0x80.
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = asciiLower(c);
    return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::string nfcKey(std::string_view text) {
    // Valid text (the usual case) is normalized without the lossy copy.
    const std::string valid = isValidUtf8(text) ? std::string(text) : utf8Lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return valid;
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                       nullptr, status);
    // After a failure out may hold only part of the text, so it is dropped.
    return U_FAILURE(status) ? valid : out;
}

int comparePlainText(std::string_view a, std::string_view b) {
    // ASCII text is its own NFC form, so the shortcut gives the same order without allocating.
    const int order = (isAscii(a) && isAscii(b)) ? a.compare(b) : nfcKey(a).compare(nfcKey(b));
    return (order > 0) - (order < 0);
}

}  // namespace tarnwick
