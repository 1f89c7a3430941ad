#pragma once
// A long two-track project for the document benchmarks: linked video and audio pairs,
// each video clip with a gain curve and a colour effect; and the many-track grid of
// clips that the timeline benchmarks draw.

#include <string>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::bench {

using namespace quarn::core;

inline Project big_project(int clips, const std::string& media_path = "media/source.mp4") {
  Project p = Project::create();
  Sequence& s = p.sequences.front();
  Track v = Track::create(s.next_id_with("t"), TrackKind::Video);
  Track a = Track::create(s.next_id_with("t"), TrackKind::Audio);
  std::vector<Clip> vs, as;
  for (int i = 0; i < clips / 2; ++i) {
    const Time start = Time::create(i, 2);
    const std::string link = s.next_id_with("l");
    Clip cv = Clip::create(s.fresh_clip_id("v"), "m1", Time::create(i, 4), Time::create(i + 2, 4), start);
    cv.link_id = link;
    cv.gain = Animatable<float>::keyframed(
        {{Time::ZERO, 1.0f, Interpolation::Linear}, {Time::create(1, 4), 0.5f, Interpolation::EaseInOut}});
    if (auto fx = new_effect_instance("color", "fx-" + std::to_string(i))) cv.effects.push_back(*fx);
    Clip ca = Clip::create(s.fresh_clip_id("a"), "m1", Time::create(i, 4), Time::create(i + 2, 4), start);
    ca.link_id = link;
    vs.push_back(std::move(cv));
    as.push_back(std::move(ca));
  }
  v.clips = CowVec<Clip>(std::move(vs));
  a.clips = CowVec<Clip>(std::move(as));
  s.tracks = {v, a};
  MediaItem m;
  m.id = "m1";
  m.file_path = media_path;
  m.duration = Time::create(3600, 1);
  m.has_video = m.has_audio = true;
  p.media_bin.insert(m);
  return p;
}

// `tracks` tracks added after the sequence's own, video and audio in turn ("t0", "t1",
// ...), each with `clips` clips of `media` `seconds` long, one every `every` seconds
// from the start.
inline void add_clip_grid(Sequence& s, int tracks, int clips, double seconds, double every, const std::string& media) {
  for (int t = 0; t < tracks; ++t) {
    Track track = Track::create("t" + std::to_string(t), t % 2 == 1 ? TrackKind::Audio : TrackKind::Video);
    std::vector<Clip> row;
    for (int c = 0; c < clips; ++c)
      row.push_back(Clip::create("c" + std::to_string(t) + "-" + std::to_string(c), media, Time::ZERO,
                                 time_from_secs(seconds), time_from_secs(c * every)));
    track.clips = std::move(row);
    s.tracks.push_back(std::move(track));
  }
}

}  // namespace quarn::bench
