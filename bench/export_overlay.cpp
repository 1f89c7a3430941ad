// A clip with a title and caption pages exported through the project's export job
// against ffmpeg drawing the same text with two drawtext filters, in one run.
// Source: 10 s of 1080p30 testsrc2 with a sine, H.264 + AAC, tagged BT.709.
//   ffmpeg    ffmpeg -i in.mp4 -vf drawtext(title),drawtext(caption of the second)
//             -c:v libx264 -preset faster -crf 23 -c:a aac out.mp4
//   overlaid  the clip, a 96-pixel title near the top and a caption page of three
//             words each second (the spoken word emphasised): the clip passes through
//             and the text is blended into its planes
//   pass      the clip alone, for the cost of the text
// The three alternate, round after round; the medians of wall and CPU time and their
// ratios to ffmpeg's are printed, then each output's PSNR against the source outside
// the text (the title's and the captions' bands blacked out in both).
//
// Usage: quarn_bench_export_overlay [--rounds N] [--seconds S]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/testing/media.hpp"
#include "support/export_media.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;
using core::Time;

// Only the ffmpeg reference reads this path. It goes unescaped into a drawtext option, so a path
// containing a colon or a quote would break the filter string, and if the file is missing the
// ffmpeg run fails and the bench ends.
constexpr const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
// The bands blacked out before the PSNR: the title's rows and the captions' rows.
constexpr const char* kMask =
    "drawbox=x=0:y=0:w=iw:h=ih*0.2:color=black:t=fill,"
    "drawbox=x=0:y=ih*0.6:w=iw:h=ih*0.4:color=black:t=fill";

using bench::BenchDir;
using bench::decode_sound;
using bench::make_source;

core::Track track_of(const char* id, core::TrackKind kind, core::Clip clip) {
  auto track = core::Track::create(id, kind);
  track.clips = core::CowVec<core::Clip>({std::move(clip)});
  return track;
}

core::Sequence sequence_of(int seconds, bool overlaid) {
  core::RenderTarget target;
  target.resolution = {1920, 1080};
  target.fps = {30, 1};
  // The ffmpeg command has no loudness step, so with this on the engine would be timed for work
  // the reference does not do.
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  // Drops whatever tracks create() put in, leaving just those pushed below: two for the pass,
  // three with the title.
  seq.tracks.clear();
  const Time length = Time::create(seconds, 1);
  if (overlaid) {
    core::Title title{"QUARN EXPORT"};
    title.font_size = 96;
    title.color = {255, 255, 255, 255};
    title.outline_px = 3;
    title.outline_color = {0, 0, 0, 255};
    title.anchor = core::Anchor::TopCenter;
    auto clip = core::Clip::generated("t", core::TitleContent{title, length}, Time::ZERO);
    // The title has to stay within the top fifth that kMask blacks out; placed lower, its pixels
    // would count as encoding error in the PSNR.
    clip.transform = core::Animatable<core::Transform>::constant({{0.0f, -0.45f}, {1, 1}, 0, 1});
    seq.tracks.push_back(track_of("o", core::TrackKind::Video, std::move(clip)));
  }
  // "m1" ties both clips to their media: run_engine opens the source in the pool under that key
  // and main files the decoded sound under it, so the three must change together.
  seq.tracks.push_back(
      track_of("v", core::TrackKind::Video, core::Clip::create("cv", "m1", Time::ZERO, length, Time::ZERO)));
  seq.tracks.push_back(
      track_of("a", core::TrackKind::Audio, core::Clip::create("ca", "m1", Time::ZERO, length, Time::ZERO)));
  return seq;
}

// A page a second, three words of a third of a second each.
core::CaptionPageSet caption_pages(int seconds) {
  const char* words[] = {"every", "second", "speaks"};
  std::vector<core::CaptionPage> pages;
  for (int s = 0; s < seconds; ++s) {
    std::vector<core::CaptionWord> page;
    for (int w = 0; w < 3; ++w) {
      // Times are exact thirds: word 1 of second 2 starts at 7/3 s, and word 2 ends at 9/3 s, just
      // where the next page begins.
      const Time start = Time::create(s * 3 + w, 3);
      // The last word carries the number of the second ("speaks 4"), so the text changes with each
      // page as drawtext's floor(t) does in the ffmpeg run.
      page.push_back({fmt::format("{}{}", words[w], w == 2 ? fmt::format(" {}", s) : ""),
                      "m1",
                      {start, Time::create(1, 3)},
                      start,
                      1});
    }
    pages.push_back(core::CaptionPage::from_words(std::move(page)));
  }
  return core::CaptionPageSet::from_pages(std::move(pages), {}, core::CaptionStyle{}, true);
}

