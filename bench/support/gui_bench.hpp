#pragma once
// What the benchmarks that drive the real program under Xvfb share: their counts on
// the command line, the check that a driven program and a display exist, and a
// scratch folder of their own (program_run.hpp runs the program itself).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A whole-number option of a benchmark: `--name N` with N from `low` to `high`.
struct CountFlag {
  std::string_view name;
  int low = 0, high = 0;
  int* into = nullptr;
};

// The command line's `--flag value` pairs into the flags' fields; `other` takes a
// flag none of them names and says whether it knew it. False when a flag is unknown,
// lacks its value or has a bad one: the caller prints its usage.
template <class Other>
bool read_flags(int argc, char** argv, std::span<const CountFlag> flags, Other other) {
  for (int i = 1; i < argc; i += 2) {
    const std::string_view a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto flag = std::find_if(flags.begin(), flags.end(), [&](const CountFlag& f) { return f.name == a; });
    const bool ok = flag != flags.end() ? read_count(a, value, flag->low, flag->high, *flag->into)
                                        : value != nullptr && other(a, value);
    if (!ok) return false;
  }
  return true;
}

// The counts of every benchmark that times the program's frames, and their defaults.
struct FrameCounts {
  int rounds = 4;
  int frames = 300;
  int warmup = 60;
};

// The flags of those counts, with further ones.
inline std::vector<CountFlag> frame_count_flags(FrameCounts& counts, std::initializer_list<CountFlag> more = {}) {
  std::vector<CountFlag> flags{{"--rounds", 1, 100000, &counts.rounds},
                               {"--frames", 1, 100000, &counts.frames},
                               {"--warmup", 0, 100000, &counts.warmup}};
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

inline bool read_flags(int argc, char** argv, std::span<const CountFlag> flags) {
  return read_flags(argc, argv, flags, [](std::string_view, const char*) { return false; });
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
