// Utf8Text: the one conversion of the application's UTF-8 texts (raw bytes in
// a std::string or std::string_view) to a QString, shared by the services and
// every view.
#pragma once

#include <QString>

#include <string_view>

namespace tarnwick {

// `text` decoded as UTF-8; each invalid byte becomes U+FFFD (Qt's decoder, which
// replaces a cut-off sequence byte by byte). Texts that must match the engine's
// own replacement pass through `utf8Lossy` first. Pure; any thread.
inline QString utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tarnwick
