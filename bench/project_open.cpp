// Opening a 10,000-clip project file: the whole load against its first step alone
// (parsing the text into a value tree) and against writing the same project.
#include <benchmark/benchmark.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/core/project_load.hpp"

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
  m.file_path = "/home/me/film/media/source.mp4";
  m.duration = Time::create(3600, 1);
  m.has_video = m.has_audio = true;
  p.media_bin.insert(m);
  return p;
}

const std::string& big_text() {
  static const std::string text = project_file_text(big_project(10000), "/home/me/film/film.quarn");
  return text;
}

void BM_ParseTree10kClips(benchmark::State& state) {
  const std::string& text = big_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_value_tree(text));
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseTree10kClips)->Unit(benchmark::kMillisecond);

void BM_Open10kClipProject(benchmark::State& state) {
  const std::string& text = big_text();
  std::size_t clips = 0;
  for (auto _ : state) {
    auto p = Project::from_json_str(text);
    if (!p) {
      state.SkipWithError(p.error().message().c_str());
      return;
    }
    clips = p->sequences.front().tracks[0].clips.size() + p->sequences.front().tracks[1].clips.size();
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_Open10kClipProject)->Unit(benchmark::kMillisecond);

void BM_Save10kClipProject(benchmark::State& state) {
  const Project p = big_project(10000);
  for (auto _ : state) benchmark::DoNotOptimize(project_file_text(p, "/home/me/film/film.quarn"));
}
BENCHMARK(BM_Save10kClipProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
