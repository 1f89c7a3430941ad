/*
 * Builds one fixed document and changes it at random, one edit per call. A caller feeds each
 * result of random_edit back in as the next input, so the state of the walk lives in the document
 * and in the caller's generator. The picks can name clips, tracks and lanes that do not exist, so
 * the edit functions are also reached with arguments that match nothing.
 */
#pragma once
// A random walk of edits over a small document with every kind of clip, for the
// tests that check a property after each step (undo and redo, save and reopen).

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "edit_fixture.hpp"

namespace quarn::core::fixtures {

// Two lanes with a linked pair, a speed-changed clip with keyframes, a title, a
// locked track's clip and markers.
inline Project start_document() {
  Project p = Project::create();
  p.media_bin = fixtures::bin_with("m1", secs(60));
  Sequence& s = p.sequences[0];
  append_lane(s);
  append_lane(s);
  Clip v = media("v", secs(0), secs(6), secs(1));
  Clip a = media("a", secs(0), secs(6), secs(1));
  // One id drawn once and stored in both clips, so the two cannot end up with different links.
  v.link_id = a.link_id = s.next_id_with("l");
  v.gain = Animatable<float>::keyframed({{secs(0), 1.0f}, {secs(3), 0.25f, Interpolation::EaseInOut}, {secs(6), 1.0f}});
  put(s, 0, v);
  put(s, 1, a);
  Clip fast = media("fast", secs(2), secs(10), secs(8), 2.0f);
  fast.transform = Animatable<Transform>::keyframed({{secs(1), Transform::identity()}, {secs(3), Transform{{1, 1}}}});
  Effect blur = *new_effect_instance("blur", "fx1");
  blur.time_range = TimeRange::create(secs(1), secs(2));
  fast.effects.push_back(blur);
  put(s, 0, fast);
  put(s, 2, title("t", secs(3), secs(4)));
  put(s, 3, media("locked", secs(0), secs(5), secs(2)));
  // The highest index used, so the created sequence and the two appended lanes have to give at
  // least four tracks. The lock is set after the clip has been put there.
  s.tracks[3].locked = true;
  s.markers.push_back(Marker{"mk", secs(4), "m"});
  return p;
}

// Where the walk cuts and how fast it plays; the default picks quarter seconds and
// speeds of 0 to 2.5.
struct EditChoices {
  // When empty, case 0 of random_edit falls back to its own quarter-second pick. A set function
  // draws from the walk's generator, so it shifts the later picks of the same seed.
  std::function<Time(std::mt19937&)> split_time;
  float speed_step = 0.5f;
};

// One random edit on a copy of the document.
inline Project random_edit(const Project& current, std::mt19937& rng, const EditChoices& choices = {}) {
  Project p = current;
  Sequence& s = p.sequences[0];
  // Gives 0 to n - 1; n is the divisor and must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto some_time = [&] { return Time::create(pick(81), 4); };
  // The ids as they stand before the edit. With no clips left some_id gives "none" instead of
  // indexing an empty list.
  const std::vector<std::string> ids = all_clip_ids(s);
  auto some_id = [&]() -> std::string {
    return ids.empty() ? "none" : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
  };
  auto some_ids = [&] {
    std::vector<std::string> out;
    // One to three ids, drawn independently, so the same clip can appear twice.
    for (int n = pick(3) + 1; n > 0; --n) out.push_back(some_id());
    return out;
  };
  // Reaches two past the last track: with four tracks the result is 0 to 5. move_clips gets that
  // number as it is, while the cases that index s.tracks wrap it first, so 5 becomes 1.
  auto some_track = [&] { return static_cast<std::size_t>(pick(static_cast<int>(s.tracks.size()) + 2)); };
  switch (pick(20)) {
    case 0: split_at(s, choices.split_time ? choices.split_time(rng) : some_time()); break;
    case 1:
      if (!s.tracks.empty()) lift_clip(s.tracks[some_track() % s.tracks.size()], some_id());
      break;
    case 2:
      if (!s.tracks.empty()) ripple_delete_clip(s.tracks[some_track() % s.tracks.size()], some_id());
      break;
    case 3: ripple_delete_range(s, TimeRange{some_time(), Time::create(pick(12), 4)}); break;
    case 4: {
      // Drawn independently, the two ranges can overlap, come in either order or have zero length;
      // the longest is 11/4 s.
      const std::vector<TimeRange> r{{some_time(), Time::create(pick(12), 4)},
                                     {some_time(), Time::create(pick(12), 4)}};
      ripple_delete_ranges(s, r);
      break;
    }
    case 5: trim_clip_start(s, p.media_bin, some_id(), some_time(), pick(2) == 0); break;
    case 6: trim_clip_end(s, p.media_bin, some_id(), some_time(), pick(2) == 0); break;
    case 7: move_clips(s, some_id(), some_ids(), some_track(), some_time(), pick(2) == 0); break;
    case 8: paste_clips(s, copy_clips_by_id(s, some_ids()), some_time()); break;
    case 9: duplicate_clips(s, some_ids()); break;
    case 10: link_clips(s, some_ids()); break;
    case 11: unlink_clips(s, some_ids()); break;
    case 12: apply_crop_to_selected_clips(p, 0, some_ids(), some_time(), Rect{0.1f * pick(5), 0.0f, 0.5f, 0.9f}); break;
    case 13: apply_speed_to_selected_clips(p, 0, some_ids(), choices.speed_step * static_cast<float>(pick(6))); break;
    case 14: apply_gain_to_selected_audio_clips(p, 0, some_ids(), pick(2) == 0, 0.5f); break;
    case 15:
      toggle_keyframe_on_selected_clips(p, 0, some_ids(), some_time(), static_cast<KeyframeProperty>(pick(3)),
                                        pick(2) == 0);
      break;
    case 16: nudge_selected_clips_position(p, 0, some_ids(), some_time(), {0.125f, -0.25f}); break;
    case 17: insert_lane(s, static_cast<std::size_t>(pick(3))); break;
    case 18:
      remove_lane(s, static_cast<std::size_t>(pick(3)));
      remove_empty_lanes(s);
      break;
    default:
      if (!s.tracks.empty()) s.tracks[some_track() % s.tracks.size()].locked ^= true;
      break;
  }
  return p;
}

}  // namespace quarn::core::fixtures
