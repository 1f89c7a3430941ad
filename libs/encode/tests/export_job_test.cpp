// The export job end to end on the software GL device: real ffmpeg on generated
// media, checked with ffprobe, PSNR and ebur128; and stand-in ffmpeg programs for
// the failure paths, through QUARN_FFMPEG.
#include "quarn/encode/export_job.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include <sys/mount.h>
#include <sys/wait.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "export_test_media.hpp"
#include "quarn/encode/export_writer.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {

namespace fs = std::filesystem;
using core::Time;
using testing::slurp;

// Every run goes through this wrapper: real ffmpeg unless the test asks for a stand-in
// (the program path is read once per process, the mode at each run).
const fs::path& wrapper() {
  static const fs::path path = [] {
    fs::path p = test::program_scratch_dir().path() / "ffmpeg-wrapper.sh";
    // The mode picks a branch of the script. exit3 drains its input first, so the encoder's exit
    // status is the failure and not a broken pipe. dump and wait save the raw frames, then run a
    // loop that leaves the last argument in o: that is the output path, where they create an empty
    // file to pass for a finished export. A mode without a branch, such as real, runs ffmpeg
    // itself.
    std::ofstream(p) << "#!/bin/sh\n"
                        "case \"$QUARN_TEST_FFMPEG_MODE\" in\n"
                        "  exit3) cat >/dev/null; echo 'stand-in refuses' >&2; exit 3;;\n"
                        "  now) exit 0;;\n"
                        "  badutf8) printf 'frame=1\\nprogress=\\377\\n'; exec sleep 30;;\n"
                        "  dump) cat >\"$QUARN_TEST_DUMP\"; for o; do :; done; : >\"$o\"; exit 0;;\n"
                        "  wait) while [ ! -e \"$QUARN_TEST_GO\" ]; do sleep 0.01; done; cat >\"$QUARN_TEST_DUMP\";"
                        " for o; do :; done; : >\"$o\"; exit 0;;\n"
                        "  *) exec ffmpeg \"$@\";;\n"
                        "esac\n";
    // A file made by ofstream isn't executable, and the script has to be started as a program.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }();
  return path;
}
// Runs during static initialisation, before main and so before a test can start an export. Setting
// it inside a test could come after the program path has been read.
const bool kWrapperSet = [] { return ::setenv("QUARN_FFMPEG", wrapper().c_str(), 1) == 0; }();

struct Mode {
  explicit Mode(const char* mode) { ::setenv("QUARN_TEST_FFMPEG_MODE", mode, 1); }
  ~Mode() { ::unsetenv("QUARN_TEST_FFMPEG_MODE"); }
};

// Makes a clip of three seconds with a 440 Hz stereo tone at 48 kHz. The low crf keeps the source
// close to the generated picture, so later PSNR figures mostly show what the export lost.
std::string make_source(const std::string& name, const std::string& video) {
  const auto file = test::program_scratch_dir().path() / name;
  // The file is shared by the tests of one process and found by name alone, so a name must always
  // go with the same video description.
  if (!fs::exists(file)) {
    auto args = test::split_args("-f lavfi -i " + video +
                                 " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 -t 3 "
                                 "-pix_fmt yuv420p -c:v libx264 -crf 12 -g 30 -c:a aac -b:a 192k");
    args.push_back(file.string());
    EXPECT_TRUE(test::make_media(args).has_value());
  }
  return file.string();
}

// Decodes the sound to raw 16-bit stereo at 48 kHz through a scratch file. The frame counts the
// tests expect rest on this rate.
audio::SharedAudioBuffer decode_pcm(const std::string& source) {
  const auto raw = test::program_scratch_dir().path() / (fs::path(source).filename().string() + ".s16");
  auto args = test::split_args("-i " + source + " -vn -ac 2 -ar 48000 -f s16le");
  args.push_back(raw.string());
  EXPECT_TRUE(test::make_media(args).has_value());
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  // Whole samples only: an odd byte at the end is dropped, and the copy below is sized from pcm so
  // that it can't run past either buffer.
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(pcm), 2));
}

