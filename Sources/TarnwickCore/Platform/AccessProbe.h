// AccessProbe: whether the calling process may open a location for reading.
// Used to probe permission gates; nothing is read and every descriptor is
// closed at once. Stateless; any thread.
#pragma once

#include <string>

namespace tarnwick::platform {

// Whether `path` opens as a directory stream (following a final link).
[[nodiscard]] bool canOpenDirectory(const std::string& path) noexcept;

// Whether `path` opens read-only (following a final link). Never blocks on a
// FIFO: the open is non-blocking.
[[nodiscard]] bool canOpenForReading(const std::string& path) noexcept;

}  // namespace tarnwick::platform
