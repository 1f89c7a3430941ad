/*
 * Plain value records in two closed sets: one variant for finished requests, one for the gesture
 * in progress. A frame's gesture state can be kept in a TimelineDrag, while a TimelineEvent
 * carries ids, times and whole curves instead of pointers into the document. Clips and tracks are
 * named by string id, except where a track is given by its index. The records compare by value,
 * which lets the variants be compared too. A new record has to join its variant's list before the
 * variant can hold it.
 */
#pragma once
// What the timeline widget reports to the tab (one record per user action, in the
// order they arose) and the gesture it keeps between frames.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::ui {

// Opacity has no value of its own: it is held in core::Transform, so an opacity keyframe is
// addressed as Transform.
enum class KeyframeProperty : std::uint8_t { Gain = 0, Crop = 1, Transform = 2 };

// The keyframe a secondary click opened the menu on.
struct KeyframeMenuTarget {
  std::string clip_id;
  core::Time time;  // clip-local
  KeyframeProperty property = KeyframeProperty::Transform;
  friend bool operator==(const KeyframeMenuTarget&, const KeyframeMenuTarget&) = default;
};

namespace timeline_event {

// First in TimelineEvent, so a default-constructed event is a Seek to a default Time; the variant
// has no value that means "no event".
struct Seek {
  core::Time time;
  friend bool operator==(const Seek&, const Seek&) = default;
};
struct SelectClip {
  std::string clip_id;
  bool additive = false;
  bool ignore_links = false;
  friend bool operator==(const SelectClip&, const SelectClip&) = default;
};
struct MoveClips {
  std::string clip_id;
  // Equality compares the ids in order, so the same clips listed differently make two unequal
  // records.
  std::vector<std::string> clip_ids;
  core::Time start;
  // An index, not an id. With three tracks, 0 to 2 name lanes and 3 is past the last, so compare
  // it with the count before indexing.
  std::size_t target_track = 0;  // the track count: past the last lane
  bool ignore_links = false;
  friend bool operator==(const MoveClips&, const MoveClips&) = default;
};
struct TrimClip {
  std::string clip_id;
  core::Time time;
  // Tells which edge the single `time` belongs to: the start when true, the end when false.
  bool start_edge = false;
  bool ignore_links = false;
  friend bool operator==(const TrimClip&, const TrimClip&) = default;
};
struct SelectClips {
  std::vector<std::string> clip_ids;
  bool ignore_links = false;
  friend bool operator==(const SelectClips&, const SelectClips&) = default;
};
struct ClearSelection {
  friend bool operator==(const ClearSelection&, const ClearSelection&) = default;
};
struct DropBinItem {
  std::string item_id;
  core::Time time;
  friend bool operator==(const DropBinItem&, const DropBinItem&) = default;
};
// Holds no wanted state, as with ToggleSolo and ToggleLock, so the result depends on the track's
// state when the event is handled, and handling it twice differs from once.
struct ToggleMute {
  std::string track_id;
  friend bool operator==(const ToggleMute&, const ToggleMute&) = default;
};
struct ToggleSolo {
  std::string track_id;
  friend bool operator==(const ToggleSolo&, const ToggleSolo&) = default;
};
struct ToggleLock {
  std::string track_id;
  friend bool operator==(const ToggleLock&, const ToggleLock&) = default;
};
struct SetActiveTrack {
  std::string track_id;
  friend bool operator==(const SetActiveTrack&, const SetActiveTrack&) = default;
};
struct SetClipGain {
  std::string clip_id;
  // A whole curve rather than a delta, the type that offset_gain and move_gain_keyframe return.
  core::Animatable<float> gain;
  friend bool operator==(const SetClipGain&, const SetClipGain&) = default;
};
struct SetClipOpacity {
  std::string clip_id;
  // Whole transforms, not bare opacities, as offset_opacity and move_opacity_keyframe return them.
  core::Animatable<core::Transform> transform;
  friend bool operator==(const SetClipOpacity&, const SetClipOpacity&) = default;
};
struct EditKeyframe {
  std::string clip_id;
  // Names the keyframe by its old time. No value travels along, unlike in move_gain_keyframe, so
  // this record expresses a change of time alone.
  core::Time from;
  core::Time to;
  KeyframeProperty property = KeyframeProperty::Transform;
  friend bool operator==(const EditKeyframe&, const EditKeyframe&) = default;
};
struct DeleteKeyframe {
  std::string clip_id;
  core::Time time;
  KeyframeProperty property = KeyframeProperty::Transform;
  friend bool operator==(const DeleteKeyframe&, const DeleteKeyframe&) = default;
};
struct SetKeyframeInterpolation {
  std::string clip_id;
  core::Time time;
  KeyframeProperty property = KeyframeProperty::Transform;
  core::Interpolation interpolation = core::Interpolation::Linear;
  friend bool operator==(const SetKeyframeInterpolation&, const SetKeyframeInterpolation&) = default;
};

// A secondary click on a keyframe: the widget keeps the target in its view state
// while the menu is open, the tab shows the menu.
struct OpenKeyframeMenu {
  KeyframeMenuTarget target;
  friend bool operator==(const OpenKeyframeMenu&, const OpenKeyframeMenu&) = default;
};

}  // namespace timeline_event

