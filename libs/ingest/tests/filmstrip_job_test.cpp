// Strips built by the real ffmpeg program from generated media, its failures through a
// stand-in behind QUARN_FFMPEG, concurrent builds of one key, and the still path.
#include "quarn/ingest/filmstrip_job.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/assets/still.hpp"
#include "quarn/testing/children.hpp"
#include "quarn/testing/eventually.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace assets = quarn::assets;
using namespace quarn::ingest;
using namespace quarn::ingest::testing;

namespace {

// Every run of the ffmpeg program in this test program goes through this wrapper: the
// real program unless a test names a stand-in mode (the path is read once per process).
const fs::path& wrapper() {
  // The mode is read from the environment at each start, so one script serves all the tests.
  // "exec" turns the shell into ffmpeg under the same pid, so signals sent to the child reach
  // ffmpeg itself. The "garbage" loop leaves the last argument in "o", which is the output path,
  // and "gate" polls until the named file exists.
  static const fs::path path = [] {
    fs::path p = quarn::test::program_scratch_dir().path() / "ffmpeg-thumbs.sh";
    std::ofstream(p) << "#!/bin/sh\n"
                        "case \"$QUARN_TEST_FFMPEG_MODE\" in\n"
                        "  exit1) echo 'first line' >&2; echo 'stand-in refuses' >&2; exit 1;;\n"
                        "  garbage) for o; do :; done; printf 'no pictures here' >\"$o\"; exit 0;;\n"
                        "  gate) while [ ! -e \"$QUARN_TEST_GATE\" ]; do sleep 0.02; done; exec ffmpeg \"$@\";;\n"
                        "  *) exec ffmpeg \"$@\";;\n"
                        "esac\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }();
  return path;
}
// Set while globals are initialised, before main runs a test, because the path is read only once
// and a later change would go unseen.
const bool kWrapperSet = [] { return ::setenv("QUARN_FFMPEG", wrapper().c_str(), 1) == 0; }();

// The child inherits the variable, so the object must live until the build has started its
// program. The destructor clears the mode rather than restoring an earlier one, so these objects
// must not be nested.
struct Mode {
  explicit Mode(const char* mode) { ::setenv("QUARN_TEST_FFMPEG_MODE", mode, 1); }
  ~Mode() { ::unsetenv("QUARN_TEST_FFMPEG_MODE"); }
};

// Encoded on first use and shared by later tests. At 25 frames a second, "-g 25" puts a key frame
// at least each second.
const fs::path& testsrc_10s() {
  static const fs::path p = [] {
    const fs::path out = quarn::test::program_scratch_dir().path() / "testsrc2-10s.mp4";
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-c:v", "libx264", "-g", "25",
                "-pix_fmt", "yuv420p", out.string()});
    return out;
  }();
  return p;
}

// Children of this process still unreaped (zombies included).
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  for (const auto& c : quarn::test::child_processes()) out.push_back(c.pid);
  return out;
}

// Matches the marker anywhere in the name, so it finds part files whatever extension follows the
// pid.
std::vector<std::string> part_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".part-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// Eight seconds with the encoder's default distance between key frames: a single one.
const fs::path& one_key_8s() {
  // 30 frames a second for 8 seconds is 240 frames, below x264's default largest distance of 250
  // between key frames.
  static const fs::path p = [] {
    const fs::path out = quarn::test::program_scratch_dir().path() / "testsrc2-8s-one-key.mp4";
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=8", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", out.string()});
    return out;
  }();
  return p;
}

TEST(FilmstripJob, VideoGivesAboutOneDecodableFramePerSecondOfKeyFrames) {
  struct Case {
    const char* name;
    const fs::path& source;
    // Ranges, since the number of frames that come out depends on how ffmpeg's fps filter rounds
    // at both ends. With a single key frame, one picture is enough.
    std::uint32_t min_count, max_count;
  };
  const Case cases[] = {{"ten seconds, a key frame each second", testsrc_10s(), 9, 11},
                        {"eight seconds, one key frame", one_key_8s(), 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = scratch_dir("filmstrip-video");
    auto built = extract_filmstrip_job(c.source, FilmstripSource::Video, root);
    ASSERT_TRUE(built) << built.error().message();
    // The job returns the path that can be worked out from the source and root alone, so a caller
    // can look for a finished strip without building it.
    EXPECT_EQ(*built, *thumb_strip_path(c.source, root));
    auto strip = ThumbStrip::open(*built);
    ASSERT_TRUE(strip) << strip.error().message();
    EXPECT_GE(strip->count(), c.min_count);
    EXPECT_LE(strip->count(), c.max_count);
    EXPECT_EQ(strip->height(), 108);
    EXPECT_EQ(strip->width(), 144);  // 320x240 scaled to 108 high, width even
    EXPECT_EQ(strip->interval_us(), 1'000'000u);
    // Each frame is decoded, not just the first, so a wrong offset or length anywhere in the
    // strip's index shows up.
    for (std::uint32_t i = 0; i < strip->count(); ++i) {
      const auto bytes = strip->frame(i);
      auto picture =
          assets::decode_still_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "frame.jpg");
      ASSERT_TRUE(picture) << i << ": " << picture.error().message();
      EXPECT_EQ(picture->width, 144u);
      EXPECT_EQ(picture->height, 108u);
    }
    EXPECT_TRUE(part_files(root).empty());
  }
}

