// EnvironmentGuard: sets an environment variable for the length of a scope
// (a test, or one case of a table) and puts the old value back after it.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::testing {

class EnvironmentGuard {
  public:
    EnvironmentGuard(const char* name, const std::string& value);
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace tarnwick::testing