using TimelineEvent =
    std::variant<timeline_event::Seek, timeline_event::SelectClip, timeline_event::MoveClips, timeline_event::TrimClip,
                 timeline_event::SelectClips, timeline_event::ClearSelection, timeline_event::DropBinItem,
                 timeline_event::ToggleMute, timeline_event::ToggleSolo, timeline_event::ToggleLock,
                 timeline_event::SetActiveTrack, timeline_event::SetClipGain, timeline_event::SetClipOpacity,
                 timeline_event::EditKeyframe, timeline_event::DeleteKeyframe, timeline_event::SetKeyframeInterpolation,
                 timeline_event::OpenKeyframeMenu>;

namespace timeline_drag {

// Must stay first in TimelineDrag: a default-constructed variant holds its first alternative, so a
// fresh gesture state starts out idle.
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Scrub {
  friend bool operator==(const Scrub&, const Scrub&) = default;
};
struct Move {
  std::string clip_id;
  std::vector<std::string> clip_ids;
  core::Time grab_offset;
  core::Time floor;
  std::size_t origin_track = 0;
  bool ignore_links = false;
  friend bool operator==(const Move&, const Move&) = default;
};
struct BoxSelect {
  std::vector<std::string> base_ids;
  ImVec2 origin;
  // Written out because ImVec2 brings no operator== of its own, without which a defaulted one
  // would be deleted. A field added here must be added to the comparison by hand.
  friend bool operator==(const BoxSelect& a, const BoxSelect& b) {
    return a.base_ids == b.base_ids && a.origin.x == b.origin.x && a.origin.y == b.origin.y;
  }
};
struct Trim {
  std::string clip_id;
  core::Time start;
  core::Time end;
  bool start_edge = false;
  bool ignore_links = false;
  friend bool operator==(const Trim&, const Trim&) = default;
};
struct BandDrag {
  std::string clip_id;
  // True means the opacity band, false the gain band, as for band_value_at.
  bool is_video = false;
  friend bool operator==(const BandDrag&, const BandDrag&) = default;
};
struct BandKeyframeDrag {
  std::string clip_id;
  core::Time time;  // clip-local
  bool is_video = false;
  friend bool operator==(const BandKeyframeDrag&, const BandKeyframeDrag&) = default;
};
struct LaneKeyframeDrag {
  std::string clip_id;
  core::Time time;  // clip-local
  // A property instead of `is_video`, since a flag choosing between opacity and gain could not
  // name a crop keyframe.
  KeyframeProperty property = KeyframeProperty::Transform;
  friend bool operator==(const LaneKeyframeDrag&, const LaneKeyframeDrag&) = default;
};

}  // namespace timeline_drag

using TimelineDrag = std::variant<timeline_drag::Idle, timeline_drag::Scrub, timeline_drag::Move,
                                  timeline_drag::BoxSelect, timeline_drag::Trim, timeline_drag::BandDrag,
                                  timeline_drag::BandKeyframeDrag, timeline_drag::LaneKeyframeDrag>;

// The payload type of a media-bin item dragged onto the timeline; its data is the
// item id's bytes (no terminator).
inline constexpr const char* kMediaBinPayloadType = "QUARN_BIN_ITEM";

}  // namespace quarn::ui
