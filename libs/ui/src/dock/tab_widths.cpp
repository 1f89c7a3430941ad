// Shrinking the tabs of a row that is too narrow for them.
#include "quarn/ui/dock/tab_widths.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarn::ui {

std::vector<float> fit_tab_widths(std::vector<float> natural, float available, float gap) {
  const float n = static_cast<float>(natural.size());
  float excess = std::accumulate(natural.begin(), natural.end(), 0.0f) + gap * n - available;
  if (natural.empty() || excess <= 0.0f) return natural;
  std::vector<float> sorted = natural;
  std::ranges::sort(sorted, std::greater<>());
  // Lower the widest `k` tabs together to the next width until the excess is gone.
  float level = sorted.front();
  for (std::size_t k = 1; k <= sorted.size() && excess > 0.0f; ++k) {
    const float next = k < sorted.size() ? sorted[k] : 0.0f;
    const float room = (level - next) * static_cast<float>(k);
    if (room >= excess) {
      level -= excess / static_cast<float>(k);
      excess = 0.0f;
    } else {
      level = next;
      excess -= room;
    }
  }
  for (float& w : natural)
    if (w > level) w = std::max(1.0f, std::floor(level));
  return natural;
}

}  // namespace quarn::ui
