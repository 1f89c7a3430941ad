// Building a 10,000-clip project and writing its project file.
#include <benchmark/benchmark.h>

#include "quarn/core/project.hpp"

namespace {

using namespace quarn::core;

Project big_project(int clips) {
  Project p = Project::create();
  Sequence& s = p.sequences.front();
  Track v{s.next_id_with("t"), TrackKind::Video};
  Track a{s.next_id_with("t"), TrackKind::Audio};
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
  m.file_path = "media/source.mp4";
  m.duration = Time::create(3600, 1);
  m.has_video = m.has_audio = true;
  p.media_bin.insert(m);
  return p;
}

void BM_Build10kClipProject(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(big_project(10000));
}
BENCHMARK(BM_Build10kClipProject)->Unit(benchmark::kMillisecond);

void BM_Write10kClipProject(benchmark::State& state) {
  const Project p = big_project(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = p.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Write10kClipProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
