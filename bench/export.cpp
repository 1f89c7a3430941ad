// Whole exports through the project's export job against ffmpeg alone, in one run.
// Sources: 10 s and 60 s of 1080p30 testsrc2 with a sine, H.264 + AAC, made by ffmpeg
// (converted and tagged BT.709, the matrix an HD picture is read with). Per length:
//   ffmpeg     ffmpeg -i in.mp4 -c:v libx264 -preset faster -crf 23 -c:a aac out.mp4
//   pass       one full-frame clip and its sound: every frame passes through
//   composed   the clip at half opacity over itself on a second track: every frame is
//              composed on the software GL device, and the picture is still the source
// The three alternate, round after round; the medians of wall and CPU time and their
// ratios to ffmpeg's medians are printed, then PSNR (with its planes) and SSIM of each output against the
// source, by ffmpeg's psnr and ssim filters.
//
// Usage: quarn_bench_export [--rounds N] [--composed-rounds N] [--lengths 10,60]
// (the composed export runs in the first N rounds only; all of them by default)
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
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/testing/media.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

struct Options {
  int rounds = 3;
  int composed_rounds = -1;  // -1: every round
  std::vector<int> lengths{10, 60};
};

// Removed when the program ends, with the sources and the outputs in it.
struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("quarn-bench-export-" + std::to_string(::getpid()));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

bool make_source(const fs::path& file, int seconds) {
  auto made = test::make_media(test::split_args(
      fmt::format("-f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t {} "
                  "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -pix_fmt yuv420p -c:v libx264 "
                  "-preset veryfast -crf 18 -g 30 -c:a aac -ac 2 {}",
                  seconds, file.string())));
  if (!made) std::fprintf(stderr, "ffmpeg could not make the source: %s\n", made.error().message().c_str());
  return made.has_value();
}

audio::SharedAudioBuffer decode_sound(const fs::path& source) {
  const fs::path raw = source.string() + ".s16";
  if (!test::make_media({"-i", source.string(), "-vn", "-ac", "2", "-ar", "48000", "-f", "s16le", raw.string()}))
    return nullptr;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(pcm), 2));
}

core::Track track_of(const char* id, core::TrackKind kind, const char* clip_id, int seconds, float opacity) {
  auto track = core::Track::create(id, kind);
  auto clip = core::Clip::create(clip_id, "m1", core::Time::ZERO, core::Time::create(seconds, 1), core::Time::ZERO);
  core::Transform transform;
  transform.opacity = opacity;
  clip.transform = core::Animatable<core::Transform>::constant(transform);
  track.clips = core::CowVec<core::Clip>({clip});
  return track;
}

core::Sequence sequence_of(int seconds, bool composed) {
  core::RenderTarget target;
  target.resolution = {1920, 1080};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  if (composed) seq.tracks.push_back(track_of("top", core::TrackKind::Video, "ct", seconds, 0.5f));
  seq.tracks.push_back(track_of("v", core::TrackKind::Video, "cv", seconds, 1.0f));
  seq.tracks.push_back(track_of("a", core::TrackKind::Audio, "ca", seconds, 1.0f));
  return seq;
}

struct Run {
  double seconds = -1.0;
  double cpu_seconds = 0.0;  // this process and its reaped children, user + system
  encode::ExportOutcome outcome;
};

// User and system time of this process (every thread) and of its reaped children:
// on a machine others share, a steadier measure of the work than the wall clock.
double cpu_now() {
  double total = 0.0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

Run run_ffmpeg_alone(const fs::path& source, const fs::path& out) {
  const double cpu = cpu_now();
  const auto start = Clock::now();
  auto made = test::make_media(
      {"-i", source.string(), "-c:v", "libx264", "-preset", "faster", "-crf", "23", "-c:a", "aac", out.string()});
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!made) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", made.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, {}};
}

Run run_engine(const core::Sequence& seq, const fs::path& source, const audio::AudioBufferMap& buffers,
               const fs::path& out, std::uint64_t frames) {
  video::SourcePool pool(core::Time::create(1, 1000));
  if (!pool.open_keyed("m1", source.string())) {
    std::fprintf(stderr, "the source did not open\n");
    return {};
  }
  encode::ExportRequest request = encode::ExportRequest::create_default();
  request.target = core::ExportTarget::create_default();
  request.output = out;
  request.temp_dir = out.parent_path();
  std::atomic<bool> cancel = false;
  encode::ExportProgressSlot progress;
  const double cpu = cpu_now();
  const auto start = Clock::now();
  auto result = encode::export_sequence(seq, core::MediaBin{}, pool, buffers, std::move(request), cancel, progress);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result || result->frames_written != frames) {
    std::fprintf(stderr, "the export failed: %s\n",
                 result ? fmt::format("{} frames", result->frames_written).c_str() : result.error().message().c_str());
    return {};
  }
  return {s, cpu_now() - cpu, *result};
}

struct Quality {
  std::string psnr = "?", planes = "?", ssim = "?";
};

