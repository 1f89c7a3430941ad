// Playback of a 1080p30 file in the real program against ffplay on the same file and
// display, in one run: the program plays the file from the command line (its
// sequence set to the file's 30 fps) to the end, pacing its own frames, and its dump
// gives the pictures due, shown and skipped, the frames drawn and the CPU time over
// the playback; ffplay's CPU time is that of its whole run (it plays the file and
// exits). Beside them, the program plays the start of a long file (the same pictures
// over and over, a key frame every second as cameras write them) for as long, once
// while that file's filmstrip is being made right after its import and once with its
// strip already in the cache: the strip's ffmpeg decodes every key frame of the whole
// file meanwhile. Runs alternate between the four. Needs an X display
// (scripts/gui-env.sh), SDL's disk audio driver and a build of the program with the
// UI driver.
//
// Usage: quarn_bench_playback [--rounds N] [--seconds N] [--strip-minutes N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/ingest/filmstrip_job.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  int rounds = 2;
  int seconds = 60;
  int strip_minutes = 20;  // the long file's length
};

using quarn::bench::RunFailure;

// CPU seconds of the children reaped so far (user and system).
double children_cpu_seconds() {
  rusage u{};
  (void)getrusage(RUSAGE_CHILDREN, &u);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

std::expected<int, RunFailure> run_child(const std::string& program, std::vector<std::string> args) {
  auto child = quarn::bench::start_program(program, std::move(args));
  if (!child) return std::unexpected(child.error());
  auto status = child->wait();
  if (!status) return std::unexpected(RunFailure{"cannot wait for " + program});
  return status->code;
}

struct QuarnRun {
  double due = 0, shown = 0, skipped = 0, draws = 0, seconds = 0, cpu = 0, whole_cpu = 0;
  bool strip_running = false;  // when playback ended
};

// A strip made before the runs, and the cache root it was made in: copied into a run's
// fresh cache, the program finds it there and makes none.
struct ReadyStrip {
  fs::path file, root;
};

// Plays `media` to its end or, when `for_seconds`, for `o.seconds` of it.
std::expected<QuarnRun, RunFailure> run_quarn(const fs::path& dir, const fs::path& media, const Options& o,
                                              bool for_seconds = false, const ReadyStrip* strip = nullptr) {
  // No proxy transcode and no update check: a proxy job's ffmpeg would run beside the
  // playback being measured, and the pictures would come from the proxy, not the file.
  // The Sequence & Export pane is widened until its Rate row can be reached.
  quarn::bench::prepare_run(
      dir,
      R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"},)"
      R"( "update": {"check_on_startup": false}})",
      R"js({"max_frames": 200000, "steps": [
      {"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 20000},
      {"click": "Sequence & Export"}, {"drag": "dock-separator-0-1", "dx": 300, "frames": 10},
      {"click": "seq_fps"}, {"click": "30"},
      {"key": "Space"},
      {"wait_playback_end": )js" +
          (for_seconds ? std::to_string(o.seconds) + R"(, "stop": true)" : std::to_string(o.seconds * 3 + 60)) + "}]}");
  if (strip != nullptr) {
    const fs::path to = dir / "cache" / fs::relative(strip->file, strip->root);
    fs::create_directories(to.parent_path());
    fs::copy_file(strip->file, to);
  }
  const double before = children_cpu_seconds();
  auto code = run_child(QUARN_EXE, {media.string()});
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return std::unexpected(RunFailure{"the program ended with status " + std::to_string(*code)});
  QuarnRun r;
  r.whole_cpu = children_cpu_seconds() - before;
  auto dump = quarn::bench::read_dump(dir / "out");
  if (!dump) return std::unexpected(dump.error());
  const auto* state = dump->as_array().back().find("state");
  const auto* p = state != nullptr ? state->find("playback") : nullptr;
  if (p == nullptr) return std::unexpected(RunFailure{"the dump holds no playback counts"});
  const auto n = [p](const char* key) { return p->find(key) != nullptr ? p->find(key)->number_as_f64() : 0.0; };
  r.due = n("pictures_due");
  r.shown = n("pictures_shown");
  r.skipped = n("pictures_skipped");
  r.draws = n("draws");
  r.seconds = n("playing_seconds");
  r.cpu = n("cpu_seconds");
  if (const auto* jobs = state->find("filmstrip_jobs")) r.strip_running = jobs->number_as_f64() > 0;
  fs::remove_all(dir);
  return r;
}

std::expected<double, RunFailure> run_ffplay(const fs::path& dir, const fs::path& media) {
  fs::create_directories(dir);
  ::setenv("SDL_DISKAUDIOFILE", (dir / "ffplay-audio.raw").c_str(), 1);
  const double before = children_cpu_seconds();
  auto code = run_child("ffplay", {"-autoexit", "-loglevel", "error", media.string()});
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return std::unexpected(RunFailure{"ffplay ended with status " + std::to_string(*code)});
  fs::remove_all(dir);
  return children_cpu_seconds() - before;
}

using quarn::bench::median;

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const quarn::bench::CountFlag flags[] = {{"--rounds", 1, 3600, &o.rounds},
                                           {"--seconds", 2, 3600, &o.seconds},
                                           {"--strip-minutes", 1, 600, &o.strip_minutes}};
  if (!quarn::bench::read_flags(argc, argv, flags)) {
    std::fprintf(stderr, "usage: quarn_bench_playback [--rounds N] [--seconds N] [--strip-minutes N]\n");
    return 2;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "drives it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 1);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-playback");
  fs::create_directories(root);
  const fs::path media = root / "clip.mp4", base = root / "gop30.mp4", longer = root / "long.mp4";
  const std::string secs = std::to_string(o.seconds);
  const int loops = (o.strip_minutes * 60 + o.seconds - 1) / o.seconds - 1;
  for (const std::string& args :
       {"-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + secs + " -f lavfi -i sine=frequency=440:duration=" +
            secs + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " + media.string(),
        "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + secs + " -f lavfi -i sine=frequency=440:duration=" +
            secs + " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest " + base.string(),
        "-stream_loop " + std::to_string(loops) + " -i " + base.string() + " -c copy " + longer.string()}) {
    if (auto made = quarn::test::make_media(quarn::test::split_args(args)); !made) {
      std::fprintf(stderr, "cannot make the file: %s\n", made.error().message().c_str());
      return 1;
    }
  }
  const fs::path strip_root = root / "strip-cache";
  auto made_strip = quarn::ingest::extract_filmstrip_job(longer, quarn::ingest::FilmstripSource::Video, strip_root);
  if (!made_strip) {
    std::fprintf(stderr, "cannot make the strip: %s\n", made_strip.error().message().c_str());
    return 1;
  }
  const ReadyStrip ready{*made_strip, strip_root};
  std::printf("%d rounds of %d s of 1080p30 (the long file %d minutes), load average before: %s\n", o.rounds, o.seconds,
              o.strip_minutes, quarn::bench::load_average().c_str());
  std::vector<double> quarn_cpu, ffplay_cpu, skipped, rates, while_made, when_ready;
  const bool ran = quarn::bench::alternate_rounds(
      o.rounds,
      [&](int which, int round) {
        if (which == 2 || which == 3) {
          const bool making = which == 2;
          auto r = run_quarn(root / "run", longer, o, true, making ? nullptr : &ready);
          if (!r) {
            std::fprintf(stderr, "strip %s, round %d: %s\n", making ? "made" : "ready", round + 1,
                         r.error().text.c_str());
            return false;
          }
          const double share = r->due > 0 ? 100.0 * r->skipped / r->due : 0.0;
          std::printf(
              "  round %d  long file, strip %-5s  %5.0f pictures due, %4.0f skipped (%5.2f%%)%s\n", round + 1,
              making ? "made" : "ready", r->due, r->skipped, share,
              making ? (r->strip_running ? ", strip still being made at the end" : ", strip done before the end") : "");
          (making ? while_made : when_ready).push_back(share);
          std::fflush(stdout);
          return true;
        }
        if (which == 0) {
          auto r = run_quarn(root / "run", media, o);
          if (!r) {
            std::fprintf(stderr, "quarn, round %d: %s\n", round + 1, r.error().text.c_str());
            return false;
          }
          const double rate = r->seconds > 0 ? r->draws / r->seconds : 0.0;
          std::printf(
              "  round %d  quarn   %5.0f pictures due, %5.0f shown, %4.0f skipped, %6.1f draws/s, CPU %6.2f s over "
              "%5.1f s of playback (%6.2f s the whole run)\n",
              round + 1, r->due, r->shown, r->skipped, rate, r->cpu, r->seconds, r->whole_cpu);
          quarn_cpu.push_back(r->cpu);
          skipped.push_back(r->skipped);
          rates.push_back(rate);
        } else {
          auto cpu = run_ffplay(root / "ffplay", media);
          if (!cpu) {
            std::fprintf(stderr, "ffplay, round %d: %s\n", round + 1, cpu.error().text.c_str());
            return false;
          }
          std::printf("  round %d  ffplay  CPU %6.2f s for the whole run\n", round + 1, *cpu);
          ffplay_cpu.push_back(*cpu);
        }
        std::fflush(stdout);
        return true;
      },
      4);
  if (!ran) return 1;
  fs::remove_all(root);
  std::printf("medians: quarn %.0f pictures skipped, %.1f draws/s, CPU %.2f s; ffplay CPU %.2f s\n", median(skipped),
              median(rates), median(quarn_cpu), median(ffplay_cpu));
  std::printf("ratio CPU quarn / ffplay: %.3f\n", median(quarn_cpu) / std::max(median(ffplay_cpu), 1e-9));
  std::printf("medians of pictures skipped on the long file: %.2f%% while its strip is made, %.2f%% with it ready\n",
              median(while_made), median(when_ready));
  std::printf("load average after: %s\n", quarn::bench::load_average().c_str());
  return 0;
}
