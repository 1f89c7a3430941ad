// Which starts leave libdbus no session bus to autolaunch: on real folders and sockets.
#include "quarn/platform/session_bus.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::platform {
namespace {

namespace fs = std::filesystem;

// A listening Unix socket at `path`, as a running bus leaves it.
class Listening {
 public:
  // The address starts zeroed and at most size - 1 bytes are copied, so `sun_path` stays
  // null-terminated.
  explicit Listening(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file and listen makes it accept connections. A failed socket() needs
    // no check of its own: bind on -1 fails as well, and `bound_` stays false.
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  }
  // A copy would close the same descriptor a second time.
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening() { ::close(fd_); }
  [[nodiscard]] bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

enum class Runtime { unset, empty_folder, bus_socket, bus_file };

// One start: what the environment holds before the call, and what the address variable must hold
// after it.
struct Case {
  const char* name;
  const char* address;  // null: unset
  Runtime runtime;
  const char* expected;  // the address SDL's start then sees; null: unset
};

TEST(SessionBus, AutolaunchIsLeftNothingToStartOnlyWhereNoBusIsNamedOrListens) {
  const Case cases[] = {
      {"a named bus is kept", "unix:path=/run/user/1000/bus", Runtime::unset, "unix:path=/run/user/1000/bus"},
      {"a named bus is kept over the runtime folder's", "tcp:host=localhost,port=1", Runtime::bus_socket,
       "tcp:host=localhost,port=1"},
      {"none named, no runtime folder", nullptr, Runtime::unset, "disabled:"},
      {"an empty name is none", "", Runtime::unset, "disabled:"},
      {"none named, no bus in the runtime folder", nullptr, Runtime::empty_folder, "disabled:"},
      {"none named, a plain file where the bus would listen", nullptr, Runtime::bus_file, "disabled:"},
      {"none named, the user's bus listening", nullptr, Runtime::bus_socket, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir runtime("runtime");
    // Declared outside the `if` so that the socket is still listening when the call below looks
    // for it, and after `runtime` so that it closes before the folder object goes.
    std::optional<Listening> bus;
    if (c.runtime == Runtime::bus_socket) {
      bus.emplace(runtime / "bus");
      ASSERT_TRUE(bus->bound());
    }
    // The temporary stream closes at the end of the statement, so an empty regular file is in
    // place before the call.
    if (c.runtime == Runtime::bus_file) std::ofstream(runtime / "bus") << "";
    test::ScopedEnv env;
    // The folder exists in every case; `Runtime::unset` only keeps its path out of the
    // environment.
    env.set("DBUS_SESSION_BUS_ADDRESS", c.address)
        .set("XDG_RUNTIME_DIR", c.runtime == Runtime::unset ? nullptr : runtime.path().c_str());
    prevent_session_bus_autolaunch();
    const char* seen = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // With a bus listening in the runtime folder the variable must stay unset, not become
    // "disabled:".
    if (c.expected == nullptr) {
      EXPECT_EQ(seen, nullptr);
    } else {
      ASSERT_NE(seen, nullptr);
      EXPECT_STREQ(seen, c.expected);
    }
  }
}

}  // namespace
}  // namespace quarn::platform
