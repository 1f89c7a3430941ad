#pragma once
// A long two-track project for the document benchmarks: linked video and audio pairs,
// each video clip with a gain curve and a colour effect.

#include <string>
#include <vector>

#include "quarn/core/document/project.hpp"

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

}  // namespace quarn::bench
