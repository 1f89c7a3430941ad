#pragma once
// Environment variables set or unset for one scope; the old values come back after.

#include <map>
#include <optional>
#include <string>

namespace quarn::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // One variable; a null value unsets it.
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(const std::string& name, const std::string& value);
  // A null value unsets, so that tables of cases can hold "not set".
  ScopedEnv& set(const std::string& name, const char* value);
  ScopedEnv& unset(const std::string& name);

 private:
  void remember(const std::string& name);
  // The value before the first change of each name.
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quarn::test
