#pragma once
// What the benchmarks that drive the real program under Xvfb share: their counts on
// the command line, the check that a driven program and a display exist, and a
// scratch folder of their own.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace quarn::bench {

// `value` as a whole number from `low` to `high` into `into`; says why on standard
// error when it is not one.
inline bool read_count(std::string_view flag, const char* value, int low, int high, int& into) {
  if (value == nullptr) return false;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n < low || n > high) {
    std::fprintf(stderr, "%.*s wants a whole number from %d to %d\n", int(flag.size()), flag.data(), low, high);
    return false;
  }
  into = static_cast<int>(n);
  return true;
}

// False, with the reason on standard error, when nothing can drive the program or
// there is no display to draw on; else the software GL the timings are taken on.
inline bool driven_display_ready(bool has_driver, std::string_view nothing_does) {
  if (!has_driver) {
    std::fprintf(stderr, "the program was built without the UI driver (QUARN_UI_DRIVER=OFF): nothing %.*s\n",
                 int(nothing_does.size()), nothing_does.data());
    return false;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no X display; run under scripts/gui-env.sh\n");
    return false;
  }
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  return true;
}

// "{name}-{pid}" under QUARN_TEST_TMP, else the temp folder.
inline std::filesystem::path scratch_root(std::string_view name) {
  const char* base = std::getenv("QUARN_TEST_TMP");
  const std::filesystem::path dir = base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path();
  return dir / (std::string(name) + "-" + std::to_string(::getpid()));
}

}  // namespace quarn::bench
