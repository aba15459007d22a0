// SmallStack: runs a piece of work on a thread with a deliberately small
// stack, so that a test can show that a walk over a deep tree does not
// recurse once per level without building a tree deep enough to overflow
// the main thread's eight megabytes.
#pragma once

#include <cstddef>
#include <functional>

namespace tarnwick::testing {

// Runs `work` to completion on a new thread whose stack is `bytes` large and
// returns after joining it. Aborts the test process if the thread cannot be
// made. `work` must not throw and must not use gtest assertions (they belong
// to the calling thread): hand results back through captured variables.
void runOnSmallStack(std::size_t bytes, const std::function<void()>& work);

}  // namespace tarnwick::testing
