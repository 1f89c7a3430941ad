/*
 * Applies one property change to each selected clip at a timeline instant. A shared walk finds the
 * clips and turns that instant into each clip's local time, and the public functions supply the
 * change. Crop and transform edits go through the setters, which decide whether a track may be
 * written; speed, gain and keyframe edits write the clip directly. Those that depend on a clip's
 * state read it first and ask for the writable list only when there is something to change.
 */
#include "quarn/core/edit/selection_props.hpp"

#include <cmath>
#include <optional>

#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/setters.hpp"

namespace quarn::core {

namespace {

// For each track (that `take` accepts) and each id, the first clip of the track with
// that id and its local time at t.
template <class Take, class F>
void walk(Project& p, std::size_t seq, std::span<const std::string> ids, Time t, Take&& take, F&& action) {
  // An unknown sequence index or an empty selection is a quiet no-op.
  if (seq >= p.sequences.size() || ids.empty()) return;
  for (Track& track : p.sequences[seq].tracks) {
    if (!take(track)) continue;
    // An id listed twice is acted on twice, which shows in relative changes: a nudge by 10 would
    // move that clip by 20. Ids not on this track are passed over.
    for (const std::string& id : ids) {
      const auto at = find_clip_on_track(track, id);
      if (!at) continue;
      const Time local = track.clips[*at].local_time(t);
      action(track, *at, id, local);
    }
  }
}

// Accepts locked tracks as well, leaving the refusal to the setters.
auto all_tracks = [](const Track&) { return true; };

// Setter-based members: the setters decide (and refuse locked tracks).
template <class F>
void walk_setter(Project& p, std::size_t seq, std::span<const std::string> ids, Time t, F&& set) {
  walk(p, seq, ids, t, all_tracks,
       [&](Track& track, std::size_t, const std::string& id, Time local) { set(track, id, local); });
}

// Reads the whole transform as it stands at the local time, lets change alter some fields and
// writes it back. The fields left alone keep their value at that instant, including an animated
// one.
template <class F>
void walk_transform(Project& p, std::size_t seq, std::span<const std::string> ids, Time t, F&& change) {
  walk(p, seq, ids, t, all_tracks, [&](Track& track, std::size_t at, const std::string& id, Time local) {
    Transform tr = track.clips[at].transform.value_at(local);
    change(tr);
    set_clip_transform_at(track, id, local, tr);
  });
}

// The kind of track each keyframe property lives on.
bool carries(const Track& track, KeyframeProperty property) {
  // The keyframe functions use this as a filter, so toggling gain passes over the video clip of a
  // linked pair and toggling crop passes over the audio clip.
  return property == KeyframeProperty::Gain ? track.kind == TrackKind::Audio : track.kind == TrackKind::Video;
}

// Hands f the matching member. The three have different value types, so f must be a generic
// lambda; C is deduced, so the same helper serves both reading and writing.
template <class C, class F>
void with_property(C& clip, KeyframeProperty property, F&& f) {
  switch (property) {
    case KeyframeProperty::Gain: f(clip.gain); break;
    case KeyframeProperty::Crop: f(clip.crop); break;
    case KeyframeProperty::Transform: f(clip.transform); break;
  }
}

}  // namespace

void apply_crop_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t, Rect rect) {
  walk_setter(p, seq, ids, t,
              [&](Track& tr, const std::string& id, Time local) { set_clip_crop_at(tr, id, local, rect); });
}

void apply_scale_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                   std::array<float, 2> scale) {
  walk_setter(p, seq, ids, t,
              [&](Track& tr, const std::string& id, Time local) { set_clip_scale_at(tr, id, local, scale); });
}

void apply_position_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      std::array<float, 2> position) {
  walk_setter(p, seq, ids, t,
              [&](Track& tr, const std::string& id, Time local) { set_clip_position_at(tr, id, local, position); });
}

void apply_rotation_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      float rotation) {
  walk_transform(p, seq, ids, t, [&](Transform& tr) { tr.rotation = rotation; });
}

void apply_opacity_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                     float opacity) {
  // NaN stays NaN here and the setter refuses it.
  const float limited = std::min(std::max(opacity, 0.0f), 1.0f);
  // Opacity is held to 0 to 1, so 1.4 is passed on as 1.
  walk_transform(p, seq, ids, t, [&](Transform& tr) { tr.opacity = limited; });
}

// The offset is added to each clip's own position at t, so clips at 10 and 50 nudged by 5 go to 15
// and 55 and keep their spacing.
void nudge_selected_clips_position(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                   std::array<float, 2> offset) {
  walk(p, seq, ids, t, all_tracks, [&](Track& track, std::size_t at, const std::string& id, Time local) {
    const Transform tr = track.clips[at].transform.value_at(local);
    set_clip_position_at(track, id, local, {tr.position[0] + offset[0], tr.position[1] + offset[1]});
  });
}