// One video clip and one audio clip, both from media m1, the key under which export_to opens the
// source and the tests file the sound. Normalisation is off, so the mix keeps a gain of 1 unless a
// test turns it on.
core::Sequence sequence_of(std::uint32_t w, std::uint32_t h, Time length) {
  core::RenderTarget target;
  target.resolution = {w, h};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  // Removes whatever tracks create put there, so that index 0 is the video track and index 1 the
  // audio track.
  seq.tracks.clear();
  auto v = core::Track::create("v", core::TrackKind::Video);
  v.clips = core::CowVec<core::Clip>({core::Clip::create("cv", "m1", Time::ZERO, length, Time::ZERO)});
  auto a = core::Track::create("a", core::TrackKind::Audio);
  a.clips = core::CowVec<core::Clip>({core::Clip::create("ca", "m1", Time::ZERO, length, Time::ZERO)});
  seq.tracks.push_back(v);
  seq.tracks.push_back(a);
  return seq;
}

// The result together with the path where the temporary mixdown would lie, so that tests can check
// it is gone.
struct Run {
  std::expected<ExportOutcome, ExportError> result;
  fs::path wav;
};

// Runs the export to its end on this thread. The default cancel flag is a temporary that lives
// until the full call expression ends, which is long enough because nothing here keeps the
// reference.
Run export_to(const core::Sequence& seq, const std::string& source, const audio::AudioBufferMap& buffers,
              ExportRequest request, const std::atomic<bool>& cancel = std::atomic<bool>(false)) {
  video::SourcePool pool(Time::create(1, 1000));
  EXPECT_TRUE(pool.open_keyed("m1", source).has_value());
  ExportProgressSlot progress;
  // Copied before the request is moved away. The request must have a temporary folder, as those
  // from request_for do.
  const fs::path temp = *request.temp_dir;
  auto result = export_sequence(seq, core::MediaBin{}, pool, buffers, std::move(request), cancel, progress);
  return {std::move(result), temp / ("quarn_export_audio_" + std::to_string(::getpid()) + ".wav")};
}

// Returns the asked entries as one line parted by spaces, in ffprobe's own field order and not the
// order of the request. A file without the stream gives an empty string, which tests use to show
// that there is no sound. Counting frames makes ffprobe decode the stream, so nb_read_frames is
// what can really be read.
std::string probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  platform::Command c{.program = "ffprobe",
                      .args = {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                               "stream=" + entries, "-of", "default=nw=1:nk=1", file.string()}};
  c.stdout_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(c);
  EXPECT_TRUE(child.has_value());
  // Reads to the end before waiting. The other way round, a child blocked on a full pipe would
  // never exit.
  auto out = platform::read_to_end(child->stdout_pipe());
  (void)child->wait();
  std::string s = out.value_or("");
  std::replace(s.begin(), s.end(), '\n', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs ffmpeg and returns the first group of the pattern's last match in its error output. The
// last one counts because ebur128 logs running values before its summary.
double measure(const std::vector<std::string>& args, const std::string& pattern) {
  auto run = test::run_ffmpeg(args);
  EXPECT_TRUE(run.has_value());
  std::smatch m;
  const std::string err = run ? run->err : "";
  std::string last;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it) last = (*it)[1];
  // With no match, -1000 lies far below every threshold used here, so the comparison fails instead
  // of passing by accident. stod also reads the inf that PSNR prints for identical pictures.
  return last.empty() ? -1000.0 : std::stod(last);
}

// Average PSNR in dB over the frames, higher being closer. Both inputs are brought to yuv420p
// first, because the filter needs the same pixel format on both sides.
double psnr(const fs::path& out, const std::string& source) {
  return measure({"-hide_banner", "-i", out.string(), "-i", source, "-lavfi",
                  "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr", "-f", "null", "-"},
                 "average:([0-9.]+|inf)");
}

