// llvmpipe's fast 8-bit sampling path quantises bilinear weights coarsely (a quarter
// texel offset can vanish); the tests compare pixels with exact bilinear sampling, so
// they ask for its float path before the driver is loaded. A caller's setting wins.
#include <cstdlib>

namespace {
const bool accurate_sampling = [] {
  setenv("GALLIVM_PERF", "no_aos_sampling", 0);
  return true;
}();
}  // namespace