TEST(FilmstripJob, ArgumentsDecodeKeyFramesOfOneFileAtTheClampedSize) {
  // Height 1 is raised to 2 and interval 0 to 1 microsecond, which gives the rate 1000000/1
  // instead of a division by zero. "-2" lets ffmpeg choose an even width that keeps the shape. The
  // order counts: options before "-i" apply to the input, so the key-frame skipping and the limit
  // to plain files must stand there.
  const auto args =
      thumbnail_ffmpeg_args("/m/a.mp4", "/c/k.part-1.mjpeg", {.height = 1, .interval_us = 0, .quality = 6});
  const std::vector<std::string> want{"-skip_frame",
                                      "nokey",
                                      "-protocol_whitelist",
                                      "file",
                                      "-i",
                                      "/m/a.mp4",
                                      "-an",
                                      "-vf",
                                      "fps=1000000/1:eof_action=pass,scale=-2:2",
                                      "-q:v",
                                      "6",
                                      "-f",
                                      "mjpeg",
                                      "/c/k.part-1.mjpeg"};
  EXPECT_EQ(args, want);
}

TEST(FilmstripJob, PartFileNamesCarryTheProcessId) {
  // The names are what the cache reaper spares while a build runs.
  const fs::path root = scratch_dir("filmstrip-parts");
  const fs::path final_path = root / "abc-clip.thumbs";
  Mode m("exit1");
  (void)extract_thumb_strip(testsrc_10s(), final_path, {});
  EXPECT_TRUE(part_files(root).empty());
  EXPECT_EQ(fmt::format("abc-clip.part-{}.mjpeg", ::getpid()),
            fs::path(final_path).replace_extension(fmt::format("part-{}.mjpeg", ::getpid())).filename().string());
}

TEST(FilmstripJob, FailedRunsLeaveNoChildAndNoPartFile) {
  const fs::path root = scratch_dir("filmstrip-fail");
  const fs::path final_path = root / "k-clip.thumbs";
  {
    Mode m("exit1");
    auto r = extract_thumb_strip(testsrc_10s(), final_path, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ThumbStripError::Kind::FfmpegFailed);
    EXPECT_EQ(r.error().exit_code, 1);
    // The message holds the whole error output, both lines with their line ends.
    EXPECT_EQ(r.error().message(),
              "ffmpeg thumbnail extraction failed with exit code 1: first line\nstand-in refuses\n");
  }
  {
    // The program exits with 0 and leaves a file, so success has to be judged by the pictures
    // found in it and not by the exit code.
    Mode m("garbage");
    auto r = extract_thumb_strip(testsrc_10s(), final_path, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ThumbStripError::Kind::NoFrames);
    EXPECT_EQ(r.error().message(), fmt::format("ffmpeg produced no thumbnails for {}", testsrc_10s().string()));
  }
  {
    // A name the program would read as a protocol never reaches it.
    auto r = extract_thumb_strip("concat:/etc/passwd|/etc/hosts", final_path, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ThumbStripError::Kind::Io);
  }
  // Checked after the three failures together: a child that ended but was never waited for would
  // still be listed.
  EXPECT_TRUE(children().empty());
  EXPECT_TRUE(part_files(root).empty());
  EXPECT_FALSE(fs::exists(final_path));
  // The job's text of a video failure is the logged first line.
  Mode m("exit1");
  auto job = extract_filmstrip_job(testsrc_10s(), FilmstripSource::Video, root);
  ASSERT_FALSE(job);
  EXPECT_TRUE(job.error().message().starts_with(
      "Filmstrip extraction failed: ffmpeg thumbnail extraction failed with exit code 1"))
      << job.error().message();
}