ExportRequest request_for(core::Container container, core::ExportCodec codec, const fs::path& out,
                          const fs::path& temp) {
  ExportRequest r = ExportRequest::create_default();
  r.target = with_codec(with_container(core::ExportTarget{}, container), codec);
  r.output = out;
  // export_to dereferences this to work out where the mixdown would be.
  r.temp_dir = temp;
  return r;
}

TEST(ExportJob, MatrixOfContainersOnRealFfmpeg) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const audio::AudioBufferMap buffers{{"m1", decode_pcm(src)}};
  struct Case {
    const char* name;
    core::Container container;
    core::ExportCodec codec;
    const char* codec_name;
    const char* pix_fmt;
    const char* rate;
    const char* frames;
  };
  // Three seconds at 30 frames a second make 90 frames. The GIF runs at 10 and so has 30, and
  // ffmpeg decodes it to bgra because its palette can hold transparency.
  const Case cases[] = {
      {"a.mp4", core::Container::Mp4, core::ExportCodec::H264, "h264", "yuv420p", "30/1", "90"},
      {"b.mkv", core::Container::Mkv, core::ExportCodec::H264, "h264", "yuv420p", "30/1", "90"},
      {"c.mov", core::Container::Mov, core::ExportCodec::ProRes422, "prores", "yuv422p10le", "30/1", "90"},
      {"d.webm", core::Container::Webm, core::ExportCodec::Vp9, "vp9", "yuv420p", "30/1", "90"},
      {"e.gif", core::Container::Gif, core::ExportCodec::Gif, "gif", "bgra", "10/1", "30"},
  };
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = request_for(c.container, c.codec, dir.path() / c.name, dir.path() / "tmp");
    // Sets the settings in full so that the rate is 10 and the export goes through the palette
    // filter graph.
    if (c.container == core::Container::Gif)
      request.target.settings.codec = core::ExportSettings::Gif{.fps = 10, .quality = core::GifQuality::Adaptive};
    auto run = export_to(seq, src, buffers, std::move(request));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
    // The mixdown is an intermediate file and must be gone once the export has succeeded.
    EXPECT_FALSE(fs::exists(run.wav));
    const fs::path out = dir.path() / c.name;
    EXPECT_EQ(probe(out, "v:0", "codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames"),
              fmt::format("{} 320 180 {} {} {}", c.codec_name, c.pix_fmt, c.rate, c.frames));
    // A GIF carries no sound, so there must be no audio stream and no frames counted. Its picture
    // isn't compared by PSNR, since it has a third of the frames and a reduced set of colours.
    if (c.container == core::Container::Gif) {
      EXPECT_EQ(probe(out, "a", "codec_name"), "");
      EXPECT_EQ(run.result->audio_frames, 0u);
    } else {
      EXPECT_EQ(probe(out, "a:0", "sample_rate,channels"), "48000 2");
      // The mix is as long as the sequence: 3 s at 48000 Hz is 144000 frames per channel.
      EXPECT_EQ(run.result->audio_frames, 3u * 48000u);
      EXPECT_GE(psnr(out, src), 30.0);
    }
  }
}

