#pragma once
// A pending request to stop animating: what the "Stop animating?" dialog asks about
// while more than one keyframe would be lost. It names the property, not the clips:
// whatever is selected when the user confirms is what collapses.

#include <cstddef>
#include <string>
#include <variant>

#include "quarn/ui/timeline/events.hpp"

namespace quarn::ui {

struct KeyframeRequest {
  // A clip property of the selected clips.
  struct ClipProperty {
    KeyframeProperty property = KeyframeProperty::Transform;
    std::size_t count = 0;
    friend bool operator==(const ClipProperty&, const ClipProperty&) = default;
  };
  // One parameter of one effect in a clip's chain.
  struct EffectParam {
    std::string clip_id;
    std::string param;
    std::size_t effect_index = 0;
    std::size_t count = 0;
    friend bool operator==(const EffectParam&, const EffectParam&) = default;
  };

  std::variant<ClipProperty, EffectParam> form;

  // The number of keyframes the confirmation says will go.
  [[nodiscard]] std::size_t count() const noexcept {
    return std::visit([](const auto& f) { return f.count; }, form);
  }
  friend bool operator==(const KeyframeRequest&, const KeyframeRequest&) = default;
};

}  // namespace quarn::ui
