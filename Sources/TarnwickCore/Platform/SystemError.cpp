#include "TarnwickCore/Platform/SystemError.h"

#include <cstring>

namespace tarnwick::platform {

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r answers a pointer to the message, in `buffer` or in
    // static storage; it is safe from any thread.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(errorNumber);
}

}  // namespace tarnwick::platform
