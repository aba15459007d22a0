// RandomBytes: random bytes from the kernel's generator, for identifiers such
// as snapshot UUIDs and the names of temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "TarnwickCore/Support/Uuid.h"

namespace tarnwick::platform {

// Fills `buffer` with random bytes from getrandom(2), repeating after
// interrupted and partial reads; should the kernel call be unavailable, falls
// back to the standard library's random device. Any thread; never fails.
void fillRandom(std::span<std::uint8_t> buffer);

// A new random UUID of version 4 (RFC 4122 variant): 122 random bits from
// `fillRandom`. Any thread; never fails.
Uuid randomUuid();

}  // namespace tarnwick::platform
