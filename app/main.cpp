// Entry of the editor. Until the application shell lands this answers the
// command line only, so that the build and the run script can be exercised.
#include <cstdio>
#include <cstring>

#include <fmt/core.h>

namespace {

constexpr const char* kHelp =
    "quarn - a minimalist video editor\n"
    "\n"
    "usage: quarn [MEDIA_FILE]\n"
    "       quarn --version | -V\n"
    "       quarn --help | -h\n";

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at.
  if (argc > 1) {
    const char* arg = argv[1];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
      fmt::print("quarn {}\n", QUARN_VERSION);
      return 0;
    }
  }
  fmt::print(stderr, "quarn {}: the editor window is not built yet\n", QUARN_VERSION);
  return 0;
}
