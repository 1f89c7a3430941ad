// App::create on the real GPU layer (EGL surfaceless) with its own configuration and
// cache folders. Each ctest case runs in its own process, as the program does: the
// settings store and the ffmpeg path are resolved once per process.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/captions/presets.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

// Like make_headless_app(), but it takes a media path and hands any error back, so that each test
// can assert on it and print the message.
std::expected<std::unique_ptr<App>, AppError> make_app(std::optional<std::string> media) {
  auto device = gpu::Device::create_headless();
  if (!device) return std::unexpected(AppError(device.error().message()));
  GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  RenderState render{*device, device->queue()};
  return App::create(std::move(media), std::move(gpu), std::move(render));
}

// Makes a one-byte file whose access and modification times lie age_s seconds in the past; 11 * 60
// makes it 660 seconds old.
void make_file(const fs::path& p, long age_s) {
  // The stream is a temporary and closes at the end of this statement. Were it still open, its
  // late write would set the modification time back to now.
  std::ofstream(p) << "x";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {{now.tv_sec - age_s, 0}, {now.tv_sec - age_s, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Gives the id of a process that has run and gone. The wait matters: until a child is reaped its
// id still names a process, and a test for life would find it.
std::uint32_t ended_pid() {
  auto child = platform::spawn(platform::Command{.program = "true"});
  EXPECT_TRUE(child.has_value());
  const auto pid = static_cast<std::uint32_t>(child->pid());
  EXPECT_TRUE(child->wait().has_value());
  return pid;
}

TEST(app_new, FirstSequenceAndInitialState) {
  // Declared before the app in each of these tests, so the roots are in place when the app is made
  // and are destroyed after it.
  fixtures::TestRoots box("app-new");
  auto app = make_app(std::nullopt);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  const App& a = **app;
  const core::Project& p = a.project();
  EXPECT_EQ(p.name, "Untitled");
  ASSERT_EQ(p.sequences.size(), 1u);
  const core::Sequence& s = p.sequences[0];
  EXPECT_EQ(s.id, "seq1");
  EXPECT_EQ(s.name, "Sequence 1");
  EXPECT_EQ(s.target.resolution.width, 1920u);
  EXPECT_EQ(s.target.resolution.height, 1080u);
  EXPECT_EQ(s.target.fps.num, 60u);
  EXPECT_EQ(s.target.fps.den, 1u);
  ASSERT_EQ(s.tracks.size(), 2u);  // one lane
  EXPECT_EQ(s.tracks[0].kind, core::TrackKind::Video);
  EXPECT_EQ(s.tracks[1].kind, core::TrackKind::Audio);
  ASSERT_EQ(s.master_effects.size(), 1u);
  EXPECT_EQ(s.master_effects[0].id, "master-limiter");
  // The first sequence is part of the starting state and not an edit, so there is nothing to undo.
  EXPECT_FALSE(a.edit.history.can_undo());
  EXPECT_EQ(a.edit.history.undo_capacity(), 100u);
  ASSERT_TRUE(a.rendering.preview.has_value());
  // The target is made at the size the view records, which the first frame compares
  // with the pane's.
  EXPECT_EQ(a.rendering.preview->width, a.view.preview_width);
  EXPECT_EQ(a.rendering.preview->height, a.view.preview_height);
  EXPECT_TRUE(a.decoding.decoder && a.decoding.decoder->has_worker());
  EXPECT_EQ(a.view.timeline.pixels_per_second, 100.0f);
  EXPECT_EQ(a.view.timeline.track_height, 72.0f);
  EXPECT_EQ(a.view.timeline_width, 1200.0f);
  EXPECT_FALSE(a.edit.dirty);
  EXPECT_EQ(a.keymap, core::default_keymap());  // no keymap.json: factory bindings
  EXPECT_EQ(a.edit.status_line, "Ready. File > Open to load media.");
  EXPECT_FALSE(a.jobs.ffmpeg_check_started);  // not before the first frame
}

TEST(app_new, LoadsTheUsersCaptionPresets) {
  fixtures::TestRoots box("app-new");
  core::CaptionSettings loud = core::CaptionSettings::default_enabled();
  loud.style.font_size_pct = 0.1f;
  const std::vector<core::NamedStyle> mine = {{"Loud", loud}};
  // Written before make_app(), since the presets are expected to be there as soon as creation
  // returns.
  ASSERT_TRUE(core::write_caption_presets(mine, box.config / "caption-styles.json"));
  auto app = make_app(std::nullopt);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  EXPECT_EQ((*app)->captions.presets, mine);
  EXPECT_EQ((*app)->captions.presets_file.path, box.config / "caption-styles.json");
  EXPECT_FALSE((*app)->captions.presets_file.keep_aside);
  EXPECT_TRUE((*app)->captions.pages.pages.empty());
}

// Files are laid out first, then the app is made, and what is left is checked at once, so the
// sweep has to happen during creation. The names differ in whose process id they end with, in
// their age and in their folder.
TEST(app_new, StalePartSweepTable) {
  fixtures::TestRoots box("app-new");
  // This process is alive, so a file that carries its id must be kept even at 11 minutes old.
  const std::string own = std::to_string(::getpid());
  const std::string gone = std::to_string(ended_pid());
  make_file(box.cache / ("x.pcm.part-" + gone), 11 * 60);
  make_file(box.cache / ("young.pcm.part-" + gone), 5 * 60);
  // The exported sound has its id inside the name, not in a part suffix, and is swept although it
  // was only just made.
  make_file(box.cache / ("quarn_export_audio_" + gone + ".wav"), 0);
  make_file(box.cache / ("own.pcm.part-" + own), 11 * 60);
  // The suffix is not a process id, so there is no owner to judge it by and the file stays.
  make_file(box.cache / "x.part-abc", 11 * 60);
  // Both ids stand in this name: the dead one first, the live one last.
  make_file(box.cache / ("two.part-" + gone + ".part-" + own), 11 * 60);
  fs::create_directory(box.cache / "sub");
  // The same name and age as the first file, which is swept; only the subfolder saves this one.
  // The models folder below is searched as well.
  make_file(box.cache / "sub" / ("x.pcm.part-" + gone), 11 * 60);
  fs::create_directory(box.cache / "models");
  make_file(box.cache / "models" / ("ggml-tiny.en.bin.part-" + gone), 11 * 60);
  // A finished download has no part suffix and must survive, however old it is.
  make_file(box.cache / "models" / "ggml-tiny.en.bin", 11 * 60);

  auto app = make_app(std::nullopt);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  EXPECT_FALSE(fs::exists(box.cache / ("x.pcm.part-" + gone)));
  EXPECT_FALSE(fs::exists(box.cache / ("young.pcm.part-" + gone)));  // a dead process's, at any age
  EXPECT_FALSE(fs::exists(box.cache / ("quarn_export_audio_" + gone + ".wav")));
  EXPECT_TRUE(fs::exists(box.cache / ("own.pcm.part-" + own)));
  EXPECT_TRUE(fs::exists(box.cache / "x.part-abc"));
  EXPECT_TRUE(fs::exists(box.cache / ("two.part-" + gone + ".part-" + own)));  // judged by the last one
  EXPECT_TRUE(fs::exists(box.cache / "sub" / ("x.pcm.part-" + gone)));
  EXPECT_FALSE(fs::exists(box.cache / "models" / ("ggml-tiny.en.bin.part-" + gone)));  // a killed download's
  EXPECT_TRUE(fs::exists(box.cache / "models" / "ggml-tiny.en.bin"));
}

// The check is asked behind the first frame, so the creation's own status shows first.
TEST(app_new, FfmpegTextWinsOverTheFailedMediaFileOnceTheFirstFrameIsUp) {
  // Set before anything asks for the path, because the first answer is kept for the rest of the
  // process; the next line skips the test if that has already happened.
  setenv("QUARN_FFMPEG", "/nonexistent", 1);
  if (ffmpeg::ffmpeg_path() != "/nonexistent") GTEST_SKIP() << "the ffmpeg path was resolved earlier in this process";
  fixtures::TestRoots box("app-new");
  const std::string missing = (box.root / "missing.mp4").string();
  auto app = make_app(missing);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  App& a = **app;
  EXPECT_TRUE(a.edit.status_line.starts_with("Failed to open " + missing)) << a.edit.status_line;
  // The last argument is the frame number: at 1 the check is not started yet, at 2 it is.
  poll_ffmpeg_check(a.edit, a.jobs, 1);
  EXPECT_FALSE(a.jobs.ffmpeg_check_started);
  poll_ffmpeg_check(a.edit, a.jobs, 2);
  EXPECT_TRUE(a.jobs.ffmpeg_check_started);
  EXPECT_FALSE(a.jobs.ffmpeg_check.has_value());  // a program that cannot start answers at once
  EXPECT_EQ(a.edit.status_line,
            "ffmpeg not found at '/nonexistent' \u2014 import and export will fail. Install it, or set QUARN_FFMPEG.");
}

// Quitting while `ffmpeg -version` still runs ends the program with the editor.
TEST(app_new, QuittingDuringTheFfmpegCheckEndsTheProgram) {
  fixtures::TestRoots box("app-new");
  auto app = make_app(std::nullopt);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  // Starts the check directly with frame number 2, without drawing anything.
  poll_ffmpeg_check((*app)->edit, (*app)->jobs, 2);
  if (!(*app)->jobs.ffmpeg_check) GTEST_SKIP() << "the check answered before it could be dropped";
  // Read now, because the job that knows the id goes away with the app.
  const pid_t pid = (*app)->jobs.ffmpeg_check->pid();
  ASSERT_GT(pid, 0);
  // The arrow reaches the unique_ptr inside the expected, so this destroys the App itself, and
  // with it the check that still runs.
  app->reset();
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // has waited for would still answer 0, so ESRCH shows that it was reaped as well.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(app_new, AFailedMediaFileIsOnTheStatusLine) {
  fixtures::TestRoots box("app-new");
  if (!ffmpeg::ffmpeg_available()) GTEST_SKIP() << "needs the ffmpeg program";
  const std::string missing = (box.root / "missing.mp4").string();
  auto app = make_app(missing);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  // The test with no usable ffmpeg matches only the opening of this line; here the whole text is
  // compared, with the path in it twice.
  EXPECT_EQ((*app)->edit.status_line, "Failed to open " + missing + ": Not a supported media file: " + missing);
}

}  // namespace
}  // namespace quarn::ui
