/*
 * Samples a parabolic arch as a list of points. The two public functions share one routine and
 * differ in the sign of the height: one bulges towards smaller y, the other towards larger y.
 */
#include "quarn/ui/icons/arcs.hpp"

#include "quarn/core/value/contract.hpp"

namespace quarn::ui {
namespace {

// With n = 5, w = 10, h = 4, the centre at 0 and direction -1, index 0 gives (-10, 0), 1 gives
// (-5, -3) and 2 the peak (0, -4). w must not be 0, as x is divided by it.
std::vector<ImVec2> arc(std::int32_t n, float w, float h, float cx, float cy, std::int32_t first, std::int32_t end,
                        float direction) {
  // A single point would make `last` zero and the division below meaningless.
  if (n < 2) core::contract_violation("parabola_points needs at least two points");
  std::vector<ImVec2> points;
  // An empty or reversed range returns no points; without the test its negative length would turn
  // into a huge size.
  if (end > first) points.reserve(static_cast<std::size_t>(end - first));
  const float last = static_cast<float>(n - 1);
  for (std::int32_t i = first; i < end; ++i) {
    const float x = 2.0f * w * (static_cast<float>(i) / last) - w;
    const float t = x / w;
    points.emplace_back(cx + x, cy + direction * (1.0f - t * t) * h);
  }
  return points;
}

}  // namespace

std::vector<ImVec2> parabola_points(std::int32_t n, float w, float h, float cx, float cy, std::int32_t first,
                                    std::int32_t end) {
  return arc(n, w, h, cx, cy, first, end, -1.0f);
}

std::vector<ImVec2> parabola_points_alt(std::int32_t n, float w, float h, float cx, float cy, std::int32_t first,
                                        std::int32_t end) {
  return arc(n, w, h, cx, cy, first, end, 1.0f);
}

}  // namespace quarn::ui
