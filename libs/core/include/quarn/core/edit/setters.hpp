#pragma once
// The picture setters of one clip on a track, at a clip-local time: the one place
// where such values are checked before they enter the document. Every setter
// refuses a locked track, an audio track (its clips have no picture), an unknown id
// and any value that is not finite; true when the clip changed.

#include <array>
#include <optional>
#include <string_view>

#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

// Clamped into the picture (origin in [0, 0.99], sizes at least 0.01); none for a
// component that is not finite.
std::optional<Rect> clamp_crop_rect(Rect rect);

bool set_clip_crop_at(Track& track, std::string_view clip_id, Time t, Rect rect);
// Scale factors must be finite and above 0.
bool set_clip_scale_at(Track& track, std::string_view clip_id, Time t, std::array<float, 2> scale);
bool set_clip_position_at(Track& track, std::string_view clip_id, Time t, std::array<float, 2> position);
bool set_clip_transform_at(Track& track, std::string_view clip_id, Time t, const Transform& transform);
bool reset_clip_scale_at(Track& track, std::string_view clip_id, Time t);
bool reset_clip_position_at(Track& track, std::string_view clip_id, Time t);
// The constant full picture; keyframes are dropped.
bool reset_clip_crop(Track& track, std::string_view clip_id);

}  // namespace quarn::core