void apply_position_and_scale_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                                std::array<float, 2> position, std::array<float, 2> scale) {
  // Both fields go into a single write, so no state with only one of them changed ever exists.
  walk_transform(p, seq, ids, t, [&](Transform& tr) {
    tr.position = position;
    tr.scale = scale;
  });
}

void reset_scale_of_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t) {
  walk_setter(p, seq, ids, t, [](Track& tr, const std::string& id, Time local) { reset_clip_scale_at(tr, id, local); });
}

void reset_position_of_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t) {
  walk_setter(p, seq, ids, t,
              [](Track& tr, const std::string& id, Time local) { reset_clip_position_at(tr, id, local); });
}

void apply_speed_to_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, float speed) {
  // Rejects NaN and infinity before a clip is touched.
  if (!std::isfinite(speed)) return;
  // Speed applies to the whole clip, so the instant passed is a placeholder and the local time is
  // ignored.
  walk(p, seq, ids, Time::ZERO, all_tracks, [&](Track& track, std::size_t at, const std::string&, Time) {
    // Generated clips keep their speed.
    if (track.clips[at].is_generated()) return;
    set_speed(track.clips.mut()[at], speed);
  });
}

// With scale set, value multiplies the present gain and keyframes are kept; otherwise it replaces
// the gain with a constant and any keyframes go.
void apply_gain_to_selected_audio_clips(Project& p, std::size_t seq, std::span<const std::string> ids, bool scale,
                                        float value) {
  if (!std::isfinite(value)) return;
  auto audio = [](const Track& t) { return t.kind == TrackKind::Audio; };
  walk(p, seq, ids, Time::ZERO, audio, [&](Track& track, std::size_t at, const std::string&, Time) {
    Animatable<float> gain = Animatable<float>::constant(value);
    if (scale) {
      gain = track.clips[at].gain.scaled(value);
      // Finite factors can still overflow: 1e30 times 1e30 is beyond float and gives infinity. The
      // constant or every keyframe is therefore checked, and one bad result leaves the clip as it
      // was.
      bool finite = true;
      if (const float* c = gain.constant_value()) finite = std::isfinite(*c);
      if (const auto* keys = gain.keyframes()) {
        for (const auto& k : *keys) finite = finite && std::isfinite(k.value);
      }
      if (!finite) return;
    }
    track.clips.mut()[at].gain = std::move(gain);
  });
}

void flatten_selected_clips_keyframes(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                      KeyframeProperty property) {
  walk(p, seq, ids, t, all_tracks, [&](Track& track, std::size_t at, const std::string&, Time local) {
    // Starting from false means that a property with_property does not know ends in the early
    // return. Clips without keyframes also stop there, before their list is opened for writing.
    bool keyed = false;
    with_property(track.clips[at], property, [&](auto& a) { keyed = a.is_keyframed(); });
    if (!keyed) return;
    with_property(track.clips.mut()[at], property, [&](auto& a) {
      using A = std::decay_t<decltype(a)>;
      // Freezes the property at its value for the local time, so the clip looks or sounds the same
      // at t while the other instants lose their animation.
      a = A::constant(a.value_at(local));
    });
  });
}

void toggle_keyframe_on_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                       KeyframeProperty property, bool add) {
  auto take = [&](const Track& tr) { return carries(tr, property); };
  walk(p, seq, ids, t, take, [&](Track& track, std::size_t at, const std::string&, Time local) {
    if (add) {
      // The new keyframe takes the value the property already has at that instant, so adding it
      // does not change what is seen or heard there.
      with_property(track.clips.mut()[at], property,
                    [&](auto& a) { a.set_at(keyframe_time_to_write(a, local), a.value_at(local)); });
      return;
    }
    // The keyframe at that instant, in whatever form its time was stored; only a clip
    // that has one is written, so the others keep sharing their lists.
    std::optional<Time> stored;
    with_property(track.clips[at], property, [&](auto& a) { stored = stored_keyframe_time(a, local); });
    if (!stored) return;
    // Removal goes by the stored time found above, not by local, because the two may differ in
    // form.
    with_property(track.clips.mut()[at], property, [&](auto& a) { a.remove_keyframe(*stored); });
  });
}

void start_keyframing_selected_clips(Project& p, std::size_t seq, std::span<const std::string> ids, Time t,
                                     KeyframeProperty property) {
  auto take = [&](const Track& tr) { return carries(tr, property); };
  walk(p, seq, ids, t, take, [&](Track& track, std::size_t at, const std::string&, Time local) {
    // The default is true here, the reverse of flattening, because in this function a keyed
    // property is the case to skip. Clips already animated keep their keyframes untouched.
    bool keyed = true;
    with_property(track.clips[at], property, [&](auto& a) { keyed = a.is_keyframed(); });
    if (keyed) return;
    with_property(track.clips.mut()[at], property, [&](auto& a) { a.start_keyframing(local); });
  });
}

}  // namespace quarn::core
