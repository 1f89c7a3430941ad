// Split + commit + undo + redo on a 10,000-clip project: time and memory per history
// step, with the snapshot sharing clip lists between versions, against the same step
// made with a full deep copy of every track's clips (the reference, same run).
//
// Layout: 20 lanes (40 tracks) of 250 clips each, every clip with gain and transform
// keyframes and one effect. "one_track" splits where only track 0 has a clip;
// "all_tracks" splits where every track has one (every list is written).
// The wide timeline: 320 lanes (640 tracks) of 250 clips, track 0 twice as long; one
// split + commit past the other tracks' end (every track is searched, one is cut), the
// same followed by the next search (which rebuilds the cut track's index), and the search
// for the covering clip of each track against the walks over the clip records that it
// replaced (comparing each clip's end in place, and building every end; same run).

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "quarn/core/edit.hpp"

// The counting allocator below frees with free() what its operator new took from malloc().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_allocated{0};

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const auto size = static_cast<long long>(malloc_usable_size(p));
  g_live.fetch_add(size, std::memory_order_relaxed);
  g_allocated.fetch_add(size, std::memory_order_relaxed);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace quarn::core;

constexpr int kLanes = 20;
constexpr int kClipsPerTrack = 250;

Project big_project() {
  Project p = Project::create();
  for (int m = 0; m < 50; ++m) {
    MediaItem item;
    item.id = "m" + std::to_string(m);
    item.file_path = "media/source " + std::to_string(m) + ".mp4";
    item.duration = Time::create(600, 1);
    p.media_bin.insert(item);
  }
  Sequence& s = p.sequences[0];
  for (int l = 0; l < kLanes; ++l) append_lane(s);
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    // Track 0 runs twice as long, so a split past the others' end cuts only there.
    const std::int64_t len = t == 0 ? 4 : 2;
    auto& clips = s.tracks[t].clips.mut();
    for (int i = 0; i < kClipsPerTrack; ++i) {
      Clip c = Clip::create(s.fresh_clip_id("c"), "m" + std::to_string(i % 50), Time::ZERO, Time::create(len, 1),
                            Time::create(len * i, 1));
      c.gain = Animatable<float>::keyframed(
          {{Time::ZERO, 1.0f}, {Time::create(1, 2), 0.5f, Interpolation::EaseInOut}, {Time::create(1, 1), 1.0f}});
      c.transform = Animatable<Transform>::keyframed({{Time::ZERO, Transform::identity()}, {Time::create(1, 1), {}}});
      c.effects.push_back(*new_effect_instance("blur", "fx-" + c.id));
      clips.push_back(std::move(c));
    }
  }
  return p;
}

const Project& base() {
  static const Project p = big_project();
  return p;
}

// A copy that owns every clip list, as a copy without sharing would.
Project deep_copy(const Project& p) {
  Project copy = p;
  for (Sequence& s : copy.sequences) {
    for (Track& t : s.tracks) t.clips.mut();
  }
  return copy;
}

Time split_time(bool all_tracks, std::int64_t i) {
  // Inside a clip, never on a boundary: 1/3 s past a whole second.
  const std::int64_t whole = all_tracks ? 101 + (i % 300) : 700 + (i % 250);
  return Time::create(3 * whole + 1, 3);
}

void step(UndoHistory& h, bool deep, bool all_tracks, std::int64_t i) {
  Project next = deep ? deep_copy(h.current()) : h.current();
  benchmark::DoNotOptimize(split_at(next.sequences[0], split_time(all_tracks, i)));
  history_commit(h, std::move(next));
  history_undo(h);
  history_redo(h);
  // Back to the base document so every iteration splits the same lists.
  history_undo(h);
}

