// An environment variable set for the life of a scope and put back as it was.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace halvoy::test {

class TEnvScope {
 public:
  // value nullptr unsets the variable.
  TEnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~TEnvScope() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace halvoy::test