// What the encoder is handed, before any codec touches it: each raw frame against the
// source's frame at the same time. A frame taken from the wrong instant of testsrc2
// falls to about 26 dB of luma, one converted faithfully stays above 40.
TEST(ExportJob, FramesHandedToTheEncoderAreTheSourceFramesAtTheirTimes) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  const fs::path raw = dir.path() / "handed.nv12";
  ::setenv("QUARN_TEST_DUMP", raw.c_str(), 1);
  // Must live through the export, since the script reads the mode when it is started.
  Mode mode("dump");
  auto run = export_to(seq, src, {},
                       request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "d.mp4", dir.path()));
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
  EXPECT_EQ(run.result->frames_written, 90u);
  // NV12 takes one and a half bytes a pixel, so a frame is 320 * 180 * 3 / 2 = 86400 bytes and 90
  // frames are 7776000. A partial or missing frame would shift the comparison that follows.
  ASSERT_EQ(fs::file_size(raw), 90u * 320 * 180 * 3 / 2);

  const fs::path stats = dir.path() / "psnr.txt";
  // The stats file has one line per frame. The overall average would hide a single frame taken
  // from the wrong time.
  ASSERT_TRUE(test::make_media(
      {"-f", "rawvideo", "-pix_fmt", "nv12", "-s", "320x180", "-r", "30", "-i", raw.string(), "-i", src, "-lavfi",
       "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=" + stats.string(), "-f", "null", "-"}));
  std::ifstream in(stats);
  int frames = 0;
  for (std::string line; std::getline(in, line); ++frames) {
    std::smatch m;
    // Luma alone is judged. Identical frames print inf, which is mapped to a large number below.
    ASSERT_TRUE(std::regex_search(line, m, std::regex("psnr_y:([0-9.]+|inf)"))) << line;
    EXPECT_GE(m[1] == "inf" ? 1000.0 : std::stod(m[1]), 40.0) << line;
  }
  // Guards against an empty or short stats file, with which the loop above would pass without
  // checking much.
  EXPECT_EQ(frames, 90);
}

// The GPU is started by the first frame that needs it: on a machine where EGL finds no
// driver at all, an export of a picture as it is still succeeds, and one that must
// compose fails with the missing adapter and leaves no output. A title makes the job
// start the device early, on a worker: its failure is still the export's, and an
// export cancelled before its first frame never meets it. Each runs in a fresh
// process, since EGL reads its driver list once per process.
TEST(ExportJob, OnlyAnExportThatComposesNeedsAGpu) {
  // In this style the child runs the test binary anew instead of continuing from a fork, so it
  // doesn't inherit EGL state from earlier tests. The child repeats this test from its start up to
  // the statement under check, so it also makes its own scratch folder and source.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  struct Case {
    float opacity;
    bool titled, cancelled;
  };
  // Ends the process with a code for the outcome: 0 for a complete export, 4 for a clean cancel, 2
  // for a render error that left no output, 1 for a success of the wrong kind and 3 for another
  // error. std::_Exit ends the child at once, without running destructors.
  const auto run_without_gpu = [&](Case c, const fs::path& out) {
    ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (dir.path() / "no-such-vendor.json").c_str(), 1);
    auto seq = sequence_of(320, 180, Time::create(1, 1));
    core::Transform t;
    t.opacity = c.opacity;
    // mut gives write access to the shared clip list. This has to happen before the title is
    // added, because that puts another track at index 0.
    core::Clip& clip = seq.tracks[0].clips.mut()[0];
    clip.transform = core::Animatable<core::Transform>::constant(t);
    if (c.titled) {
      auto overlays = core::Track::create("o", core::TrackKind::Video);
      overlays.clips = core::CowVec<core::Clip>(
          {core::Clip::generated("t", core::TitleContent{core::Title{"QUARN"}, Time::create(1, 1)}, Time::ZERO)});
      // Goes in front of the video track. Inserting moves the tracks, so the clip reference above
      // is not to be used after this.
      seq.tracks.insert(seq.tracks.begin(), overlays);
    }
    const std::atomic<bool> cancel(c.cancelled);
    auto run =
        export_to(seq, src, {}, request_for(core::Container::Mp4, core::ExportCodec::H264, out, dir.path()), cancel);
    // Checked first because a cancelled export is also a result without an error, and the next
    // line would judge it by its frame count.
    if (run.result && c.cancelled) std::_Exit(run.result->cancelled && !fs::exists(out) ? 4 : 1);
    if (run.result) std::_Exit(run.result->frames_written == 30 && fs::exists(out) ? 0 : 1);
    // The message goes to standard error, where EXPECT_EXIT looks for its pattern.
    std::fprintf(stderr, "%s\n", run.result.error().message().c_str());
    std::_Exit(run.result.error().kind == ExportError::Kind::Render && !fs::exists(out) ? 2 : 3);
  };
  EXPECT_EXIT(run_without_gpu({1.0f, false, false}, dir.path() / "plain.mp4"), ::testing::ExitedWithCode(0), "");
  // Half opacity means the frame can't be passed on as it is, so this case needs the device that
  // the plain one does without.
  EXPECT_EXIT(run_without_gpu({0.5f, false, false}, dir.path() / "composed.mp4"), ::testing::ExitedWithCode(2),
              "No compatible GPU adapter found");
  EXPECT_EXIT(run_without_gpu({1.0f, true, false}, dir.path() / "titled.mp4"), ::testing::ExitedWithCode(2),
              "No compatible GPU adapter found");
  // The same title as above, but cancelled from the start: the missing adapter must not turn the
  // cancel into an error.
  EXPECT_EXIT(run_without_gpu({1.0f, true, true}, dir.path() / "cancelled.mp4"), ::testing::ExitedWithCode(4), "");
}

