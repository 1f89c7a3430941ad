/*
 * Changes environment variables for the life of one object: each name's value is recorded before
 * its first change, and the destructor puts it back, or unsets a name that had none.
 */
#include "quarn/testing/scoped_env.hpp"

#include <cstdlib>

namespace quarn::test {

ScopedEnv::ScopedEnv(const std::string& name, const char* value) { set(name, value); }

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::set(const std::string& name, const char* value) {
  return value != nullptr ? set(name, std::string(value)) : unset(name);
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
  return *this;
}

void ScopedEnv::remember(const std::string& name) {
  // A later change must not record again, or the destructor would restore a value this object had
  // set itself.
  if (saved_.contains(name)) return;
  const char* old = std::getenv(name.c_str());
  saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
}

}  // namespace quarn::test
