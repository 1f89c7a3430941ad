// The proxy transcode on real ffmpeg and generated media: the file it makes, its
// progress, a cancel that leaves no child and no file, the failures; and the pure
// parts (progress lines, filters, arguments) as tables.
#include "quarn/encode/proxy_transcode.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {

namespace fs = std::filesystem;
using core::Time;

// 130 s of testsrc2, key frames every second so that seeking is cheap.
const fs::path& long_source() {
  // Encoded once, on first use, and shared by the tests that need it. It lies in the program's
  // scratch folder rather than a test's own ScratchDir, so it outlives the test that happened to
  // make it.
  static const fs::path file = [] {
    fs::path f = test::program_scratch_dir().path() / "proxy-source-130s.mp4";
    auto made = test::make_media(
        test::split_args("-f lavfi -i testsrc2=size=1280x720:rate=10:duration=130 -c:v libx264 -preset ultrafast -g 10 "
                         "-pix_fmt yuv420p " +
                         f.string()));
    // EXPECT rather than ASSERT, since ASSERT returns void and cannot stand in a function that
    // returns a path.
    EXPECT_TRUE(made.has_value()) << made.error().message();
    return f;
  }();
  return file;
}

// Returns the entries as key=value lines, such as "codec_name=h264", because nw=1 leaves out the
// section wrappers. A failed spawn or read gives an empty string, so the caller's search finds
// nothing and its check fails.
std::string ffprobe(const fs::path& file, const std::string& entries) {
  platform::Command c{.program = "ffprobe",
                      .args = {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "default=nw=1",
                               file.string()}};
  c.stdout_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  // Read to the end before waiting: a child blocked on a full pipe would never exit. The wait then
  // reaps it, which no_children depends on.
  auto out = platform::read_to_end(child->stdout_pipe());
  (void)child->wait();
  return out.value_or("");
}

// No child of ours is left, running or unreaped.
bool no_children() {
  // With WNOHANG, waitpid gives 0 while a child still runs and a pid for one that had exited
  // unreaped. Only -1 with ECHILD means that there is no child at all.
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

ProxySpec spec_540() {
  ProxySpec spec = ProxySpec::make_default();
  spec.height = 540;
  spec.threads = 2;
  return spec;
}

// The range starts at 120 s and is 60 s long, but the source ends at 130 s, so 10 s are encoded.
// Progress is measured against the range, hence a share of 10/60, about 0.167, before the final 1.
TEST(ProxyTranscode, TheLastChunkBecomesAFragmentedH264FileAndReportsUpToItsShareThenOne) {
  test::ScratchDir dir("proxy");
  const fs::path out = dir / "chunk2.mov";
  // Guards the vector whichever thread the progress callback runs on.
  std::mutex lock;
  std::vector<float> fractions;
  ProxyProgress progress([&](const ProxyReport& r) {
    std::lock_guard g(lock);
    fractions.push_back(r.fraction);
  });
  std::atomic<bool> cancel{false};
  auto made =
      run_proxy_transcode(long_source(), out, spec_540(), ProxyRange{Time{120, 1}, Time{60, 1}}, &cancel, progress);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(*made, out);

  const std::string stream = ffprobe(out, "stream=codec_name,pix_fmt,height,has_b_frames");
  EXPECT_NE(stream.find("codec_name=h264"), std::string::npos) << stream;
  EXPECT_NE(stream.find("pix_fmt=yuv420p"), std::string::npos) << stream;
  EXPECT_NE(stream.find("height=540"), std::string::npos) << stream;
  EXPECT_NE(stream.find("has_b_frames=0"), std::string::npos) << stream;
  // A 720p source is read as BT.709; the 540p proxy says so rather than leave it to
  // the height rule, which would read it as BT.601.
  EXPECT_NE(ffprobe(out, "stream=color_space").find("color_space=bt709"), std::string::npos);
  const std::string format = ffprobe(out, "format=duration");
  // The text is like "duration=10.0". With no '=' found, npos + 1 wraps to 0 and atof reads the
  // whole string as 0, so the check below fails instead of substr throwing.
  const double duration = std::atof(format.substr(format.find('=') + 1).c_str());
  EXPECT_NEAR(duration, 10.0, 0.25) << format;
  // Written as fragments (moof boxes), which a reader can follow while it grows.
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("moof"), std::string::npos);

  // One report during the run and the final one are the least that the checks below need;
  // fractions.size() - 2 would wrap on an empty vector.
  ASSERT_GE(fractions.size(), 2u);
  EXPECT_EQ(fractions.back(), 1.0f);
  // Leaves out the last report, which jumps from the share to 1. The others must stay within the
  // share and never go back.
  for (std::size_t i = 0; i + 1 < fractions.size(); ++i) {
    EXPECT_LE(fractions[i], 10.0f / 60.0f + 1e-4f) << i;
    if (i > 0) EXPECT_GE(fractions[i], fractions[i - 1]) << i;
  }
  // The last report before the jump has reached the end of the encoded 10 s.
  EXPECT_NEAR(fractions[fractions.size() - 2], 10.0f / 60.0f, 0.01f);
  const ProxyProgress::Snapshot last = progress.read();
  EXPECT_EQ(last.fraction, 1.0f);
  EXPECT_EQ(last.ready_until, (Time{58, 1}));  // the total (60 s, the range) less 2 s
}

