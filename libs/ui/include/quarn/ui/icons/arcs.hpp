#pragma once
// The two arcs that outline the vector eye icon.

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace quarn::ui {

// For i in [first, end): x = 2w(i / (n - 1)) - w and the point
// (cx + x, cy - (1 - (x/w)^2) h), an arch from (cx - w, cy) to (cx + w, cy) whose
// middle rises to cy - h (screen y grows downwards). n must be at least 2.
[[nodiscard]] std::vector<ImVec2> parabola_points(std::int32_t n, float w, float h, float cx, float cy,
                                                  std::int32_t first, std::int32_t end);
// The same bowl through the same ends, its middle at cy + h.
[[nodiscard]] std::vector<ImVec2> parabola_points_alt(std::int32_t n, float w, float h, float cx, float cy,
                                                      std::int32_t first, std::int32_t end);

}  // namespace quarn::ui
