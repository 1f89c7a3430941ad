#pragma once
// The crop, scale and position that make one media clip fill the sequence's frame
// (the per-clip rule behind the fill-frame commands).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "quarn/core/document/clip.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::ui {

struct ClipFit {
  std::string clip_id;
  core::Rect crop;
  std::array<float, 2> scale{1.0f, 1.0f};
  std::array<float, 2> position{0.0f, 0.0f};
};
struct MediaPixelSize {
  std::uint32_t width = 0, height = 0;
};
// None for titles, art and stills; a source of unknown size counts as 16:9.
std::optional<ClipFit> fit_clip_to_sequence(const core::Clip& clip,
                                            const std::unordered_map<std::string, MediaPixelSize>& sizes,
                                            float sequence_aspect);

}  // namespace quarn::ui