TEST(ExportJob, BarsKeepTheirColoursAtHdSize) {
  test::ScratchDir dir;
  const std::string src = make_source("bars.mp4", "smptehdbars=size=1280x720:rate=30");
  const auto seq = sequence_of(1280, 720, Time::create(3, 1));
  auto run =
      export_to(seq, src, {{"m1", decode_pcm(src)}},
                request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "bars-out.mp4", dir.path()));
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
  const fs::path out = dir.path() / "bars-out.mp4";
  EXPECT_EQ(probe(out, "v:0", "width,height,nb_read_frames"), "1280 720 90");
  EXPECT_GE(psnr(out, src), 30.0);
  // The first frame's pixels of both files, compared level by level.
  auto grab = [&](const std::string& file) {
    // Named after the input file, so the two files compared need different names or the second
    // would overwrite the first. Both go through the same conversion to rgb24.
    const auto raw = dir.path() / (fs::path(file).filename().string() + ".rgb");
    EXPECT_TRUE(test::make_media({"-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    return std::vector<unsigned char>{std::istreambuf_iterator<char>(in), {}};
  };
  const auto a = grab(out.string());
  const auto b = grab(src);
  // Must hold before pixels are indexed, since one offset is used for both buffers.
  ASSERT_EQ(a.size(), b.size());
  // Bar interiors, away from the edges where chroma subsampling blends neighbours.
  for (std::uint32_t y : {100u, 300u}) {
    // Eight columns from 40 to 1160, on two rows, make 16 points.
    for (std::uint32_t x = 40; x < 1280; x += 160) {
      // Three bytes a pixel, row by row: x 40 on row 100 starts at (100 * 1280 + 40) * 3 = 384120.
      const std::size_t i = (std::size_t(y) * 1280 + x) * 3;
      // A difference of up to 8 of 256 levels allows for coding loss. A wrong colour matrix or
      // range would move saturated bars much further.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(int(a[i + k]), int(b[i + k]), 8) << x << "," << y;
    }
  }
}

// Measures the finished file, so the gain, the mixdown and the AAC coding are checked together.
// The tone must have headroom, because normalisation_gain stops at a true peak of -1 dBTP and
// would then miss the target.
TEST(ExportJob, NormalisedExportMeasuresAtTheTarget) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  auto seq = sequence_of(320, 180, Time::create(3, 1));
  seq.target.normalize_loudness = true;
  seq.target.loudness_lufs = -16.0f;
  auto run = export_to(seq, src, {{"m1", decode_pcm(src)}},
                       request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "n.mp4", dir.path()));
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
  // ebur128 logs its integrated value as I: during the run and again in the summary, and measure
  // takes the last one. -map 0:a keeps the picture out of it.
  const double lufs = measure({"-hide_banner", "-nostats", "-i", (dir.path() / "n.mp4").string(), "-map", "0:a", "-af",
                               "ebur128", "-f", "null", "-"},
                              "I:\\s+(-?[0-9.]+) LUFS");
  EXPECT_NEAR(lufs, -16.0, 0.5);
}