// The callback sets the same flag that the transcode is given, so the cancel lands at a known
// point of the run and needs no sleep or timing.
TEST(ProxyTranscode, ACancelDuringTheRunKillsAndReapsTheChildAndDeletesTheOutput) {
  test::ScratchDir dir("proxy");
  const fs::path out = dir / "whole.mov";
  std::atomic<bool> cancel{false};
  // The first report says ffmpeg is writing; cancelled there, it is still at work.
  ProxyProgress progress([&](const ProxyReport& r) {
    // The final report of 1 does not cancel. If it were the only one, the run would succeed and
    // the test would fail, rather than pass without having interrupted anything.
    if (r.fraction < 1.0f) cancel.store(true);
  });
  ProxySpec spec = spec_540();
  // One thread over all 130 s keeps ffmpeg busy long enough for the cancel to find it at work.
  spec.threads = 1;
  auto made = run_proxy_transcode(long_source(), out, spec, std::nullopt, &cancel, progress);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind, ProxyError::Kind::Canceled);
  EXPECT_EQ(made.error().message(), "Proxy generation was canceled by user");
  // Checked right after the call returns, so the child must be reaped before then, not merely sent
  // a signal.
  EXPECT_TRUE(no_children());
  EXPECT_FALSE(fs::exists(out));
}

TEST(ProxyTranscode, FailuresSayWhatWentWrongAndLeaveNoFileNorChild) {
  test::ScratchDir dir("proxy");
  const fs::path sound = dir / "sound.wav";
  ASSERT_TRUE(test::make_media(test::split_args("-f lavfi -i sine=duration=1 " + sound.string())).has_value());
  ProxyProgress progress;
  {
    // The file opens and can be inspected; it is refused for holding only sound. The null pointer
    // means there is no cancel flag.
    auto made = run_proxy_transcode(sound, dir / "a.mov", spec_540(), std::nullopt, nullptr, progress);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message(), "Source file contains no video streams: " + sound.string());
  }
  {
    auto made = run_proxy_transcode(dir / "missing.mp4", dir / "a.mov", spec_540(), std::nullopt, nullptr, progress);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, ProxyError::Kind::Media);
    EXPECT_TRUE(made.error().message().starts_with("Failed to inspect source media: ")) << made.error().message();
    EXPECT_TRUE(made.error().cause().has_value());
  }
  {
    // ffmpeg cannot open an output in a folder that does not exist.
    const fs::path out = dir / "no-such-folder" / "a.mov";
    // The source is good, so inspection succeeds and the failure comes from ffmpeg itself, with
    // its exit code and its own words.
    auto made =
        run_proxy_transcode(long_source(), out, spec_540(), ProxyRange{Time{0, 1}, Time{15, 1}}, nullptr, progress);
    ASSERT_FALSE(made.has_value());
    ASSERT_EQ(made.error().kind, ProxyError::Kind::FfmpegFailed);
    EXPECT_EQ(made.error().exit_code, 1);
    EXPECT_TRUE(made.error().message().starts_with("ffmpeg proxy transcode failed with exit code 1: "))
        << made.error().message();
    // The folder's name shows that ffmpeg's stderr was captured and kept in the error.
    EXPECT_NE(made.error().ffmpeg_stderr.find("no-such-folder"), std::string::npos) << made.error().ffmpeg_stderr;
    EXPECT_TRUE(no_children());
  }
}

