#include "quarn/platform/session_bus.hpp"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace quarn::platform {
namespace {

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// libdbus's own rule for the user's bus: a socket of ours named "bus" in the runtime folder.
bool user_bus_listens() {
  if (!named("XDG_RUNTIME_DIR")) return false;
  struct stat st {};
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

void prevent_session_bus_autolaunch() {
  if (named("DBUS_SESSION_BUS_ADDRESS") || user_bus_listens()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace quarn::platform