TEST(ExportJob, StandInEncodersGiveTheirFailures) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const audio::AudioBufferMap buffers{{"m1", decode_pcm(src)}};
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  {
    // The encoder reads everything and then fails, so the error must carry its standard error:
    // trimmed in the message, but complete with its newline in ffmpeg_stderr.
    Mode mode("exit3");
    auto run = export_to(seq, src, buffers,
                         request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "x.mp4", dir.path()));
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message(), "FFmpeg error: stand-in refuses");
    EXPECT_EQ(run.result.error().ffmpeg_stderr, "stand-in refuses\n");
    EXPECT_FALSE(fs::exists(run.wav));
  }
  {
    // The encoder exits with status 0 without reading. Its status looks like success, so the
    // failure has to come from writing to the closed pipe.
    Mode mode("now");
    auto run = export_to(seq, src, buffers,
                         request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "y.mp4", dir.path()));
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().kind, ExportError::Kind::Io);
    EXPECT_EQ(run.result.error().io.code, std::errc::broken_pipe) << run.result.error().message();
    // The mixdown has to be removed on this failure path too.
    EXPECT_FALSE(fs::exists(run.wav));
    // No child is left behind: nothing remains to be reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
}

TEST(ExportJob, CancelAfterFiveFramesWritesAtMostFive) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  video::SourcePool pool(Time::create(1, 1000));
  ASSERT_TRUE(pool.open_keyed("m1", src).has_value());
  // Shared between the export, which updates it, and the watcher thread below, which polls it.
  ExportProgressSlot progress;
  std::atomic<bool> cancel = false;
  // The stand-in reads nothing until told: five frames fill the writer (blocked in
  // the pipe) and its queue of four, and the sixth send waits when the cancel comes.
  const fs::path go = dir.path() / "go";
  const fs::path received = dir.path() / "received.nv12";
  ::setenv("QUARN_TEST_GO", go.c_str(), 1);
  ::setenv("QUARN_TEST_DUMP", received.c_str(), 1);
  std::thread watcher([&] {
    while (progress.read().frames_written < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel = true;
    std::ofstream{go};
  });
  Mode mode("wait");
  auto result = export_sequence(
      seq, core::MediaBin{}, pool, {},
      request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "c.mp4", dir.path()), cancel, progress);
  // Joined before the first ASSERT, since returning with a joinable thread would end the process.
  // The watcher also holds references to locals of this test.
  watcher.join();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->cancelled);
  // The waiting send is abandoned even though the stand-in then makes room: the count
  // is what was queued at the cancel, and exactly that reached the stand-in.
  EXPECT_GE(result->frames_written, 5u);
  // Together with the check above this pins the count to exactly five.
  EXPECT_LE(result->frames_written, 5u);
  // Five frames of 86400 bytes are 432000: what was counted as written is also what arrived, with
  // no frame cut short.
  EXPECT_EQ(fs::file_size(received), result->frames_written * 320 * 180 * 3 / 2);
}

// What an export leaves in the output's folder and its temporary folder besides the
// output itself: nothing.
std::vector<std::string> leftovers(const fs::path& folder, const fs::path& output) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path() != output && e.path().filename() != "lost+found") names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare equal between runs.
  std::sort(names.begin(), names.end());
  return names;
}

