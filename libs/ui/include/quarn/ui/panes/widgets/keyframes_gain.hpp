#pragma once
// The keyframe buttons of animatable properties and the relative gain row.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "quarn/core/document/anim.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

enum class KeyframeNavAction : std::uint8_t {
  None = 0,
  ToggleAnimation = 1,
  PreviousKeyframe = 2,
  ToggleKeyframe = 3,
  NextKeyframe = 4,
};

KeyframeNavAction keyframe_nav_buttons(bool animated, bool keyframe_at_playhead, std::string_view property);

struct GainSummary {
  enum class Kind { Empty, Uniform, Mixed } kind = Kind::Empty;
  float value = 0.0f;      // Uniform
  bool keyframed = false;  // Mixed
};

GainSummary gain_summary(std::span<const core::Animatable<float>> gains);

struct GainRowAction {
  enum class Kind { ResetToUnity, Scale } kind = Kind::ResetToUnity;
  float factor = 1.0f;  // Scale
};

// Each frame reports only that frame's drag movement, so the factors of one drag
// multiply to the factor of the whole drag.
std::optional<std::pair<Response, GainRowAction>> clip_gain_row(bool keyframed);

}  // namespace quarn::ui
