// Whole exports through the project's export job and through the real program against
// ffmpeg doing the same edit, in one run. Source: 10 s (and 60 s on request) of 1080p30
// testsrc2 with a sine, H.264 + AAC, made by ffmpeg (converted and tagged BT.709, the
// matrix an HD picture is read with). Cases, each beside ffmpeg's own filter graph for the same edit:
//   a  pass      one full-frame clip and its sound: every frame passes through;
//                ffmpeg: a plain transcode
//   b  blur      the clip at scale 0.5, moved to (672, 324), blur radius 8 (sigma 4
//                source pixels); ffmpeg: scale to 960x540 (area), then gblur (4
//                steps, close to a true Gaussian) at the drawn size, sigma 2 on luma
//                and 1 on the half-size chroma planes, overlay on black: the effect
//                too blurs at the drawn size, and a graph that blurred the whole
//                source first would time four times the blur's work. The picture is
//                judged against the exact Gaussian instead (gblur is a recursive
//                approximation): the sampled kernel to three sigmas by
//                `convolution` on the source, edges repeated as the effect repeats
//                them, then the scale; that graph is slower, so it is not the one
//                timed
//   c  text      a 96 px title over the clip and a caption page each second (from
//                a transcript of two words a second, paged two words a page);
//                ffmpeg: two drawtext filters with the same font file. drawtext
//                rasterises glyphs its own way (FreeType's hinted coverage, where
//                ours come from distance fields), so the picture is also judged
//                against ffmpeg laying our own glyphs over the clip: the title and
//                captions exported alone over black, losslessly, give their
//                coverage (white text: luma 16 + 219 alpha), which ffmpeg merges
//                as the alpha of a white picture and overlays on the source
//   d  opacity   the clip at half opacity over itself: composed, yet the picture is
//                the source; ffmpeg: a plain transcode
// Every encode is libx264 faster crf 23. Each case is also exported by the program
// itself (support/export_program.hpp): started with the case's project opened from
// its file, the export started from the Sequence & Export pane, timed from the save
// dialog's answer until the file is complete, with the CPU time of the program and
// its ffmpeg. The runs alternate, round after round; the medians of wall and CPU time
// and their ratios to ffmpeg's are printed, then PSNR (Y, U, V, average) and SSIM of
// each output (the program's beside the job's) against the source and against
// ffmpeg's lossless same edit (its filter graph with -qp 0), and how far ours lies
// from ffmpeg's own encode against that reference. For an edit with a filter graph,
// our frames exported losslessly split that gap into what the filters differ by and
// what each encode loses against its own lossless frames.
//
// The program needs an X display: run the whole benchmark under scripts/gui-env.sh,
// on two cores of its own,
//   scripts/gui-env.sh taskset -c 0,1 build/bench/quarn_bench_export --rounds 5
// or leave the program out with --program 0.
//
// Usage: quarn_bench_export [--rounds N] [--lengths 10,60] [--cases abcd] [--program 0|1]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/assets/font_face.hpp"
#include "quarn/assets/font_ref.hpp"
#include "quarn/core/captions/sequence_pages.hpp"
#include "quarn/core/document/effects.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/render/text/face_glyphs.hpp"
#include "quarn/testing/media.hpp"
#include "support/export_media.hpp"
#include "support/export_program.hpp"
#include "support/gui_bench.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

// A static face both renderers read, from the fonts the build embeds.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";

struct Options {
  int rounds = 3;
  std::vector<int> lengths{10};
  std::string cases = "abcd";
  bool program = true;
};

using bench::BenchDir;
using bench::decode_sound;
using bench::make_source;

core::Clip media_clip(const char* clip_id, int seconds, core::Transform transform) {
  auto clip = core::Clip::create(clip_id, "m1", core::Time::ZERO, core::Time::create(seconds, 1), core::Time::ZERO);
  clip.transform = core::Animatable<core::Transform>::constant(transform);
  return clip;
}

core::Track track_with(const char* id, core::TrackKind kind, core::Clip clip) {
  auto track = core::Track::create(id, kind);
  track.clips = core::CowVec<core::Clip>({std::move(clip)});
  return track;
}