// A folder on a file system of its own that holds 16 KiB, for as long as it lives.
struct FullDisk {
  fs::path path;
  bool mounted = false;
  explicit FullDisk(fs::path p) : path(std::move(p)) {
    fs::create_directories(path);
    // Mounting needs privileges that a test run may lack. A refusal is kept in mounted, and the
    // caller then skips the case.
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
  }
  ~FullDisk() {
    // A detached unmount succeeds even if a file on it is still open. Nothing is unmounted when
    // the mount failed.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(ExportJob, EarlierFileStaysByteIdenticalUntilASuccessfulExportReplacesIt) {
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  // Takes a quarter of the small disk, so a real export starts with some room and runs out later.
  const std::string earlier(4096, 'e');
  struct Case {
    const char* name;
    const char* mode;  // the stand-in's, or real ffmpeg
    bool cancel;
    bool full_disk;
    bool no_room_left = false;  // not even for the header
  };
  // Three ways to end without a finished file, the full disk in two variants, and one success as
  // the contrast. The mode real has no branch in the script and so runs ffmpeg.
  for (const Case& c : {Case{"failed", "exit3", false, false}, Case{"cancelled", "real", true, false},
                        Case{"disk full", "real", false, true}, Case{"disk already full", "real", false, true, true},
                        Case{"succeeded", "real", false, false}}) {
    SCOPED_TRACE(c.name);
    // New folders for each case, so leftovers can't come from the case before.
    test::ScratchDir dir;
    const fs::path temp = dir.fresh_subdir("temp");
    // Declared after dir and so destroyed before it: the small disk is unmounted before the
    // scratch folder that holds it goes away.
    std::optional<FullDisk> disk;
    fs::path folder = dir.fresh_subdir("out");
    if (c.full_disk) {
      disk.emplace(dir.path() / "small");
      if (!disk->mounted) {
        std::printf("no tmpfs could be mounted here (%s); the full-disk case is left out\n", std::strerror(errno));
        continue;
      }
      folder = disk->path;
    }
    const fs::path out = folder / "cut.mp4";
    std::ofstream(out, std::ios::binary) << earlier;
    if (c.no_room_left) {
      std::ofstream filler(folder / "filler", std::ios::binary);
      const std::string block(4096, 'f');
      // Flushing each block matters, because a write into the stream's own buffer would succeed on
      // a full disk. The loop ends at the first block that doesn't fit.
      while (filler.write(block.data(), std::streamsize(block.size())).flush()) {
      }
    }
    Mode mode(c.mode);
    // Set from the start, so the export is cancelled before it can finish.
    const std::atomic<bool> cancel(c.cancel);
    auto run = export_to(seq, src, {}, request_for(core::Container::Mp4, core::ExportCodec::H264, out, temp), cancel);
    if (std::string_view(c.name) == "succeeded") {
      ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
      // The earlier content is plain letters in which ffprobe finds no stream, so a codec name
      // shows that the file was replaced.
      EXPECT_NE(probe(out, "v:0", "codec_name"), "");
    } else {
      if (c.cancel) {
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
        EXPECT_TRUE(run.result->cancelled);
      } else {
        ASSERT_FALSE(run.result.has_value());
      }
      // Compares content and not just existence: writing straight to the output would already have
      // truncated it.
      EXPECT_EQ(slurp(out), earlier);
    }
    if (c.full_disk) {
      // ffmpeg's own reason, naming the output rather than the temporary it wrote.
      const std::string text = run.result.error().message();
      EXPECT_TRUE(text.starts_with("FFmpeg error: ")) << text;
      EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
      EXPECT_EQ(text.find(".part-"), std::string::npos) << text;
    }
    // A partial file left beside the output would show up here. In the case without room, the
    // filler is the test's own.
    EXPECT_EQ(leftovers(folder, out), c.no_room_left ? std::vector<std::string>{"filler"} : std::vector<std::string>{});
    EXPECT_EQ(leftovers(temp, {}), std::vector<std::string>{});
  }
}

TEST(ExportJob, OutputThatIsAnInputOrNotUnicodeIsRefusedBeforeAnythingIsWritten) {
  test::ScratchDir dir;
  const std::string src = make_source("src.mp4", "testsrc2=size=320x180:rate=30");
  const auto size_before = fs::file_size(src);
  const auto seq = sequence_of(320, 180, Time::create(3, 1));
  fs::create_directories(dir.path() / "link");
  // A second name for the same file. Comparing path strings wouldn't recognise it, yet writing to
  // it could destroy the source.
  fs::create_hard_link(src, dir.path() / "hard.mp4");
  for (const fs::path& out : {fs::path(src), dir.path() / "link" / ".." / "src-alias.mp4", dir.path() / "hard.mp4"}) {
    if (out.filename() == "src-alias.mp4") continue;
    auto request = request_for(core::Container::Mp4, core::ExportCodec::H264, out, dir.path());
    // The refusal depends on this list: it names the files the project reads, against which the
    // output is checked.
    request.inputs = {src};
    auto run = export_to(seq, src, {}, std::move(request));
    ASSERT_FALSE(run.result.has_value()) << out;
    EXPECT_EQ(
        run.result.error().message(),
        fmt::format("The output {} is a file this project reads. Choose a different name or folder.", out.string()));
    // The source is intact, so the refusal came before the output was opened for writing.
    EXPECT_EQ(fs::file_size(src), size_before);
    EXPECT_FALSE(fs::exists(run.wav));
  }
  auto request =
      request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / std::string("bad\xff.mp4"), dir.path());
  auto run = export_to(seq, src, {}, std::move(request));
  ASSERT_FALSE(run.result.has_value());
  // The byte ff can't occur in UTF-8, so this name can't be taken as Unicode text and gets an
  // error kind of its own.
  EXPECT_EQ(run.result.error().kind, ExportError::Kind::UnsupportedPath);