// A default Run is the failure value: main stops on negative seconds, so both runners return {}
// when something goes wrong. The outcome is filled only by run_engine.
struct Run {
  double seconds = -1.0;
  double cpu_seconds = 0.0;
  encode::ExportOutcome outcome;
};

// Sums user and system time of this process and of its children, since ffmpeg runs as a child and
// the engine is called in-process. The system counts a child only once it has ended and been
// waited for, so the second reading must come after the run returns.
double cpu_now() {
  double total = 0.0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    // Whole seconds and microseconds are added apart: 2.3 s user and 0.9 s system give 2 + 1200000
    // / 1e6 = 3.2.
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

Run run_ffmpeg(const fs::path& source, const fs::path& out) {
  // Doubled braces come out of fmt as single ones, and the escaped colons keep drawtext from
  // splitting its options inside the expansion, so at t = 4.6 the caption ends in 4. On 1080 rows
  // the title starts at 54 and the caption ends near 842, both within the bands of kMask.
  const std::string filters = fmt::format(
      "drawtext=fontfile={0}:text='QUARN EXPORT':fontsize=96:fontcolor=white:borderw=3:bordercolor=black:"
      "x=(w-tw)/2:y=h*0.05,"
      "drawtext=fontfile={0}:text='every second speaks %{{eif\\:floor(t)\\:d}}':fontsize=76:fontcolor=white:"
      "borderw=6:bordercolor=black:x=(w-tw)/2:y=h*0.78-th",
      kFont);
  const double cpu = cpu_now();
  const auto start = Clock::now();
  auto made = test::make_media({"-i", source.string(), "-vf", filters, "-c:v", "libx264", "-preset", "faster", "-crf",
                                "23", "-c:a", "aac", out.string()});
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!made) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", made.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, {}};
}

