// A parent for the child-lifetime tests: starts a shell that starts a `sleep` of its
// own, prints "{shell} {sleep}", and waits to be killed. The shell is started from
// a thread that has ended by then, as a job's thread would have.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "quarn/platform/process.hpp"

using namespace quarn::platform;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view mode = argv[1];
  Command c{.program = "/bin/sh", .args = {"-c", "sleep 600 & echo $!; wait"}};
  c.stdout_mode = Stdio::Pipe;
  c.lifetime = mode == "with-descendants" ? Lifetime::WithDescendants : Lifetime::WithParent;
  std::optional<Child> child;
  std::thread([&] {
    if (auto started = spawn(c)) child = std::move(*started);
  }).join();
  if (!child) return 3;
  std::string line;
  std::byte b[64];
  while (line.find('\n') == std::string::npos) {
    const auto n = read_some(child->stdout_pipe(), b);
    if (n <= 0) return 4;
    line.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  }
  std::printf("%d %s", static_cast<int>(child->pid()), line.c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