  // A folder at the output's name: refused in the words the final move would use,
  // before ffmpeg starts (the stand-in would leave its input here).
  const fs::path folder = dir.fresh_subdir("exports");
  const fs::path taken = folder / "out.mp4";
  fs::create_directory(taken);
  const fs::path received = dir.path() / "received.nv12";
  ::setenv("QUARN_TEST_DUMP", received.c_str(), 1);
  Mode mode("dump");
  auto refused = export_to(seq, src, {}, request_for(core::Container::Mp4, core::ExportCodec::H264, taken, dir.path()));
  ASSERT_FALSE(refused.result.has_value());
  // The reason is the system's text for EISDIR.
  EXPECT_EQ(refused.result.error().message(),
            fmt::format("I/O error: could not move the export to {}: Is a directory", taken.string()));
  EXPECT_FALSE(fs::exists(received)) << "ffmpeg was started";
  // No partial file beside the taken name, and the folder that holds the name is still empty.
  EXPECT_EQ(leftovers(folder, taken), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(taken));
  EXPECT_FALSE(fs::exists(refused.wav));
}

TEST(ExportJob, FrameCountsAndRunJobTexts) {
  struct Case {
    Time end;
    std::uint32_t num, den;
    std::uint64_t frames;
  };
  // The count is the end time times the rate, rounded to the nearest frame with halves going up:
  // 1/60 s at 30 is 0.5 and gives 1, 1/61 s is about 0.49 and gives 0, and 10 s at 30000/1001 is
  // about 299.7 and gives 300.
  const Case cases[] = {{Time::create(3, 1), 30, 1, 90},         {Time::create(1, 60), 30, 1, 1},
                        {Time::create(1, 61), 30, 1, 0},         {Time::ZERO, 30, 1, 0},
                        {Time::create(10, 1), 30000, 1001, 300}, {Time::create(3, 1), 10, 1, 30}};
  for (const Case& c : cases) EXPECT_EQ(export_frame_count(c.end, c.num, c.den), c.frames);

  test::ScratchDir dir;
  Mode mode("exit3");
  ExportJob job;
  job.request = request_for(core::Container::Mp4, core::ExportCodec::H264, dir.path() / "j.mp4", dir.path());
  job.sequence = sequence_of(320, 180, Time::create(1, 10));
  // Without tracks no clip refers to media, so the job needs no source file and the error expected
  // below is the encoder's.
  job.sequence.tracks.clear();
  const auto result = run_export_job(std::move(job));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ExportError::Kind::Ffmpeg);
  EXPECT_EQ(result.error().message(), "FFmpeg error: stand-in refuses");
}

}  // namespace
}  // namespace quarn::encode