Quality quality_against(const fs::path& out, const fs::path& source) {
  auto run = test::run_ffmpeg({"-hide_banner", "-nostdin", "-i", out.string(), "-i", source.string(), "-lavfi",
                               "[0:v]split[a][b];[1:v]split[c][d];[a][c]psnr;[b][d]ssim", "-f", "null", "-"});
  Quality q;
  if (!run) return q;
  std::smatch m;
  if (std::regex_search(run->err, m, std::regex("PSNR y:(\\S+) u:(\\S+) v:(\\S+) average:(\\S+)"))) {
    q.psnr = m[4];
    q.planes = fmt::format("y {} u {} v {}", std::string(m[1]), std::string(m[2]), std::string(m[3]));
  }
  if (std::regex_search(run->err, m, std::regex("SSIM .* All:(\\S+)"))) q.ssim = m[1];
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

bool bench_length(const fs::path& dir, int seconds, int rounds, int composed_rounds) {
  const fs::path source = dir / fmt::format("source-{}s.mp4", seconds);
  if (!make_source(source, seconds)) return false;
  const audio::AudioBufferMap buffers{{"m1", decode_sound(source)}};
  const std::uint64_t frames = std::uint64_t(seconds) * 30;
  const core::Sequence pass_seq = sequence_of(seconds, false);
  const core::Sequence composed_seq = sequence_of(seconds, true);
  const fs::path out_ref = dir / "ffmpeg.mp4", out_pass = dir / "pass.mp4", out_comp = dir / "composed.mp4";

  std::vector<double> ref, pass, comp, ref_cpu, pass_cpu, comp_cpu;
  std::vector<encode::ExportOutcome> pass_outcomes, comp_outcomes;
  for (int r = 0; r < rounds; ++r) {
    // Each round starts with a different one of the three.
    for (int k = 0; k < 3; ++k) {
      const int which = (r + k) % 3;
      if (which == 2 && composed_rounds >= 0 && r >= composed_rounds) continue;
      switch (which) {
        case 0: {
          const Run x = run_ffmpeg_alone(source, out_ref);
          if (x.seconds < 0) return false;
          ref.push_back(x.seconds);
          ref_cpu.push_back(x.cpu_seconds);
          break;
        }
        case 1: {
          const Run x = run_engine(pass_seq, source, buffers, out_pass, frames);
          if (x.seconds < 0) return false;
          pass.push_back(x.seconds);
          pass_cpu.push_back(x.cpu_seconds);
          pass_outcomes.push_back(x.outcome);
          break;
        }
        default: {
          const Run x = run_engine(composed_seq, source, buffers, out_comp, frames);
          if (x.seconds < 0) return false;
          comp.push_back(x.seconds);
          comp_cpu.push_back(x.cpu_seconds);
          comp_outcomes.push_back(x.outcome);
          break;
        }
      }
    }
    const std::string composed =
        comp.size() == std::size_t(r + 1) ? fmt::format("{:.2f} s", comp.back()) : std::string("not run");
    std::printf("  %ds round %d: ffmpeg %.2f s, pass %.2f s, composed %s (load %s)\n", seconds, r + 1, ref.back(),
                pass.back(), composed.c_str(), load_average().c_str());
    std::fflush(stdout);
  }
  const double m_ref = median(ref), m_pass = median(pass), m_comp = median(comp);
  const auto split = [](const encode::ExportOutcome& o) {
    return fmt::format("decode {:.1f} s, compose {:.1f} s, read-back {:.1f} s, write {:.1f} s", o.decode_seconds,
                       o.compose_seconds, o.readback_seconds, o.write_seconds);
  };
  std::printf("%ds 1080p30, medians of %d (composed: %zu):\n", seconds, rounds, comp.size());
  const double c_ref = median(ref_cpu), c_pass = median(pass_cpu), c_comp = median(comp_cpu);
  std::printf("  ffmpeg    %7.2f s  cpu %7.1f s\n", m_ref, c_ref);
  std::printf("  pass      %7.2f s  %.3fx ffmpeg  cpu %7.1f s  %.3fx  (%s)\n", m_pass, m_pass / m_ref, c_pass,
              c_pass / c_ref, split(pass_outcomes.back()).c_str());
  std::printf("  composed  %7.2f s  %.3fx ffmpeg  cpu %7.1f s  %.3fx  (%s)\n", m_comp, m_comp / m_ref, c_comp,
              c_comp / c_ref, split(comp_outcomes.back()).c_str());
  for (const auto& [name, file] : {std::pair{"ffmpeg", out_ref}, {"pass", out_pass}, {"composed", out_comp}}) {
    const Quality q = quality_against(file, source);
    std::printf("  %-9s PSNR %s dB (%s), SSIM %s\n", name, q.psnr.c_str(), q.planes.c_str(), q.ssim.c_str());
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
    } else if (key == "--composed-rounds") {
      options.composed_rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (key == "--lengths") {
      options.lengths.clear();
      for (const char* p = argv[i + 1]; *p;) {
        options.lengths.push_back(std::max(1, std::atoi(p)));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--composed-rounds N] [--lengths 10,60]\n", argv[0]);
      return 2;
    }
  }
  const BenchDir dir;
  std::printf("export against ffmpeg alone, %u cores, load %s\n",
              ::sysconf(_SC_NPROCESSORS_ONLN) > 0 ? unsigned(::sysconf(_SC_NPROCESSORS_ONLN)) : 0u,
              load_average().c_str());
  for (int seconds : options.lengths)
    if (!bench_length(dir.path, seconds, options.rounds, options.composed_rounds)) return 1;
  return 0;
}
