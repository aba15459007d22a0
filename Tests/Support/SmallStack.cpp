/*
 * Runs the work on a POSIX thread, because `std::thread` offers no way to choose the stack size.
 */
#include "Support/SmallStack.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwick::testing {

void runOnSmallStack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    // A size below the system's minimum for thread stacks is refused, which ends the process here.
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, bytes) != 0) {
        std::fprintf(stderr, "runOnSmallStack: cannot set a stack of %zu bytes\n", bytes);
        std::abort();
    }
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthreads needs, so
    // `work` travels as the argument. Its address stays valid because the caller is held until the
    // join.
    const int made = pthread_create(
        &thread, &attributes,
        [](void* w) -> void* {
            (*static_cast<const std::function<void()>*>(w))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (made != 0 || pthread_join(thread, nullptr) != 0) {
        std::fprintf(stderr, "runOnSmallStack: cannot run the thread\n");
        std::abort();
    }
}

}  // namespace tarnwick::testing
