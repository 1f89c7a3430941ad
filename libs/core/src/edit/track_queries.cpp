/*
 * Answers questions about tracks and clips for the editing code, and computes the placement that
 * makes a cropped clip fill the frame. Most of the helpers only read and walk the tracks in order.
 * Several continue from a running value or add to a set given by the caller, so results can be
 * gathered over many calls.
 */
#include "quarn/core/edit/track_queries.hpp"

#include <cmath>

namespace quarn::core {

// An id that is not on the track gives zero, which the caller cannot tell from a real local time
// of zero.
Time local_time_in_track(const Track& track, std::string_view clip_id, Time t) {
  for (const Clip& clip : track.clips) {
    if (clip.id == clip_id) return clip.local_time(t);
  }
  return Time::ZERO;
}

// When several clips of the source lie under `t`, the latest source time is the answer; nullopt
// means there is none.
std::optional<Time> source_time_under(std::span<const Track> tracks, std::string_view source_id, Time t) {
  std::optional<Time> latest;
  for (const Track& track : tracks) {
    for (const Clip& clip : track.clips) {
      const MediaContent* m = clip.media();
      if (m == nullptr || m->source_id != source_id || !clip.contains_time(t)) continue;
      const Time s = clip.source_time_at(t);
      if (!latest || !(s < *latest)) latest = s;
    }
  }
  return latest;
}

// `running` is the floor of the result: with no clips, or only earlier ends, it comes back
// unchanged.
Time clips_max_end(Time running, std::span<const Clip> clips) {
  for (const Clip& clip : clips) {
    const Time end = clip.timeline_end();
    if (!(end < running)) running = end;
  }
  return running;
}

Time clips_max_end(Time running, const CowVec<Clip>& clips) {
  return clips_max_end(running, std::span<const Clip>(clips.get()));
}

// The pointers lead into the tracks' own clip storage and hold only until those lists change.
std::vector<const Clip*> clips_except_id(std::span<const Track> tracks, const std::optional<std::string>& except) {
  std::vector<const Clip*> out;
  for (const Track& track : tracks) {
    for (const Clip& clip : track.clips) {
      if (!except || clip.id != *except) out.push_back(&clip);
    }
  }
  return out;
}

void collect_link_ids_of_clips(std::span<const Track> tracks, const IdSet& clip_ids, IdSet& out) {
  for (const Track& track : tracks) {
    for (const Clip& clip : track.clips) {
      if (clip.link_id && clip_ids.contains(clip.id)) out.insert(*clip.link_id);
    }
  }
}

void collect_source_ids(std::span<const Track> tracks, IdSet& out) {
  for (const Track& track : tracks) {
    for (const Clip& clip : track.clips) {
      if (const MediaContent* m = clip.media()) out.insert(m->source_id);
    }
  }
}

std::size_t count_clips_in_set(std::span<const Track> tracks, const IdSet& clip_ids, std::size_t start) {
  for (const Track& track : tracks) {
    for (const Clip& clip : track.clips) {
      if (clip_ids.contains(clip.id)) ++start;
    }
  }
  return start;
}

Time caption_pages_max_end(Time running, std::span<const TimeRange> entries) {
  for (const TimeRange& r : entries) {
    const Time end = r.end();
    if (!(end < running)) running = end;
  }
  return running;
}

std::pair<std::vector<Track>, std::vector<Track>> partition_tracks_by_kind(std::vector<Track> tracks) {
  std::pair<std::vector<Track>, std::vector<Track>> out;
  for (Track& track : tracks) {
    (track.kind == TrackKind::Video ? out.first : out.second).push_back(std::move(track));
  }
  return out;
}

// Draws a fresh id from the sequence for each part, in the order given. With a repeated key the
// last id wins, though the earlier ones have been drawn too.
std::unordered_map<std::uint64_t, std::string> fresh_ids_for_split_parts(
    std::vector<std::pair<std::uint64_t, std::string>> parts, Sequence& sequence) {
  std::unordered_map<std::uint64_t, std::string> out;
  for (auto& [key, id] : parts) out.insert_or_assign(key, sequence.fresh_clip_id(id));
  return out;
}

std::vector<FillFramePlacement> fill_frame_placements(std::span<const Clip* const> clips, Time playhead,
                                                      const ClipCanvasRect& canvas_rect) {
  std::vector<FillFramePlacement> out;
  out.reserve(clips.size());
  for (const Clip* clip : clips) {
    const Rect r = canvas_rect(*clip);
    const Rect c = clip->crop.value_at(clip->local_time(playhead));
    // Scales so that the cropped part covers the canvas, then moves it into place. With size 1,
    // origin 0 and a centred crop of 0.5 at 0.25, scale is 2 and position 0; with the crop at 0,
    // position is 0.5. The floor on `k` keeps an empty crop from dividing by zero.
    auto axis = [](float crop_size, float crop_origin, float r_size, float r_origin, float& scale, float& position) {
      const float k = crop_size * r_size;
      scale = 1.0f / std::fmax(k, 0.000001f);
      float p = (1.0f - scale) * r_size * 0.5f;
      p = r_origin + p;
      p = r_size * scale * crop_origin + p;
      position = -p;
    };
    FillFramePlacement f;
    f.clip_id = clip->id;
    axis(c.width, c.x, r.width, r.x, f.scale[0], f.position[0]);
    axis(c.height, c.y, r.height, r.y, f.scale[1], f.position[1]);
    out.push_back(std::move(f));
  }
  return out;
}

bool raster_effect_active_at(const Effect& effect, Time t) {
  if (!effect.enabled) return false;
  if (EffectSpec::category_of(effect.kind) != static_cast<std::uint8_t>(EffectCategory::Video)) return false;
  if (effect.kind != "blur" && effect.kind != "color" && effect.kind != "sharpen" && effect.kind != "vignette") {
    return false;
  }
  if (!effect.time_range) return true;
  // The start belongs to the range and the end does not.
  return !(t < effect.time_range->start) && t < effect.time_range->end();
}

}  // namespace quarn::core