// The export tests' stand-in: progress output that is not UTF-8 from a program that
// then goes on running.
TEST(ProxyTranscode, ProgressThatIsNotUtf8EndsTheRunAndStillKillsTheChild) {
  // Only the wrapper knows the mode variable set below; another ffmpeg would simply transcode the
  // file and the test would fail.
  if (ffmpeg::ffmpeg_path().filename() != "ffmpeg-wrapper.sh") GTEST_SKIP() << "the stand-in wrapper is not in use";
  test::ScratchDir dir("proxy");
  const fs::path out = dir / "bad.mov";
  ::setenv("QUARN_TEST_FFMPEG_MODE", "badutf8", 1);
  ProxyProgress progress;
  auto made = run_proxy_transcode(long_source(), out, spec_540(), std::nullopt, nullptr, progress);
  ::unsetenv("QUARN_TEST_FFMPEG_MODE");
  // The variable is unset before this ASSERT, which returns on failure and would otherwise leave
  // the mode on for later tests.
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message(), "I/O error during transcode: stream did not contain valid UTF-8");
  EXPECT_TRUE(no_children());
}

// One parser takes every row in turn, so each row's expected values include what earlier rows left
// behind and the order of the rows matters.
TEST(ProxyTranscode, ProgressLinesKeepWhatDoesNotParse) {
  ProxyProgressParser parser(Time{10, 1});
  struct Line {
    const char* text;
    std::int64_t out_time_us;
    float speed;
    bool reports;
  };
  // "N/A" keeps the earlier value, spaces, a plus sign and a carriage return are accepted around a
  // number, and "2xx" reads as 2. Only the progress= line yields a report; the others just update
  // the state.
  for (const Line l : {
           Line{"out_time_us=2500000", 2500000, 0.0f, false},
           Line{"speed=1.25x", 2500000, 1.25f, false},
           Line{"out_time_us=N/A", 2500000, 1.25f, false},
           Line{"speed=N/A", 2500000, 1.25f, false},
           Line{"  out_time_us = +3000000 \r", 3000000, 1.25f, false},
           Line{"frame=12", 3000000, 1.25f, false},
           Line{"no equals sign", 3000000, 1.25f, false},
           Line{"speed=2xx", 3000000, 2.0f, false},
           Line{"progress=continue", 3000000, 2.0f, true},
       }) {
    const auto report = parser.feed(l.text);
    EXPECT_EQ(parser.out_time_us(), l.out_time_us) << l.text;
    EXPECT_EQ(parser.speed(), l.speed) << l.text;
    EXPECT_EQ(report.has_value(), l.reports) << l.text;
  }
  ProxyProgressParser half(Time{10, 1});
  (void)half.feed("out_time_us=2500000");
  const auto report = half.feed("progress=continue");
  ASSERT_TRUE(report.has_value());
  // 2500000 microseconds are 5/2 s, a quarter of the 10 s total.
  EXPECT_EQ(report->out_time, Time::create(5, 2));
  EXPECT_FLOAT_EQ(report->fraction, 0.25f);
  // A source of no length reports 0 until the end.
  ProxyProgressParser empty(Time{0, 1});
  (void)empty.feed("out_time_us=9000000");
  // Dividing 9 s by a total of 0 would give infinity; the fraction stays 0 instead, even on
  // progress=end.
  EXPECT_EQ(empty.feed("progress=end")->fraction, 0.0f);
}

