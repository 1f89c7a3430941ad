/*
 * Stamps the first frame's time for a benchmark, reading the clock before the file is opened so
 * that cost stays out; a failed open writes nothing.
 */
#include "first_frame_clock.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quarn {

void note_first_frame_clock() {
  const char* file = std::getenv("QUARN_TEST_FIRST_FRAME_FILE");
  if (file == nullptr || *file == '\0') return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (std::FILE* out = std::fopen(file, "w")) {
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(out);
  }
}

}  // namespace quarn