// The UI holds strip builds while the transport plays: the build's ffmpeg (here behind a
// gate the test opens, so that it cannot end before it was seen) stops whether the hold
// came before its start or while it ran, and nothing but the hold's end lets it go on.
TEST(FilmstripJob, AHeldBuildStopsItsFfmpegUntilTheHoldEnds) {
  Mode m("gate");
  for (const bool held_first : {true, false}) {
    SCOPED_TRACE(held_first ? "held before the start" : "held while running");
    const fs::path root = scratch_dir("filmstrip-held");
    const fs::path gate = root / "gate";
    ::setenv("QUARN_TEST_GATE", gate.c_str(), 1);
    // Shared by the test thread, which sets it, and the build on its own thread, which obeys it.
    auto hold = std::make_shared<FilmstripHold>();
    if (held_first) hold->set(true);
    // The build blocks until its ffmpeg ends, so it runs on another thread while this one works
    // the hold and the gate.
    auto build = std::async(std::launch::async, [&] {
      return extract_filmstrip_job(testsrc_10s(), FilmstripSource::Video, root, {.hold = hold});
    });
    // The child appears in both cases: a hold set beforehand does not keep ffmpeg from being
    // started, it stops it afterwards.
    ASSERT_TRUE(quarn::test::eventually([] { return children().size() == 1; })) << "no ffmpeg started";
    // In the first case this sets the hold a second time. Holds are not counted, as the single
    // release below must end it.
    hold->set(true);
    const auto stopped = [] {
      const auto now = quarn::test::child_processes();
      // 'T' is the state Linux reports for a process stopped by a signal. A shell merely waiting
      // at the gate would show as sleeping or running, so this tells a real stop from a wait.
      return now.size() == 1 && now.front().state == 'T';
    };
    EXPECT_TRUE(quarn::test::eventually(stopped)) << "the held build's ffmpeg kept running";
    // Opened while held, the gate lets nothing through until the hold ends.
    std::ofstream(gate) << "";
    EXPECT_TRUE(stopped());
    hold->set(false);
    // Waits for the build to end, so the check for leftover children below cannot run too early.
    const auto built = build.get();
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_TRUE(ThumbStrip::open(*built));
    EXPECT_TRUE(children().empty());
  }
  ::unsetenv("QUARN_TEST_GATE");
}

TEST(FilmstripJob, TwoBuildsOfOneKeyAtOnceGiveTheFileOfOneBuild) {
  const fs::path single_root = scratch_dir("filmstrip-single");
  auto single = extract_filmstrip_job(testsrc_10s(), FilmstripSource::Video, single_root);
  ASSERT_TRUE(single) << single.error().message();
  const fs::path root = scratch_dir("filmstrip-race");
  // The build that gets in first stays inside until the other has found the key's
  // lock taken, or has come inside as well, which only a missing lock lets it do.
  std::mutex m;
  std::condition_variable changed;
  int inside = 0;
  bool waited = false, overlapped = false;
  FilmstripBuildHooks hooks;
  // Called by the build that finds the lock taken. It frees the other one from its wait inside.
  hooks.waiting = [&] {
    std::lock_guard lock(m);
    waited = true;
    changed.notify_all();
  };
  // The first build counts 1 and sleeps, giving up the mutex so that the other hook can run. With
  // a working lock the second reports that it is waiting, and the first goes on; if the second
  // enters later, "waited" is already true and it passes straight through. Without a lock the
  // count reaches 2, "overlapped" frees both, and the test fails instead of hanging.
  hooks.inside = [&] {
    std::unique_lock lock(m);
    if (++inside > 1) overlapped = true;
    changed.notify_all();
    changed.wait(lock, [&] { return waited || overlapped; });
    --inside;
  };
  std::expected<fs::path, FilmstripJobError> a, b;
  std::thread ta([&] { a = extract_filmstrip_job(testsrc_10s(), FilmstripSource::Video, root, hooks); });
  std::thread tb([&] { b = extract_filmstrip_job(testsrc_10s(), FilmstripSource::Video, root, hooks); });
  // Both joins come before the first ASSERT: leaving the test with a thread still joinable would
  // end the whole program. They also make the results and flags safe to read without the mutex.
  ta.join();
  tb.join();
  EXPECT_FALSE(overlapped) << "both builds of the key ran at once";
  EXPECT_TRUE(waited);
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*a, *b);
  // Compared with a build in another folder, so the content may depend neither on the place nor on
  // the race.
  EXPECT_EQ(read_bytes(*a), read_bytes(*single));
  EXPECT_TRUE(part_files(root).empty());
}

