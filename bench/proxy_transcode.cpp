// One 60-second proxy chunk of a 1080p source through run_proxy_transcode against the
// same ffmpeg command line run alone, in one run: the cost of the supervision (the
// spawned child, its standard-error reader) and of reading the progress lines.
// Source: 65 s of 1080p30 testsrc2, H.264 tagged BT.709, made by ffmpeg. Both sides
// make chunk 0 at 540p (GOP 10, veryfast, CRF 20) with the same thread count; they
// alternate round after round, and the medians of wall and CPU time (ours and the
// children's) and their ratios to ffmpeg alone are printed.
//
// Usage: quarn_bench_proxy_transcode [--rounds N]
#include "quarn/encode/proxy_transcode.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/video/probe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("quarn-bench-proxy-" + std::to_string(::getpid()));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// This process and its reaped children, user + system.
double cpu_now() {
  double total = 0.0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
             double(u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct Sample {
  double wall = 0.0, cpu = 0.0;
};

template <class Run>
Sample measure(Run&& run) {
  const double cpu0 = cpu_now();
  const auto t0 = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - t0).count(), cpu_now() - cpu0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));

  BenchDir dir;
  const fs::path source = dir.path / "source-1080p.mp4";
  auto made = test::make_media(test::split_args(
      fmt::format("-f lavfi -i testsrc2=s=1920x1080:r=30 -t 65 -vf scale=out_color_matrix=bt709:out_range=tv "
                  "-colorspace bt709 -pix_fmt yuv420p -c:v libx264 -preset veryfast -crf 18 -g 30 {}",
                  source.string())));
  if (!made) {
    std::fprintf(stderr, "ffmpeg could not make the source: %s\n", made.error().message().c_str());
    return 1;
  }
  auto probe = video::probe_media(source);
  if (!probe || probe->video_streams.empty()) return 1;
  const video::VideoStreamInfo& video = probe->video_streams.front();

  encode::ProxySpec spec = encode::ProxySpec::make_default();
  spec.height = 540;
  spec.gop = 10;
  const unsigned hw = std::thread::hardware_concurrency();
  spec.threads = hw < 4 ? 2 : std::min(hw / 2, 8u);
  const encode::ProxyRange range{core::Time{0, 1}, core::Time{60, 1}};
  const fs::path ours = dir.path / "ours.mov", alone = dir.path / "alone.mov";
  const auto args = encode::proxy_transcode_args(
      fs::canonical(source), alone, spec, range,
      encode::proxy_video_filter(spec, video.width, video.height, video.frame_rate), video.matrix);

  std::vector<double> wall_ours, cpu_ours, wall_alone, cpu_alone;
  for (int r = 0; r < rounds; ++r) {
    const Sample a = measure([&] {
      encode::ProxyProgress progress;
      std::atomic<bool> cancel{false};
      return encode::run_proxy_transcode(source, ours, spec, range, &cancel, progress).has_value();
    });
    const Sample b = measure([&] {
      auto command = ffmpeg::ffmpeg_command(args);
      if (!command) return false;
      command->stdout_mode = platform::Stdio::Null;
      command->stderr_mode = platform::Stdio::Null;
      auto status = platform::run(*command);
      return status && status->success();
    });
    wall_ours.push_back(a.wall);
    cpu_ours.push_back(a.cpu);
    wall_alone.push_back(b.wall);
    cpu_alone.push_back(b.cpu);
    std::printf("round %d: run_proxy_transcode %.2f s (cpu %.2f s), ffmpeg alone %.2f s (cpu %.2f s)\n", r + 1, a.wall,
                a.cpu, b.wall, b.cpu);
  }
  const double wo = median(wall_ours), wa = median(wall_alone), co = median(cpu_ours), ca = median(cpu_alone);
  std::printf("median wall: ours %.2f s, ffmpeg alone %.2f s, ratio %.3f\n", wo, wa, wo / wa);
  std::printf("median cpu:  ours %.2f s, ffmpeg alone %.2f s, ratio %.3f\n", co, ca, co / ca);
  return 0;
}
