// EnvironmentGuard: sets (or unsets) an environment variable for the length
// of a scope and restores what it was. Tests that change the environment run
// on the test's own thread while no other thread reads it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwick::testing {

class EnvironmentGuard {
  public:
    // Sets `name` to `value`, or unsets it when `value` is absent.
    EnvironmentGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    EnvironmentGuard(const char* name, const std::string& value)
        : EnvironmentGuard(name, std::optional<std::string>(value)) {}
    EnvironmentGuard(const char* name, const char* value)
        : EnvironmentGuard(name, std::optional<std::string>(value)) {}
    ~EnvironmentGuard() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace tarnwick::testing