void run(benchmark::State& state, bool deep, bool all_tracks) {
  UndoHistory h = UndoHistory::create(deep ? deep_copy(base()) : base());
  std::int64_t i = 0;
  for (auto _ : state) step(h, deep, all_tracks, i++);

  // Memory one history step keeps: the live bytes a committed split adds.
  UndoHistory m = UndoHistory::create(deep ? deep_copy(base()) : base());
  const long long live0 = g_live.load();
  const long long alloc0 = g_allocated.load();
  Project next = deep ? deep_copy(m.current()) : m.current();
  split_at(next.sequences[0], split_time(all_tracks, 0));
  history_commit(m, std::move(next));
  state.counters["kept_KiB_per_step"] = static_cast<double>(g_live.load() - live0) / 1024.0;
  state.counters["allocated_KiB_per_step"] = static_cast<double>(g_allocated.load() - alloc0) / 1024.0;
  const long long live1 = g_live.load();
  {
    Project whole = deep_copy(base());
    benchmark::DoNotOptimize(whole);
    state.counters["whole_project_KiB"] = static_cast<double>(g_live.load() - live1) / 1024.0;
  }
}

void BM_SplitUndoRedo_shared_one_track(benchmark::State& s) { run(s, false, false); }
void BM_SplitUndoRedo_deep_one_track(benchmark::State& s) { run(s, true, false); }
void BM_SplitUndoRedo_shared_all_tracks(benchmark::State& s) { run(s, false, true); }
void BM_SplitUndoRedo_deep_all_tracks(benchmark::State& s) { run(s, true, true); }

constexpr int kWideLanes = 320;

const Project& wide() {
  static const Project p = [] {
    Project p = Project::create();
    Sequence& s = p.sequences[0];
    for (int l = 0; l < kWideLanes; ++l) append_lane(s);
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
      const std::int64_t len = t == 0 ? 4 : 2;
      auto& clips = s.tracks[t].clips.mut();
      for (int i = 0; i < kClipsPerTrack; ++i)
        clips.push_back(
            Clip::create(s.fresh_clip_id("c"), "m", Time::ZERO, Time::create(len, 1), Time::create(len * i, 1)));
    }
    return p;
  }();
  return p;
}

void BM_WideSplitCommit(benchmark::State& state) {
  UndoHistory h = UndoHistory::create(wide());
  std::int64_t i = 0;
  for (auto _ : state) {
    Project next = h.current();
    benchmark::DoNotOptimize(split_at(next.sequences[0], split_time(false, i++)));
    history_commit(h, std::move(next));
    state.PauseTiming();
    history_undo(h);
    state.ResumeTiming();
  }
}

void BM_WideSplitCommit_then_search(benchmark::State& state) {
  UndoHistory h = UndoHistory::create(wide());
  std::int64_t i = 0;
  for (auto _ : state) {
    Project next = h.current();
    const Time t = split_time(false, i++);
    benchmark::DoNotOptimize(split_at(next.sequences[0], t));
    history_commit(h, std::move(next));
    benchmark::DoNotOptimize(clip_index_at(h.current().sequences[0].tracks[0], t));
    state.PauseTiming();
    history_undo(h);
    state.ResumeTiming();
  }
}

template <typename Search>
void search_every_track(benchmark::State& state, Search search) {
  const Sequence& s = wide().sequences[0];
  std::int64_t i = 0;
  for (auto _ : state) {
    const Time t = split_time(false, i++);
    std::size_t found = 0;
    for (const Track& track : s.tracks) found += search(track, t).value_or(0);
    benchmark::DoNotOptimize(found);
  }
}

void BM_WideClipSearch(benchmark::State& state) { search_every_track(state, clip_index_at); }

void BM_WideClipSearch_walking_clips(benchmark::State& state) {
  search_every_track(state, [](const Track& track, Time t) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
      if (track.clips[k].contains_time(t)) return k;
    }
    return std::nullopt;
  });
}

void BM_WideClipSearch_building_ends(benchmark::State& state) {
  search_every_track(state, [](const Track& track, Time t) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
      const Clip& c = track.clips[k];
      if (!(t < c.timeline_start) && t < c.timeline_start + c.timeline_duration()) return k;
    }
    return std::nullopt;
  });
}

BENCHMARK(BM_WideSplitCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideSplitCommit_then_search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideClipSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideClipSearch_walking_clips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideClipSearch_building_ends)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitUndoRedo_shared_one_track)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitUndoRedo_deep_one_track)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitUndoRedo_shared_all_tracks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitUndoRedo_deep_all_tracks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