// At 1.5 s of output, two seconds less would be negative, so ready_until stays at zero; at 5 s it
// is 3 s. A fraction of 1.5 is held to 1.
TEST(ProxyTranscode, ReadyUntilTrailsTheOutputByTwoSeconds) {
  ProxyProgress progress;
  EXPECT_EQ(progress.read().ready_until, Time::ZERO);
  progress.update(ProxyReport{.out_time = Time::create(3, 2), .fraction = 0.1f, .speed = 1.0f});
  EXPECT_EQ(progress.read().ready_until, Time::ZERO);
  progress.update(ProxyReport{.out_time = Time{5, 1}, .fraction = 1.5f, .speed = 2.0f});
  EXPECT_EQ(progress.read().ready_until, (Time{3, 1}));
  EXPECT_EQ(progress.read().fraction, 1.0f);
  EXPECT_EQ(progress.read().speed, 2.0f);
}

TEST(ProxyTranscode, FiltersFollowTheShapeAndTheDecimation) {
  EXPECT_EQ(proxy_scale_filter(1920, 1080, 540), "scale=-2:540");
  // The height applies to the shorter side, so a portrait source gets it as its width: 1080 x 1920
  // becomes 540 x 960. The -2 lets ffmpeg keep the aspect and round to an even size, as yuv420p
  // needs. A square counts as landscape.
  EXPECT_EQ(proxy_scale_filter(1080, 1920, 540), "scale=540:-2");
  EXPECT_EQ(proxy_scale_filter(500, 500, 360), "scale=-2:360");
  ProxySpec spec;
  spec.height = 540;
  spec.decimation = 4;
  // 30000/1001 divided by 4 is 7.492507. The fps filter comes first, so dropped frames are never
  // scaled; a decimation of 1 adds no fps filter.
  EXPECT_EQ(proxy_video_filter(spec, 1920, 1080, core::FrameRate{30000, 1001}), "fps=7.492507,scale=-2:540");
  spec.decimation = 1;
  EXPECT_EQ(proxy_video_filter(spec, 1920, 1080, core::FrameRate{30000, 1001}), "scale=-2:540");
}

TEST(ProxyTranscode, ArgumentsNameOnlyTheOneFileAndWriteAFragmentedMovie) {
  ProxySpec spec;
  spec.gop = 0;
  spec.threads = 4;
  const auto args = proxy_transcode_args("/media/a.mp4", "/cache/a.part-1.mov", spec,
                                         ProxyRange{Time{120, 1}, Time{-1, 1}}, "scale=-2:540", 1);
  // Gives an argument's index, or args.size() when it is absent, so that a value can be checked as
  // the element after its option.
  const auto at = [&](std::string_view a) { return std::ranges::find(args, a) - args.begin(); };
  ASSERT_LT(at("-ss"), static_cast<std::ptrdiff_t>(args.size()));
  EXPECT_EQ(args[at("-ss") + 1], "120.000000");
  // The range's length of -1 s is raised to 0.
  EXPECT_EQ(args[at("-t") + 1], "0.000000");
  EXPECT_EQ(args[at("-protocol_whitelist") + 1], "file");
  // ffmpeg applies options to the next file named, so the whitelist must stand before -i to govern
  // the input.
  EXPECT_EQ(at("-protocol_whitelist") + 2, at("-i"));
  EXPECT_EQ(args[at("-i") + 1], "/media/a.mp4");
  // A gop of 0 is raised to 1, which makes every frame a key frame.
  EXPECT_EQ(args[at("-g") + 1], "1");
  EXPECT_EQ(args[at("-bf") + 1], "0");
  EXPECT_EQ(args[at("-threads") + 1], "4");
  EXPECT_EQ(args[at("-colorspace") + 1], "bt709");
  // With empty_moov the header is written at the start, and frag_keyframe begins a fragment at
  // each key frame, so the file can be read while it grows.
  EXPECT_EQ(args[at("-movflags") + 1], "+frag_keyframe+empty_moov+default_base_moof");
  // Progress goes to ffmpeg's stdout as key=value lines, the form that ProxyProgressParser takes.
  EXPECT_EQ(args[at("-progress") + 1], "pipe:1");
  EXPECT_EQ(args.back(), "/cache/a.part-1.mov");
  EXPECT_LT(at("-an"), at("-c:v"));
}

}  // namespace
}  // namespace quarn::encode
