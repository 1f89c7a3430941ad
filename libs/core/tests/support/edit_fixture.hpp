#pragma once
// Small sequences for the edit tests: lanes of empty tracks and clips placed on them.

#include <string>
#include <vector>

#include "quarn/core/edit.hpp"

namespace quarn::core::fixtures {

inline Time secs(std::int64_t n, std::uint32_t den = 1) { return Time::create(n, den); }

// A sequence with `lanes` lanes (ids t1, t2, ...).
inline Sequence lanes(std::size_t count) {
  Sequence s = Sequence::create("s", "S", RenderTarget::create_default());
  for (std::size_t i = 0; i < count; ++i) append_lane(s);
  return s;
}

// A media clip of `src` showing [in, out) at `start`.
inline Clip media(std::string id, Time in, Time out, Time start, float speed = 1.0f, std::string src = "m1") {
  Clip c = Clip::create(std::move(id), std::move(src), in, out, start);
  c.media()->speed = speed;
  return c;
}

inline Clip title(std::string id, Time start, Time length) {
  return Clip::generated(std::move(id), TitleContent{Title{}, length}, start);
}

inline Clip& put(Sequence& s, std::size_t track, Clip c) {
  auto& clips = s.tracks[track].clips.mut();
  clips.push_back(std::move(c));
  return clips.back();
}

inline const Clip* clip_by_id(const Sequence& s, std::string_view id) {
  for (const Track& t : s.tracks) {
    for (const Clip& c : t.clips) {
      if (c.id == id) return &c;
    }
  }
  return nullptr;
}

inline std::vector<std::string> ids_on(const Track& t) {
  std::vector<std::string> out;
  for (const Clip& c : t.clips) out.push_back(c.id);
  return out;
}

inline MediaBin bin_with(std::string id, Time duration) {
  MediaBin bin;
  MediaItem item;
  item.id = std::move(id);
  item.duration = duration;
  bin.insert(item);
  return bin;
}

}  // namespace quarn::core::fixtures