core::Sequence empty_sequence() {
  core::RenderTarget target;
  target.resolution = {1920, 1080};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  return seq;
}

// One edit, as the job gets it and as ffmpeg's filter graph (none: a plain transcode).
struct Case {
  char key = 'a';
  const char* name = "";
  core::Sequence sequence;
  core::CaptionPageSet captions;  // what the program builds from `transcript`
  std::string graph;
  // The same edit by ffmpeg's most exact filters, for the picture's reference when
  // they are too slow to be the timed graph; empty: `graph` is both.
  std::string exact_graph = {};
  // The words the captions are paged from, kept in the program's cache.
  std::optional<core::Transcript> transcript = {};
};

// `convolution` options for a sampled Gaussian of `sigma` (to three sigmas) on one
// plane, along `mode` (row or column).
std::string gaussian_pass(int plane, double sigma, const char* mode) {
  const int r = int(std::ceil(3.0 * sigma));
  std::string weights;
  long sum = 0;
  for (int k = -r; k <= r; ++k) {
    const long w = std::lround(10000.0 * std::exp(-double(k) * k / (2.0 * sigma * sigma)));
    weights += (weights.empty() ? "" : " ") + std::to_string(w);
    sum += w;
  }
  return fmt::format("{0}m='{1}':{0}rdiv={2:.12g}:{0}mode={3}", plane, weights, 1.0 / double(sum), mode);
}

// Luma at `sigma`, both chroma planes at half of it, rows then columns; the picture's
// edge pixels repeated beyond it first.
std::string exact_gaussian(double sigma) {
  const int pad = int(std::ceil(3.0 * sigma)) + 4;
  std::string out = fmt::format(
      "pad=iw+{0}:ih+{0}:{1}:{1},fillborders=left={1}:right={1}:top={1}:bottom={1}:mode=smear", 2 * pad, pad);
  for (const char* mode : {"row", "column"})
    out += fmt::format(",convolution={}:{}:{}", gaussian_pass(0, sigma, mode), gaussian_pass(1, sigma / 2, mode),
                       gaussian_pass(2, sigma / 2, mode));
  return out + fmt::format(",crop=iw-{0}:ih-{0}:{1}:{1}", 2 * pad, pad);
}

Case pass_case(int seconds) {
  Case c{'a', "pass", empty_sequence(), {}, {}};
  c.sequence.tracks.push_back(track_with("v", core::TrackKind::Video, media_clip("cv", seconds, {})));
  c.sequence.tracks.push_back(track_with("a", core::TrackKind::Audio, media_clip("ca", seconds, {})));
  return c;
}

Case blur_case(int seconds) {
  Case c{'b', "blur", empty_sequence(), {}, {}};
  core::Transform t;
  t.scale = {0.5f, 0.5f};
  t.position = {0.1f, 0.05f};  // the half-size picture's corner at (0.35, 0.3): (672, 324)
  core::Clip clip = media_clip("cv", seconds, t);
  core::Effect blur = *core::new_effect_instance("blur", "blur-1");
  blur.params.insert_or_assign("radius",
                               core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(8.0f)));
  clip.effects.push_back(std::move(blur));
  c.sequence.tracks.push_back(track_with("v", core::TrackKind::Video, std::move(clip)));
  c.sequence.tracks.push_back(track_with("a", core::TrackKind::Audio, media_clip("ca", seconds, {})));
  const std::string over_black = fmt::format(
      "[f];color=c=black:s=1920x1080:r=30:d={}[bg];[bg][f]overlay=672:324:shortest=1,format=yuv420p[v]", seconds);
  c.graph = "[0:v]scale=960:540:flags=area,gblur=sigma=2:steps=4:planes=1,gblur=sigma=1:steps=4:planes=6" + over_black;
  c.exact_graph = "[0:v]" + exact_gaussian(4.0) + ",scale=960:540:flags=area" + over_black;
  return c;
}

// Where our layout puts a line's baseline, `top` being its line box's top: the box is
// the face's ascender to its descender at `size`, whole pixels high.
struct LineBox {
  double ascent = 0, height = 0;
};

