// A child process for the settings tests: prints the folder roots it sees, or
// keeps saving settings until it is killed.
//
//   settings_helper roots           prints "name=path" lines and exits
//   settings_helper start           opens the settings store and exits
//   settings_helper write-loop N    saves cache budgets N, N+1, ... forever, saying
//                                   "ready" on standard output after the first save

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"

namespace qs = quarn::core::settings;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == "roots") {
    std::printf("pid=%d\n", static_cast<int>(::getpid()));
    std::printf("config=%s\n", qs::config_root().c_str());
    std::printf("default_cache=%s\n", qs::default_cache_root().c_str());
    std::printf("cache=%s\n", qs::cache_root().c_str());
    std::printf("documents=%s\n", qs::default_documents_dir().c_str());
    std::printf("logs=%s\n", qs::logs_dir().c_str());
    return 0;
  }
  if (mode == "start") {
    (void)qs::settings_snapshot();
    return 0;
  }
  if (mode == "write-loop" && argc >= 3) {
    std::uint64_t n = 0;
    const char* text = argv[2];
    if (std::from_chars(text, text + std::strlen(text), n).ec != std::errc()) return 2;
    qs::set_cache_budget(n);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) qs::set_cache_budget(++n);
  }
  return 2;
}