// Exports one sequence through a fresh source pool. Opening the source and filling the request
// come before the clock starts, so the time is that of export_sequence alone, while ffmpeg's
// includes starting the process and opening its input.
Run run_engine(const core::Sequence& seq, const core::CaptionPageSet& captions, const fs::path& source,
               const audio::AudioBufferMap& buffers, const fs::path& out, std::uint64_t frames) {
  video::SourcePool pool(Time::create(1, 1000));
  if (!pool.open_keyed("m1", source.string())) {
    std::fprintf(stderr, "the source did not open\n");
    return {};
  }
  encode::ExportRequest request = encode::ExportRequest::create_default();
  request.target = core::ExportTarget::create_default();
  request.output = out;
  request.temp_dir = out.parent_path();
  request.captions = captions;
  // Never set here; export_sequence takes the flag by reference, so one has to outlive the call.
  std::atomic<bool> cancel = false;
  encode::ExportProgressSlot progress;
  const double cpu = cpu_now();
  const auto start = Clock::now();
  auto result = encode::export_sequence(seq, core::MediaBin{}, pool, buffers, std::move(request), cancel, progress);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  // The frame count is checked too, as an export that stopped short would otherwise pass for a
  // fast one.
  if (!result || result->frames_written != frames) {
    std::fprintf(stderr, "the export failed: %s\n",
                 result ? fmt::format("{} frames", result->frames_written).c_str() : result.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, *result};
}

struct Quality {
  std::string psnr = "?", planes = "?";
};

// Blacked-out rows match in both inputs yet still count in the average: 648 of 1080 rows, which
// lifts the figure by about 4 dB over the visible rows alone. Compare the outputs with one
// another, not with PSNR measured elsewhere.
Quality outside_text_against(const fs::path& out, const fs::path& source) {
  auto run = test::run_ffmpeg({"-hide_banner", "-nostdin", "-i", out.string(), "-i", source.string(), "-lavfi",
                               fmt::format("[0:v]{0}[a];[1:v]{0}[b];[a][b]psnr", kMask), "-f", "null", "-"});
  Quality q;
  if (!run) return q;
  std::smatch m;
  // The psnr filter logs its summary to stderr. Matching \S+ rather than digits also accepts
  // "inf", printed for identical planes. If ffmpeg fails or the line is absent, the question marks
  // stay.
  if (std::regex_search(run->err, m, std::regex("PSNR y:(\\S+) u:(\\S+) v:(\\S+) average:(\\S+)"))) {
    q.psnr = m[4];
    q.planes = fmt::format("y {} u {} v {}", std::string(m[1]), std::string(m[2]), std::string(m[3]));
  }
  return q;
}

// Sorts its own copy, so the caller's vectors keep round order. An even count averages the middle
// two: 1, 2, 3, 4 gives 2.5.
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

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, seconds = 10;
  // Arguments are read in pairs, so a last flag without a value is ignored, and a value that is
  // not a number becomes 0 and is raised to 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (key == "--seconds") {
      seconds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S]\n", argv[0]);
      return 2;
    }
  }
  const BenchDir dir{"quarn-bench-export-overlay-"};
  const fs::path source = dir.path / "source.mp4";
  if (!make_source(source, seconds)) return 1;
  const audio::AudioBufferMap buffers{{"m1", decode_sound(source)}};
  // The 30 must follow target.fps in sequence_of, or run_engine rejects the export for its frame
  // count.
  const std::uint64_t frames = std::uint64_t(seconds) * 30;
  const core::Sequence overlaid_seq = sequence_of(seconds, true), pass_seq = sequence_of(seconds, false);
  const core::CaptionPageSet captions = caption_pages(seconds);
  const fs::path out_ref = dir.path / "ffmpeg.mp4", out_over = dir.path / "overlaid.mp4",
                 out_pass = dir.path / "pass.mp4";
  std::printf("overlays against ffmpeg's drawtext, %ds 1080p30, load %s\n", seconds, load_average().c_str());

  std::vector<double> ref, over, pass, ref_cpu, over_cpu, pass_cpu;
  encode::ExportOutcome over_outcome;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 3; ++k) {
      // Rotates the order: round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so
      // a slow drift of the machine does not always hit the same one.
      const int which = (r + k) % 3;
      Run x;
      if (which == 0) x = run_ffmpeg(source, out_ref);
      if (which == 1) x = run_engine(overlaid_seq, captions, source, buffers, out_over, frames);
      if (which == 2) x = run_engine(pass_seq, core::CaptionPageSet::create(), source, buffers, out_pass, frames);
      if (x.seconds < 0) return 1;
      // std::tie yields references, so wall and cpu name the chosen vectors themselves and the
      // pushes below land in them.
      auto [wall, cpu] = which == 0   ? std::tie(ref, ref_cpu)
                         : which == 1 ? std::tie(over, over_cpu)
                                      : std::tie(pass, pass_cpu);
      wall.push_back(x.seconds);
      cpu.push_back(x.cpu_seconds);
      // Overwritten each round, so the compose time and skipped layers printed at the end belong
      // to the last overlaid run and are not medians.
      if (which == 1) over_outcome = x.outcome;
    }
    std::printf("  round %d: ffmpeg %.2f s, overlaid %.2f s, pass %.2f s (load %s)\n", r + 1, ref.back(), over.back(),
                pass.back(), load_average().c_str());
    std::fflush(stdout);
  }
  const double m_ref = median(ref), c_ref = median(ref_cpu);
  std::printf("medians of %d:\n", rounds);
  std::printf("  ffmpeg    %7.2f s  cpu %7.1f s\n", m_ref, c_ref);
  // Ratios are the engine's median over ffmpeg's: 6 s against 8 s prints 0.750x, and below 1 the
  // engine is faster.
  std::printf("  overlaid  %7.2f s  %.3fx ffmpeg  cpu %7.1f s  %.3fx  (compose %.2f s, layers skipped %llu)\n",
              median(over), median(over) / m_ref, median(over_cpu), median(over_cpu) / c_ref,
              over_outcome.compose_seconds, static_cast<unsigned long long>(over_outcome.layers_skipped));
  std::printf("  pass      %7.2f s  %.3fx ffmpeg  cpu %7.1f s  %.3fx\n", median(pass), median(pass) / m_ref,
              median(pass_cpu), median(pass_cpu) / c_ref);
  // The rounds reuse the same three paths, so the PSNR is taken on the files of the last round.
  for (const auto& [name, file] : {std::pair{"ffmpeg", out_ref}, {"overlaid", out_over}, {"pass", out_pass}}) {
    const Quality q = outside_text_against(file, source);
    std::printf("  %-9s PSNR outside the text %s dB (%s)\n", name, q.psnr.c_str(), q.planes.c_str());
  }
  return 0;
}