std::optional<LineBox> line_box(double size) {
  assets::LoadedFonts fonts;
  auto source = assets::resolve_font(fonts, kFontFile);
  if (!source) return std::nullopt;
  auto face = assets::parse_font_face(*source);
  if (!face) return std::nullopt;
  const render::text::FaceGlyphs glyphs(*face);
  const double scale = size / double(glyphs.units_per_em());
  const double ascent = glyphs.ascender() * scale, descent = glyphs.descender() * scale;
  return LineBox{ascent, std::ceil(ascent - descent)};
}

// The title of the text case, and its captions: the settings that page a transcript
// of "Page", "{n}" each second two words a page.
struct TextLayers {
  core::Track titles;
  core::CaptionSettings captions;
  core::Transcript transcript;
};

TextLayers text_layers(int seconds) {
  core::Title title{"QUARN EXPORT"};
  title.font_size = 96;
  title.color = {255, 255, 255, 255};
  title.outline_px = 0;
  title.anchor = core::Anchor::Center;
  title.font_path = kFontFile;
  core::Clip title_clip =
      core::Clip::generated("t", core::TitleContent{title, core::Time::create(seconds, 1)}, core::Time::ZERO);
  core::Transform up;
  up.position = {0.0f, -0.3f};
  title_clip.transform = core::Animatable<core::Transform>::constant(up);

  core::CaptionStyle style;
  style.font_path = kFontFile;
  style.font_size_pct = 72.0f / 1080.0f;
  style.outline_px = 0;
  style.emphasis.kind = core::Emphasis::None{};
  core::CaptionSettings captions = core::CaptionSettings::default_enabled();
  captions.style = style;
  captions.layout.grouping.mode = core::Grouping::Words{2};
  core::Transcript transcript{"en", std::string(transcribe::kDefaultSpeechModelId), {}};
  const core::Time half = core::Time::create(1, 2);
  for (int s = 0; s < seconds; ++s) {
    transcript.words.push_back({"Page", {core::Time::create(s, 1), half}});
    transcript.words.push_back({std::to_string(s + 1), {core::Time::create(2 * s + 1, 2), half}});
  }
  return {track_with("o", core::TrackKind::Video, std::move(title_clip)), std::move(captions), std::move(transcript)};
}

// The pages the program makes of the case's transcript.
core::CaptionPageSet program_pages(const Case& c, const fs::path& source, int seconds) {
  if (!c.transcript) return core::CaptionPageSet::create();
  return core::build_sequence_caption_pages(c.sequence, c.sequence.captions, {{"m1", *c.transcript}},
                                            bench::export_project(c.sequence, source, seconds));
}

Case text_case(int seconds) {
  Case c{'c', "text", empty_sequence(), {}, {}};
  TextLayers text = text_layers(seconds);
  c.sequence.tracks.push_back(std::move(text.titles));
  c.sequence.tracks.push_back(track_with("v", core::TrackKind::Video, media_clip("cv", seconds, {})));
  c.sequence.tracks.push_back(track_with("a", core::TrackKind::Audio, media_clip("ca", seconds, {})));
  c.sequence.captions = text.captions;
  c.transcript = std::move(text.transcript);
  const core::CaptionStyle& style = text.captions.style;
  // drawtext puts a line's baseline its rendered glyphs' ascent below `y`; both lines
  // get our baselines: the title's box centred at 0.2 of the height, the caption's
  // box bottom 0.22 of the height above the frame's bottom.
  const LineBox t = line_box(96).value_or(LineBox{}), p = line_box(72).value_or(LineBox{});
  const double title_baseline = 0.2 * 1080 - t.height / 2 + t.ascent;
  const double page_baseline = 1080 - style.y_position_pct * 1080 - p.height + p.ascent;
  c.graph = fmt::format(
      "[0:v]drawtext=fontfile={0}:text='QUARN EXPORT':fontsize=96:fontcolor=white:"
      "x=(w-text_w)/2:y={1:.2f}-ascent,"
      "drawtext=fontfile={0}:text='Page %{{eif\\:floor(t)+1\\:d}}':fontsize=72:fontcolor=white:"
      "x=(w-text_w)/2:y={2:.2f}-ascent[v]",
      kFontFile, title_baseline, page_baseline);
  return c;
}