TEST(FilmstripJob, StillsAreScaledToTheStripHeight) {
  const fs::path root = scratch_dir("filmstrip-still");
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // Width follows the height of 108: 4000 * 108 / 1000 = 432. For 1x4000 the result would be
  // 0.027, so the width is held at 1 or more, and an empty picture gets the same smallest width.
  // Unlike the video path, odd widths are allowed.
  const Case cases[] = {{4000, 1000, 432, 108}, {1, 4000, 1, 108}, {144, 108, 144, 108}, {0, 0, 1, 108}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgba(std::size_t{c.w} * c.h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      rgba[i] = 200, rgba[i + 1] = 40, rgba[i + 2] = 10, rgba[i + 3] = 255;
    const fs::path out = root / fmt::format("{}x{}.thumbs", c.w, c.h);
    auto made = write_still_thumb_strip(out, rgba, c.w, c.h, {});
    ASSERT_TRUE(made) << made.error().message();
    auto strip = ThumbStrip::open(out);
    ASSERT_TRUE(strip) << strip.error().message();
    EXPECT_EQ(strip->count(), 1u);
    EXPECT_EQ(strip->width(), c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(strip->height(), c.th);
    const auto bytes = strip->frame(0);
    // A still's frame is read back as PNG, which loses nothing, so the colour can be compared
    // exactly below.
    auto png =
        assets::decode_still_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "frame.png");
    ASSERT_TRUE(png) << png.error().message();
    EXPECT_EQ(png->width, c.tw);
    EXPECT_EQ(png->height, c.th);
    // A flat colour stays that colour through the filter.
    if (c.w != 0)
      EXPECT_EQ((std::vector<std::uint8_t>(png->pixels.begin(), png->pixels.begin() + 4)),
                (std::vector<std::uint8_t>{200, 40, 10, 255}));
  }
  EXPECT_TRUE(part_files(root).empty());
  // 2 x 2 pixels of four bytes need 16, one more than given.
  auto short_buffer = write_still_thumb_strip(root / "short.thumbs", std::vector<std::uint8_t>(15), 2, 2, {});
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().kind, ThumbStripError::Kind::Corrupt);
  // These sides need about 2^66 bytes, more than 64 bits can hold, so the size check has to notice
  // the overflow rather than compare with a wrapped product.
  auto overflowing = write_still_thumb_strip(root / "huge.thumbs", {}, 0xFFFFFFFF, 0xFFFFFFFF, {});
  ASSERT_FALSE(overflowing);
  EXPECT_EQ(overflowing.error().kind, ThumbStripError::Kind::Corrupt);
}

TEST(FilmstripJob, TriangleFilterAveragesNeighbours) {
  // Two columns, black and white, halved: one grey column; doubled back: a ramp.
  const std::vector<std::uint8_t> two{0, 0, 0, 255, 255, 255, 255, 255};
  const auto one = resize_triangle(two, 2, 1, 1, 1);
  // (0 + 255) / 2 = 127.5, rounded up to 128; alpha is 255 on both sides and stays.
  EXPECT_EQ(one, (std::vector<std::uint8_t>{128, 128, 128, 255}));
  const auto four = resize_triangle(two, 2, 1, 4, 1);
  ASSERT_EQ(four.size(), 16u);
  // Indices 0, 4, 8 and 12 are the red values of the four columns. The outer ones must keep pure
  // black and white, so nothing from beyond the edge may be mixed in, and the inner two must rise
  // between them.
  EXPECT_EQ(four[0], 0);
  EXPECT_LT(four[4], four[8]);
  EXPECT_EQ(four[12], 255);
}

TEST(FilmstripJob, StillSourceThroughTheStillLoader) {
  const fs::path root = scratch_dir("filmstrip-still-file");
  const fs::path png = root / "wide.png";
  run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=400x100", "-frames:v", "1", png.string()});
  auto built = extract_filmstrip_job(png, FilmstripSource::Still, root);
  ASSERT_TRUE(built) << built.error().message();
  auto strip = ThumbStrip::open(*built);
  ASSERT_TRUE(strip);
  // 400x100 is enlarged here, 400 * 108 / 100 = 432: small stills are scaled up to the strip
  // height as well.
  EXPECT_EQ(strip->width(), 432);
  EXPECT_EQ(strip->height(), 108);
  auto missing = extract_filmstrip_job(root / "gone.png", FilmstripSource::Still, root);
  EXPECT_FALSE(missing);
}

}  // namespace
