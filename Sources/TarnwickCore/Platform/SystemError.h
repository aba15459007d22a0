// SystemError: the error of a failed system call, as the platform layer
// reports it.
//
// The platform layer answers failures with the call's error number, always the
// positive errno (never -errno), and leaves the wording to its callers;
// `errorText` gives the C library's message for people. Plain values; any
// thread.
#pragma once

#include <string>

namespace tarnwick::platform {

// The C library's message for an error number ("Permission denied" for
// EACCES), or "Unknown error N" for a number it does not know. Thread-safe.
[[nodiscard]] std::string errorText(int errorNumber);

// A failed call's positive errno.
struct SystemError {
    int number = 0;

    // `errorText(number)`.
    [[nodiscard]] std::string text() const { return errorText(number); }

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

}  // namespace tarnwick::platform