Case opacity_case(int seconds) {
  Case c{'d', "opacity", empty_sequence(), {}, {}};
  core::Transform half;
  half.opacity = 0.5f;
  c.sequence.tracks.push_back(track_with("top", core::TrackKind::Video, media_clip("ct", seconds, half)));
  c.sequence.tracks.push_back(track_with("v", core::TrackKind::Video, media_clip("cv", seconds, {})));
  c.sequence.tracks.push_back(track_with("a", core::TrackKind::Audio, media_clip("ca", seconds, {})));
  return c;
}

struct Run {
  double seconds = -1.0;
  double cpu_seconds = 0.0;      // this process and its reaped children, user + system
  double own_cpu_seconds = 0.0;  // this process alone: the job without its encoder
  encode::ExportOutcome outcome;
};

// User and system time of this process (every thread) and of its reaped children:
// on a machine others share, a steadier measure of the work than the wall clock.
double cpu_now(bool children = true) {
  double total = 0.0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    if (who == RUSAGE_CHILDREN && !children) continue;
    rusage u{};
    ::getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// ffmpeg's same edit; `lossless` gives the reference (-qp 0) instead of crf 23.
// `extra` inputs follow the source, as the graph's [1:v] and on.
std::vector<std::string> ffmpeg_args(const fs::path& source, const std::string& graph, const fs::path& out,
                                     bool lossless, const std::vector<fs::path>& extra = {}) {
  std::vector<std::string> args{"-i", source.string()};
  for (const fs::path& input : extra) args.insert(args.end(), {"-i", input.string()});
  if (!graph.empty()) args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "0:a"});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "faster"});
  args.insert(args.end(), {lossless ? "-qp" : "-crf", lossless ? "0" : "23", "-pix_fmt", "yuv420p"});
  args.insert(args.end(), {"-c:a", "aac", out.string()});
  return args;
}

Run run_ffmpeg(const fs::path& source, const std::string& graph, const fs::path& out) {
  const double cpu = cpu_now();
  const auto start = Clock::now();
  auto made = test::make_media(ffmpeg_args(source, graph, out, false));
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!made) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", made.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, 0.0, {}};
}

// `crf` 0 makes x264 lossless: our own composed frames as they went into the encoder.
Run run_engine(const Case& c, const fs::path& source, const audio::AudioBufferMap& buffers, const fs::path& out,
               std::uint64_t frames, std::uint32_t crf = 23) {
  video::SourcePool pool(core::Time::create(1, 1000));
  if (!pool.open_keyed("m1", source.string())) {
    std::fprintf(stderr, "the source did not open\n");
    return {};
  }
  encode::ExportRequest request = encode::ExportRequest::create_default();
  request.target = core::ExportTarget::create_default();
  request.target.settings.codec = core::ExportSettings::H264{.crf = crf};
  request.output = out;
  request.temp_dir = out.parent_path();
  request.captions = c.captions;
  std::atomic<bool> cancel = false;
  encode::ExportProgressSlot progress;
  const double cpu = cpu_now(), own = cpu_now(false);
  const auto start = Clock::now();
  auto result =
      encode::export_sequence(c.sequence, core::MediaBin{}, pool, buffers, std::move(request), cancel, progress);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result || result->frames_written != frames) {
    std::fprintf(stderr, "the export failed: %s\n",
                 result ? fmt::format("{} frames", result->frames_written).c_str() : result.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, cpu_now(false) - own, *result};
}

struct Quality {
  double y = 0, u = 0, v = 0, average = 0, ssim = 0;
  bool ok = false;
  std::string text() const {
    if (!ok) return "?";
    return fmt::format("PSNR {:.2f} (y {:.2f} u {:.2f} v {:.2f}) SSIM {:.5f}", average, y, u, v, ssim);
  }
};

