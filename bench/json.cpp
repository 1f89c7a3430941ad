// Reading and writing a 20 MB project-shaped JSON document, with nlohmann-json
// parsing (and pretty-printing) the same bytes in the same run as the reference.

#include <cstdint>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/write_tree.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace {

using namespace quarn::core;

// The key has to go out first, since the writer pairs it with whatever value follows; `Time` then
// writes its own JSON form. Call it only inside an open object.
void write_time(json::Writer& w, std::string_view key, Time t) {
  w.key(key);
  t.to_json(w);
}

// `write_value` must write exactly one value, to this same writer: the "value" key is already out
// when it runs, and the object is closed straight after it.
void write_constant(json::Writer& w, std::string_view key, auto&& write_value) {
  w.key(key);
  w.begin_object();
  w.key("type");
  w.string("Constant");
  w.key("value");
  write_value();
  w.end_object();
}

// Each clip takes 13 draws from `rng`: one for gain, nine for the three keyframes, three for the
// effect parameters. Adding, dropping or moving a draw changes the numbers in everything written
// later, and so the benchmarks' input.
void write_clip(json::Writer& w, std::mt19937& rng, int n) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  w.begin_object();
  w.key("id");
  w.string("clip-" + std::to_string(n));
  w.key("source_id");
  // The 97 matches the number of items `project_text` puts in the media bin, so every clip names
  // an existing item; change both together. Clip 100 uses media-3.
  w.string("media-" + std::to_string(n % 97));
  write_time(w, "src_in", Time::create(n, 30));
  write_time(w, "src_out", Time::create(n + 150, 30));
  write_time(w, "timeline_start", time_from_secs(n * 1.37));
  write_constant(w, "gain", [&] { w.f32(unit(rng)); });
  write_time(w, "fade_in", Time::ZERO);
  write_time(w, "fade_out", Time::create(1, 4));
  write_constant(w, "crop", [&] { Rect{}.to_json(w); });
  w.key("transform");
  w.begin_object();
  w.key("type");
  w.string("Keyframed");
  w.key("value");
  w.begin_array();
  for (int k = 0; k < 3; ++k) {
    w.begin_object();
    write_time(w, "time", Time::create(k, 2));
    w.key("value");
    // Elements of a braced list are evaluated left to right, so the three draws land in the same
    // fields with any compiler.
    Transform{{unit(rng), unit(rng)}, {1.0f, 1.0f}, unit(rng) * 360.0f, 1.0f}.to_json(w);
    w.key("interpolation");
    w.string("EaseInOut");
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.key("effects");
  w.begin_array();
  w.begin_object();
  w.key("id");
  w.string("fx-" + std::to_string(n));
  w.key("kind");
  w.string("color_grade");
  w.key("enabled");
  w.boolean(true);
  w.key("time_range");
  TimeRange{Time::ZERO, Time::create(5, 1)}.to_json(w);
  w.key("params");
  w.begin_object();
  for (const char* p : {"exposure", "contrast", "saturation"}) {
    // Maps a draw from 0..1 to -1..1, so that negative numbers occur as well: 0.25 becomes -0.5.
    write_constant(w, p, [&] { EffectValue::make_float(unit(rng) * 2.0f - 1.0f).to_json(w); });
  }
  w.end_object();
  w.end_object();
  w.end_array();
  w.key("freeze_frame");
  w.boolean(false);
  w.key("speed");
  w.f32(1.0f);
  w.key("preserve_pitch");
  w.boolean(true);
  w.key("link_id");
  // Integer division gives neighbours a common link: clips 6 and 7 both get l3.
  w.string("l" + std::to_string(n / 2));
  w.key("title");
  w.null();
  w.end_object();
}

// About 20 MB, pretty-printed as the project writer does.
const std::string& project_text() {
  // Built once, on the first call. The benchmarks call this before their timed loops, so
  // generating the text isn't measured, and all of them work on the same bytes.
  static const std::string text = [] {
    std::mt19937 rng(1);
    json::Writer w;
    w.begin_object();
    w.key("schema_version");
    w.u64(1);
    w.key("name");
    // The quotes need escaping and the last character is two bytes of UTF-8, so the text isn't
    // plain ASCII throughout.
    w.string("Benchmark \"project\" \xc3\xa9");
    w.key("media_bin");
    w.begin_object();
    w.key("items");
    w.begin_object();
    for (int i = 0; i < 97; ++i) {
      w.key("media-" + std::to_string(i));
      w.begin_object();
      w.key("id");
      w.string("media-" + std::to_string(i));
      w.key("file_path");
      w.string("footage/day 2/clip_" + std::to_string(i) + ".mp4");
      write_time(w, "duration", Time::create(3600 + i, 1));
      w.end_object();
    }
    w.end_object();
    w.end_object();
    w.key("sequences");
    w.begin_array();
    w.begin_object();
    w.key("id");
    w.string("seq-1");
    w.key("tracks");
    w.begin_array();
    int n = 0;
    for (int t = 0; t < 8; ++t) {
      w.begin_object();
      w.key("id");
      w.string("t" + std::to_string(t));
      w.key("kind");
      w.string(t % 2 ? "Audio" : "Video");
      w.key("clips");
      w.begin_array();
      // The limit is on the whole text so far, not on this track: track 0 fills up to 2,621,440
      // bytes, track 7 up to 20,971,520. An overshoot of part of a clip shortens the next track
      // instead of adding up. `n` runs on across tracks, which keeps clip ids unique.
      for (std::size_t target = 20u << 20; w.text().size() < target * (t + 1) / 8;) write_clip(w, rng, n++);
      w.end_array();
      w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_array();
    w.end_object();
    return std::move(w).take();
  }();
  return text;
}

// Call after the timed loop, when the iteration count is final. The writing benchmarks are also
// credited with the input text's size, not their own output's, so all rates share one base.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(project_text().size()));
}

// The tree is destroyed at the end of each iteration, so the time covers freeing it as well as
// parsing.
void BM_ReadValueTree(benchmark::State& state) {
  const std::string& text = project_text();
  for (auto _ : state) {
    auto v = json::parse_value_tree(text);
    if (!v) state.SkipWithError(v.error().message().c_str());
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}

void BM_ReadInFileOrder(benchmark::State& state) {
  const std::string& text = project_text();
  for (auto _ : state) {
    auto v = json::parse_in_file_order(text);
    if (!v) state.SkipWithError(v.error().message().c_str());
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}

// Parse errors arrive as exceptions here, so there is no result to test. This type keeps object
// keys sorted, not in document order.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = project_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}

// Parsing happens once, before the loop; only writing is timed. A new writer per iteration makes
// the growth of its buffer part of the cost, as the string returned by `dump` is in the reference.
void BM_WritePretty(benchmark::State& state) {
  const json::Value tree = *json::parse_in_file_order(project_text());
  for (auto _ : state) {
    json::Writer w;
    json::write_tree(w, tree);
    benchmark::DoNotOptimize(w.text().data());
  }
  set_bytes(state);
}

// `ordered_json` keeps keys in document order, where plain `json` would write them sorted.
void BM_NlohmannDumpPretty(benchmark::State& state) {
  const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(project_text());
  for (auto _ : state) {
    std::string out = tree.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}

BENCHMARK(BM_ReadValueTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInFileOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpPretty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
