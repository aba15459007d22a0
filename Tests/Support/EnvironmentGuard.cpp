/*
 * Remembers a variable's old value, or its absence, before overwriting it; the name is kept as a
 * pointer and must outlive the guard.
 */
#include "Support/EnvironmentGuard.h"

#include <cstdlib>

namespace tarnwick::testing {

EnvironmentGuard::EnvironmentGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
}

EnvironmentGuard::~EnvironmentGuard() {
    if (saved_) {
        ::setenv(name_, saved_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

}  // namespace tarnwick::testing