// `crop` (an ffmpeg crop filter's arguments) compares only that part of both pictures.
Quality quality_against(const fs::path& out, const fs::path& reference, const std::string& crop = "") {
  const std::string cut = crop.empty() ? "" : ",crop=" + crop;
  auto run = test::run_ffmpeg({"-hide_banner", "-nostdin", "-i", out.string(), "-i", reference.string(), "-lavfi",
                               "[0:v]setpts=PTS-STARTPTS" + cut + ",split[a][b];[1:v]setpts=PTS-STARTPTS" + cut +
                                   ",split[c][d];[a][c]psnr;[b][d]ssim",
                               "-f", "null", "-"});
  Quality q;
  if (!run) return q;
  std::smatch m;
  if (std::regex_search(run->err, m, std::regex("PSNR y:(\\S+) u:(\\S+) v:(\\S+) average:(\\S+)"))) {
    q.y = std::atof(std::string(m[1]).c_str());
    q.u = std::atof(std::string(m[2]).c_str());
    q.v = std::atof(std::string(m[3]).c_str());
    q.average = std::atof(std::string(m[4]).c_str());
    q.ok = true;
  }
  if (std::regex_search(run->err, m, std::regex("SSIM .* All:(\\S+)"))) q.ssim = std::atof(std::string(m[1]).c_str());
  return q;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return -1.0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The text case against ffmpeg laying our own glyphs over the clip, so that what is
// measured is how each lays text into the picture and encodes it, not how two
// rasterisers draw a glyph's edge.
bool compare_same_glyphs(const fs::path& dir, const Case& c, const fs::path& source,
                         const audio::AudioBufferMap& buffers, std::uint64_t frames, int seconds) {
  // The sound's track stays: its clip is what the captions are spoken in.
  Case alone{'c', "text alone", empty_sequence(), {}, {}};
  TextLayers text = text_layers(seconds);
  alone.sequence.tracks.push_back(std::move(text.titles));
  alone.sequence.tracks.push_back(track_with("a", core::TrackKind::Audio, media_clip("ca", seconds, {})));
  alone.sequence.captions = text.captions;
  alone.transcript = std::move(text.transcript);
  alone.captions = program_pages(alone, source, seconds);
  const fs::path matte = dir / "quarn-text-matte.mp4";
  if (run_engine(alone, source, buffers, matte, frames, 0).seconds < 0) return false;
  // geq truncates, hence the half.
  const std::string graph = fmt::format(
      "[1:v]setpts=PTS-STARTPTS,extractplanes=y,geq=lum='clip((lum(X,Y)-16)*255/219+0.5,0,255)'[a];"
      "color=c=white:s=1920x1080:r=30:d={},format=yuva420p[w];[w][a]alphamerge[t];"
      "[0:v]setpts=PTS-STARTPTS[s];[s][t]overlay=0:0:shortest=1,format=yuv420p[v]",
      seconds);
  const fs::path lossless = dir / "lossless-same-glyphs.mp4", ref = dir / "ffmpeg-same-glyphs.mp4";
  if (!test::make_media(ffmpeg_args(source, graph, lossless, true, {matte})) ||
      !test::make_media(ffmpeg_args(source, graph, ref, false, {matte}))) {
    std::fprintf(stderr, "ffmpeg could not lay our glyphs over the source\n");
    return false;
  }
  const fs::path ours = dir / fmt::format("quarn-{}.mp4", c.name);
  const fs::path ours_lossless = dir / fmt::format("quarn-lossless-{}.mp4", c.name);
  const Quality ref_q = quality_against(ref, lossless), ours_q = quality_against(ours, lossless);
  std::printf("  %c %s against ffmpeg overlaying our glyphs losslessly: ffmpeg %s\n", c.key, c.name,
              ref_q.text().c_str());
  std::printf("  %*s                                                 ours   %s\n", int(std::strlen(c.name)), "",
              ours_q.text().c_str());
  std::printf("  %c %s ours - ffmpeg against that edit: %+.2f dB (y %+.2f u %+.2f v %+.2f)\n", c.key, c.name,
              ours_q.average - ref_q.average, ours_q.y - ref_q.y, ours_q.u - ref_q.u, ours_q.v - ref_q.v);
  std::printf("  %c %s our lossless frames against that edit (filters): %s\n", c.key, c.name,
              quality_against(ours_lossless, lossless).text().c_str());
  return true;
}

// The timings of one case: ffmpeg's same edit and the job, round by round.
struct Timings {
  std::vector<double> ref, ref_cpu, ours, ours_cpu, ours_own, program, program_cpu;
  std::optional<encode::ExportOutcome> last;
};

// The program's export of a case: its project file beside the outputs, a run folder
// of its own, its file kept for the pictures' rows.
bench::ProgramCase program_case(const fs::path& dir, const Case& c, const fs::path& source, int seconds) {
  bench::ProgramCase p;
  p.project = dir / fmt::format("program-{}.quarn", c.name);
  p.source = source;
  p.transcript = c.transcript;
  p.run_dir = dir / fmt::format("program-{}", c.name);
  p.output = dir / fmt::format("program-{}.mp4", c.name);
  std::ofstream(p.project) << bench::export_project(c.sequence, source, seconds).to_json();
  return p;
}

// A run is generous beyond the length: the program opens the project and reads its sound first.
std::chrono::seconds program_bound(int seconds) { return std::chrono::seconds(120 + 20 * seconds); }

bool bench_length(const fs::path& dir, int seconds, const Options& options) {
  const fs::path source = dir / fmt::format("source-{}s.mp4", seconds);
  if (!make_source(source, seconds)) return false;
  const audio::AudioBufferMap buffers{{"m1", decode_sound(source)}};
  const std::uint64_t frames = std::uint64_t(seconds) * 30;
  std::vector<Case> cases;
  for (Case c : {pass_case(seconds), blur_case(seconds), text_case(seconds), opacity_case(seconds)})
    if (options.cases.find(c.key) != std::string::npos) cases.push_back(std::move(c));
  for (Case& c : cases) c.captions = program_pages(c, source, seconds);
  const auto ref_out = [&](const Case& c) { return dir / fmt::format("ffmpeg-{}.mp4", c.name); };
  const auto our_out = [&](const Case& c) { return dir / fmt::format("quarn-{}.mp4", c.name); };
  std::vector<bench::ProgramCase> programs;
  for (const Case& c : cases) programs.push_back(program_case(dir, c, source, seconds));

  std::vector<Timings> timings(cases.size());
  // Per case: ffmpeg, the job, and the program when it runs.
  const std::size_t kinds = options.program ? 3 : 2;
  const std::size_t runs = cases.size() * kinds;
  for (int r = 0; r < options.rounds; ++r) {
    // Each round starts one run later, so no run always follows the same other.
    for (std::size_t k = 0; k < runs; ++k) {
      const std::size_t which = (std::size_t(r) + k) % runs;
      const Case& c = cases[which / kinds];
      Timings& t = timings[which / kinds];
      if (which % kinds == 0) {
        const Run x = run_ffmpeg(source, c.graph, ref_out(c));
        if (x.seconds < 0) return false;
        t.ref.push_back(x.seconds);
        t.ref_cpu.push_back(x.cpu_seconds);
      } else if (which % kinds == 1) {
        const Run x = run_engine(c, source, buffers, our_out(c), frames);
        if (x.seconds < 0) return false;
        t.ours.push_back(x.seconds);
        t.ours_cpu.push_back(x.cpu_seconds);
        t.ours_own.push_back(x.own_cpu_seconds);
        t.last = x.outcome;
      } else {
        auto x = bench::run_program_export(QUARN_EXE, programs[which / kinds], program_bound(seconds));
        if (!x) {
          std::fprintf(stderr, "the program's %s export failed: %s\n", c.name, x.error().text.c_str());
          return false;
        }
        t.program.push_back(x->seconds);
        t.program_cpu.push_back(x->cpu_seconds);
      }
    }
    std::printf("  %ds round %d:", seconds, r + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::printf(" %s %.2f", cases[i].name, timings[i].ours.back());
      if (options.program) std::printf("/%.2f", timings[i].program.back());
      std::printf("/%.2f s", timings[i].ref.back());
    }
    std::printf(" (ours%s/ffmpeg, load %s)\n", options.program ? "/program" : "", load_average().c_str());
    std::fflush(stdout);
  }

  std::printf("%ds 1080p30, medians of %d, each beside ffmpeg's same edit:\n", seconds, options.rounds);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Timings& t = timings[i];
    const double wall = median(t.ours), ref = median(t.ref), cpu = median(t.ours_cpu), ref_cpu = median(t.ref_cpu);
    const encode::ExportOutcome& o = *t.last;
    std::printf(
        "  %c %-8s %6.2f s vs %6.2f s  %.3fx  cpu %6.1f s vs %6.1f s  %.3fx  (decode %.1f s, compose %.1f s, "
        "read-back %.1f s, write %.1f s; cpu outside the encoder %.2f s)\n",
        cases[i].key, cases[i].name, wall, ref, wall / ref, cpu, ref_cpu, cpu / ref_cpu, o.decode_seconds,
        o.compose_seconds, o.readback_seconds, o.write_seconds, median(t.ours_own));
    if (!options.program) continue;
    const double p = median(t.program), p_cpu = median(t.program_cpu);
    std::printf("  %c %-8s program %6.2f s vs %6.2f s  %.3fx  cpu %6.1f s vs %6.1f s  %.3fx  (%.3fx the job's wall)\n",
                cases[i].key, cases[i].name, p, ref, p / ref, p_cpu, ref_cpu, p_cpu / ref_cpu, p / wall);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The picture's reference: ffmpeg's encode of the exact graph where there is one.
    const std::string& picture_graph = c.exact_graph.empty() ? c.graph : c.exact_graph;
    const fs::path lossless = dir / fmt::format("lossless-{}.mp4", c.name);
    if (!test::make_media(ffmpeg_args(source, picture_graph, lossless, true))) {
      std::fprintf(stderr, "ffmpeg could not make the lossless %s reference\n", c.name);
      return false;
    }
    fs::path ref = ref_out(c);
    if (!c.exact_graph.empty()) {
      ref = dir / fmt::format("ffmpeg-exact-{}.mp4", c.name);
      if (!test::make_media(ffmpeg_args(source, c.exact_graph, ref, false))) {
        std::fprintf(stderr, "ffmpeg could not encode the exact %s edit\n", c.name);
        return false;
      }
      std::printf("  %c %s: the picture against ffmpeg's exact-kernel graph (the timed graph's below)\n", c.key,
                  c.name);
    }
    const Quality ref_src = quality_against(ref, source), ours_src = quality_against(our_out(c), source);
    const Quality ref_ll = quality_against(ref, lossless), ours_ll = quality_against(our_out(c), lossless);
    std::printf("  %c %s against the source:          ffmpeg %s\n", c.key, c.name, ref_src.text().c_str());
    std::printf("  %*s                                 ours   %s\n", int(std::strlen(c.name)), "",
                ours_src.text().c_str());
    std::printf("  %c %s against ffmpeg's lossless edit: ffmpeg %s\n", c.key, c.name, ref_ll.text().c_str());
    std::printf("  %*s                                 ours   %s\n", int(std::strlen(c.name)), "",
                ours_ll.text().c_str());
    std::printf("  %c %s ours - ffmpeg against the lossless edit: %+.2f dB (y %+.2f u %+.2f v %+.2f)\n", c.key, c.name,
                ours_ll.average - ref_ll.average, ours_ll.y - ref_ll.y, ours_ll.u - ref_ll.u, ours_ll.v - ref_ll.v);
    if (options.program) {
      // The program exports what the job exports: its rows should be the job's.
      const fs::path& program = programs[i].output;
      const Quality p_src = quality_against(program, source), p_ll = quality_against(program, lossless);
      std::printf("  %c %s the program's export against the source:          %s  (%+.2f dB from ours)\n", c.key, c.name,
                  p_src.text().c_str(), p_src.average - ours_src.average);
      std::printf("  %c %s the program's export against ffmpeg's lossless edit: %s  (%+.2f dB from ours)\n", c.key,
                  c.name, p_ll.text().c_str(), p_ll.average - ours_ll.average);
    }
    if (c.key == 'c') {
      // The two text renderers draw different pixels; the picture around the text is
      // what the overlays must leave as it was. No text reaches these rows.
      const std::string band = "iw:350:0:350";
      const Quality ref_band = quality_against(ref, lossless, band),
                    ours_band = quality_against(our_out(c), lossless, band);
      std::printf("  %c %s rows 350-699 (no text) against ffmpeg's lossless edit: ffmpeg %s\n", c.key, c.name,
                  ref_band.text().c_str());
      std::printf("  %*s                                                       ours   %s  (%+.2f dB)\n",
                  int(std::strlen(c.name)), "", ours_band.text().c_str(), ours_band.average - ref_band.average);
      if (options.program) {
        const Quality p_band = quality_against(programs[i].output, lossless, band);
        std::printf("  %*s                                                    program   %s  (%+.2f dB)\n",
                    int(std::strlen(c.name)), "", p_band.text().c_str(), p_band.average - ref_band.average);
      }
    }
    if (c.graph.empty()) continue;
    // Where a gap comes from: our composed frames (encoded losslessly) against ffmpeg's
    // lossless edit is the filters' difference; each encode against its own lossless
    // frames is what the encode path loses.
    const fs::path ours_lossless = dir / fmt::format("quarn-lossless-{}.mp4", c.name);
    if (run_engine(c, source, buffers, ours_lossless, frames, 0).seconds < 0) return false;
    const Quality filters = quality_against(ours_lossless, lossless);
    const Quality ours_enc = quality_against(our_out(c), ours_lossless), ref_enc = quality_against(ref, lossless);
    std::printf("  %c %s our lossless frames against ffmpeg's lossless edit (filters): %s\n", c.key, c.name,
                filters.text().c_str());
    std::printf("  %c %s each encode against its own lossless frames: ours %s\n", c.key, c.name,
                ours_enc.text().c_str());
    std::printf("  %*s                                                ffmpeg %s\n", int(std::strlen(c.name)), "",
                ref_enc.text().c_str());
    if (c.key == 'c' && !compare_same_glyphs(dir, c, source, buffers, frames, seconds)) return false;
    if (c.exact_graph.empty()) continue;
    // The timed graph's own picture, for how far its approximations lie from both.
    const fs::path timed_lossless = dir / fmt::format("lossless-timed-{}.mp4", c.name);
    if (!test::make_media(ffmpeg_args(source, c.graph, timed_lossless, true))) {
      std::fprintf(stderr, "ffmpeg could not make the timed graph's lossless %s edit\n", c.name);
      return false;
    }
    const Quality timed_ref = quality_against(ref_out(c), timed_lossless),
                  timed_ours = quality_against(our_out(c), timed_lossless);
    std::printf("  %c %s against the timed graph's lossless edit: ffmpeg %s\n", c.key, c.name,
                timed_ref.text().c_str());
    std::printf("  %*s                                              ours   %s  (%+.2f dB)\n", int(std::strlen(c.name)),
                "", timed_ours.text().c_str(), timed_ours.average - timed_ref.average);
    std::printf("  %c %s our lossless frames against the timed graph's lossless edit: %s\n", c.key, c.name,
                quality_against(ours_lossless, timed_lossless).text().c_str());
    std::printf("  %c %s the exact graph's lossless edit against the timed graph's: %s\n", c.key, c.name,
                quality_against(lossless, timed_lossless).text().c_str());
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--rounds") {
      options.rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (key == "--cases") {
      options.cases = argv[i + 1];
    } else if (key == "--program") {
      options.program = std::string_view(argv[i + 1]) != "0";
    } else if (key == "--lengths") {
      options.lengths.clear();
      for (const char* p = argv[i + 1]; *p;) {
        options.lengths.push_back(std::max(1, std::atoi(p)));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds N] [--lengths 10,60] [--cases abcd] [--program 0|1]\n"
                   "the program's exports need an X display: run it under scripts/gui-env.sh\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.program && !bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "starts its exports (--program 0)"))
    return 2;
  const BenchDir dir{"quarn-bench-export-"};
  std::printf("export against ffmpeg's same edit, %u cores, load %s\n",
              ::sysconf(_SC_NPROCESSORS_ONLN) > 0 ? unsigned(::sysconf(_SC_NPROCESSORS_ONLN)) : 0u,
              load_average().c_str());
  for (int seconds : options.lengths)
    if (!bench_length(dir.path, seconds, options)) return 1;
  return 0;
}
