/*
 * Crops a media clip to the sequence's aspect ratio, then works out the scale and position that
 * make the crop fill the frame. A 16:9 picture in a 9:16 sequence keeps a crop 0.316 wide at x
 * 0.342; letterboxed height is also 0.316, so both scales are 3.16 and the position comes to 0.
 */
#include "quarn/ui/app/clip_fit.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::ui {

std::optional<ClipFit> fit_clip_to_sequence(const core::Clip& clip,
                                            const std::unordered_map<std::string, MediaPixelSize>& sizes,
                                            float sequence_aspect) {
  const core::MediaContent* media = clip.media();
  if (media == nullptr) return std::nullopt;
  // Assumed when the source has no recorded size.
  float a = 16.0f / 9.0f;
  if (const auto it = sizes.find(media->source_id); it != sizes.end()) {
    a = static_cast<float>(it->second.width) / static_cast<float>(it->second.height);
  }
  const float b = sequence_aspect;
  ClipFit fit{.clip_id = clip.id, .crop = core::Rect{0.0f, 0.0f, 1.0f, 1.0f}};
  core::Rect& crop = fit.crop;
  // A recorded height of zero makes a infinite or NaN; the crop then stays the full frame and the
  // fit factors below stay 1.
  if (std::isfinite(a) && std::isfinite(b)) {
    const float aa = std::max(a, 0.000001f), bb = std::max(b, 0.000001f);
    if (aa > bb) {
      crop.width = bb / aa;
      crop.x = (1.0f - crop.width) * 0.5f;
    } else {
      crop.height = aa / bb;
      crop.y = (1.0f - crop.height) * 0.5f;
    }
  }
  float fx = 1.0f, fy = 1.0f, ox = 0.0f, oy = 0.0f;
  const bool bad_a = a == 0.0f || !std::isfinite(a);
  const bool bad_b = b == 0.0f || !std::isfinite(b) || b < 0.0f;
  if (!bad_a && !bad_b) {
    if (a < b) {
      fx = a / b;
      ox = (1.0f - fx) * 0.5f;
    } else {
      fy = b / a;
      oy = (1.0f - fy) * 0.5f;
    }
  }
  const float sx = 1.0f / std::max(crop.width * fx, 0.000001f);
  const float sy = 1.0f / std::max(crop.height * fy, 0.000001f);
  fit.scale = {sx, sy};
  fit.position = {-(crop.x * fx * sx + (1.0f - sx) * fx * 0.5f + ox),
                  -(crop.y * fy * sy + (1.0f - sy) * fy * 0.5f + oy)};
  return fit;
}

}  // namespace quarn::ui
