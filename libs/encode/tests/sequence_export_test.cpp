/*
 * Checks the ffmpeg command lines built for an export, first as text and then by running them. The
 * plain tests compare argument lists word for word with expected ones and start no program. The
 * fixture makes one raw video and one WAV for the whole suite, pipes the frames through ffmpeg for
 * each target and asks ffprobe which streams came out. Both halves take their targets from the
 * same small builders, so a changed default there shifts expected texts as well as real runs.
 */
#include "quarn/encode/sequence_export.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;
namespace core = quarn::core;
namespace platform = quarn::platform;
namespace ffmpeg = quarn::ffmpeg;
using namespace quarn::encode;
using core::Container;
using core::ExportSettings;
using core::ExportTarget;
using core::H264Preset;

namespace {

// Cuts at runs of whitespace and knows no quoting, so an expected argument that itself holds a
// space cannot be written this way. Empty text gives an empty list.
Args split(const std::string& s) {
  Args out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One filter graph, passed as a single argument: the frames are split in two, one copy yields a
// palette for each frame (stats_mode=single) and the other is drawn with it, new=1 making
// paletteuse take the fresh palette every time.
const std::string kPalette = "[0:v]split[s0][s1];[s0]palettegen=stats_mode=single[p];[s1][p]paletteuse=new=1";

// The defaults reappear in the expected texts as "-preset faster -crf 23", and for OpenH264 as the
// range 20 to 26, so they change together.
ExportTarget h264(Container c, std::uint32_t crf = 23, H264Preset p = H264Preset::Faster) {
  return ExportTarget{c, ExportSettings{ExportSettings::H264{crf, p}}};
}
const ExportTarget kProResMov{Container::Mov, ExportSettings{ExportSettings::ProRes422{}}};
const ExportTarget kVp9Webm{Container::Webm, ExportSettings{ExportSettings::Vp9{31, H264Preset::Faster}}};
// A looping GIF is expected as "-loop 0", which repeats without end, and the other kind as "-loop
// -1", which plays once.
ExportTarget gif_target(core::GifQuality q, bool looping, std::uint32_t fps = 15) {
  return ExportTarget{Container::Gif, ExportSettings{ExportSettings::Gif{fps, q, looping}}};
}

}  // namespace

TEST(ExportArgs, WorkedExamples) {
  // ffmpeg applies options to the next file named, so the order matters: size, format and rate
  // before "-i -" describe the headerless frames on standard input, while what follows the last
  // input describes the output file.
  EXPECT_EQ(ffmpeg_export_args(ExportTarget::create_default(), H264Encoder::X264, "out.mp4", 1920, 1080, 30000, 1001,
                               true, "mix.wav"),
            split("-f rawvideo -pix_fmt nv12 -s 1920x1080 -r 30000/1001 -i - -i mix.wav -threads 0 -c:v libx264 "
                  "-preset faster -crf 23 -pix_fmt nv12 -c:a aac -b:a 192k -shortest -movflags +faststart -f mp4 "
                  "out.mp4"));
  Args gif = split("-f rawvideo -pix_fmt nv12 -s 640x360 -r 15/1 -i - -filter_complex");
  gif.push_back(kPalette);
  for (auto& a : split("-c:v gif -loop 0 -f gif out.gif")) gif.push_back(a);
  // Sound is asked for and a WAV is named, yet the expected command has no second input, because a
  // GIF cannot carry audio.
  EXPECT_EQ(ffmpeg_export_args(gif_target(core::GifQuality::Adaptive, true), H264Encoder::X264, "out.gif", 640, 360, 15,
                               1, true, "mix.wav"),
            gif);
}

TEST(ExportArgs, MuxTablePerContainerAndCodec) {
  struct Case {
    const char* what;
    ExportTarget target;
    bool audio;
    std::string expected;
  };
  // The last two rows mix a container with settings meant for another. The settings pick the video
  // codec, while the container picks the muxer, the loop option and whether there is sound. The
  // audio codec follows both: WebM gets Opus even with ProRes, but MOV gets PCM with ProRes and
  // AAC with H.264.
  const Case cases[] = {
      {"mp4 silent", h264(Container::Mp4), false,
       "-threads 0 -c:v libx264 -preset faster -crf 23 -pix_fmt nv12 -movflags +faststart -f mp4"},
      {"webm", kVp9Webm, true,
       "-threads 0 -c:v libvpx-vp9 -b:v 0 -crf 31 -cpu-used 4 -row-mt 1 -pix_fmt yuv420p -c:a libopus -b:a 128k "
       "-shortest -f webm"},
      {"mov prores", kProResMov, true,
       "-threads 0 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a pcm_s16le -shortest -f mov"},
      {"mov h264", h264(Container::Mov), true,
       "-threads 0 -c:v libx264 -preset faster -crf 23 -pix_fmt nv12 -c:a aac -b:a 192k -shortest -f mov"},
      {"mkv", h264(Container::Mkv, 18, H264Preset::Slow), true,
       "-threads 0 -c:v libx264 -preset slow -crf 18 -pix_fmt nv12 -c:a aac -b:a 192k -shortest -f matroska"},
      {"gif fixed, not looping", gif_target(core::GifQuality::Fast, false), true, "-c:v gif -loop -1 -f gif"},
      {"gif container with other settings", ExportTarget{Container::Gif, ExportSettings{}}, true,
       "-threads 0 -c:v libx264 -preset faster -crf 23 -pix_fmt nv12 -loop -1 -f gif"},
      {"prores settings in webm", ExportTarget{Container::Webm, ExportSettings{ExportSettings::ProRes422{}}}, true,
       "-threads 0 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a libopus -b:a 128k -shortest -f webm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(export_mux_args(c.target, H264Encoder::X264, c.audio), split(c.expected)) << c.what;
  // Only x264 is known to take the piped NV12 as it is; the others get yuv420p.
  EXPECT_EQ(export_mux_args(h264(Container::Mp4), H264Encoder::OpenH264, false),
            split("-threads 0 -c:v libopenh264 -rc_mode quality -qmin 20 -qmax 26 -pix_fmt yuv420p -movflags "
                  "+faststart -f mp4"));
}

TEST(ExportArgs, H264Encoders) {
  struct Case {
    H264Encoder encoder;
    std::uint32_t crf;
    H264Preset preset;
    std::string expected;
  };
  // The rows sit at the edges of each mapping. OpenH264 gets the CRF plus and minus 3 within 0 to
  // 51: 2 gives 0 to 5, and 60 is first cut to 51, giving 48 to 51 and not 57 to 51. VideoToolbox
  // runs the other way, 100 being best: 23 gives 100 - 23 * 100 / 51 = 54.9, rounded to 55.
  const Case cases[] = {
      {H264Encoder::X264, 60, H264Preset::Ultrafast, "-c:v libx264 -preset ultrafast -crf 51"},
      {H264Encoder::OpenH264, 2, H264Preset::Faster, "-c:v libopenh264 -rc_mode quality -qmin 0 -qmax 5"},
      {H264Encoder::OpenH264, 60, H264Preset::Faster, "-c:v libopenh264 -rc_mode quality -qmin 48 -qmax 51"},
      {H264Encoder::OpenH264, 23, H264Preset::Faster, "-c:v libopenh264 -rc_mode quality -qmin 20 -qmax 26"},
      {H264Encoder::VideoToolbox, 23, H264Preset::Faster, "-c:v h264_videotoolbox -q:v 55"},
      {H264Encoder::VideoToolbox, 0, H264Preset::Faster, "-c:v h264_videotoolbox -q:v 100"},
      {H264Encoder::VideoToolbox, 51, H264Preset::Faster, "-c:v h264_videotoolbox -q:v 0"},
      {H264Encoder::VideoToolbox, 99, H264Preset::Faster, "-c:v h264_videotoolbox -q:v 0"},
      {H264Encoder::Nvenc, 70, H264Preset::Slow, "-c:v h264_nvenc -rc vbr -cq 51 -preset p7"},
      {H264Encoder::Nvenc, 23, H264Preset::Veryfast, "-c:v h264_nvenc -rc vbr -cq 23 -preset p2"},
  };
  for (const Case& c : cases) EXPECT_EQ(h264_encoder_args(c.encoder, c.crf, c.preset), split(c.expected)) << c.expected;
  // Both tables are indexed by the number of the H264Preset enumerator, from fastest to slowest,
  // so reordering or adding enumerators means changing them too.
  const char* nvenc_presets[] = {"p1", "p2", "p4", "p5", "p6", "p7"};
  const char* cpu_used[] = {"5", "5", "4", "3", "2", "1"};
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(h264_encoder_args(H264Encoder::Nvenc, 20, H264Preset(p)).back(), nvenc_presets[p]);
    // The list starts "-c:v libvpx-vp9 -b:v 0 -crf N -cpu-used M", which puts the CRF at index 5
    // and the speed at index 7. The H.264 encoder passed along has no influence on VP9 settings.
    const Args vp9 = video_codec_args(ExportSettings{ExportSettings::Vp9{99, H264Preset(p)}}, H264Encoder::X264);
    EXPECT_EQ(vp9[5], "99");  // VP9 keeps the CRF unclamped
    EXPECT_EQ(vp9[7], cpu_used[p]);
  }
  EXPECT_EQ(audio_codec_args(AudioCodecKind::Pcm), split("-c:a pcm_s16le"));
}

TEST(ExportArgs, AudioInputAndShortestGoTogether) {
  for (const ExportTarget& t : {h264(Container::Mp4), kVp9Webm, kProResMov, h264(Container::Mkv),
                                gif_target(core::GifQuality::Adaptive, true)}) {
    for (bool audio : {false, true}) {
      const Args a = ffmpeg_export_args(t, H264Encoder::X264, "o", 64, 64, 60, 2, audio, "a.wav");
      const auto inputs = std::count(a.begin(), a.end(), "-i");
      // Comparing with exactly 1 makes a doubled flag fail the audio cases as well as a lacking
      // one.
      const bool shortest = std::count(a.begin(), a.end(), "-shortest") == 1;
      const bool expect_audio = audio && t.container != Container::Gif;
      EXPECT_EQ(inputs, expect_audio ? 2 : 1);
      EXPECT_EQ(shortest, expect_audio);
      // The rate comes from the two numbers passed in; the 15 fps inside the GIF settings does not
      // show up here.
      EXPECT_EQ(a[7], "60/2");  // written unreduced
      EXPECT_EQ(a.back(), "o");
    }
  }
}

// Real runs: one second of raw NV12 (and a WAV when there is sound) through ffmpeg
// with each target, then ffprobe for the streams.
class ExportRun : public ::testing::Test {
 protected:
  // Static because the suite's set-up runs once, before any fixture object exists; the exports
  // only read raw and wav.
  static inline fs::path dir, raw, wav;

  // A helper returning void, since ASSERT_TRUE can only be used in such a function.
  static void run_quiet(const std::vector<std::string>& args) {
    auto made = quarn::test::make_media(args);
    ASSERT_TRUE(made) << made.error().message();
  }

  static void SetUpTestSuite() {
    dir = quarn::test::program_scratch_dir().path();
    raw = dir / "frames.nv12";
    wav = dir / "mix.wav";
    // Ten NV12 frames of 128 * 72 * 3 / 2 = 13,824 bytes each. Raw video has no header, so size
    // and rate must match the 128, 72, 10 and 1 given to the export below.
    run_quiet({"-f", "lavfi", "-i", "testsrc2=size=128x72:rate=10:duration=1", "-f", "rawvideo", "-pix_fmt", "nv12",
               raw.string()});
    run_quiet({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2", "-c:a", "pcm_s16le",
               wav.string()});
  }

  // Exports, returning the stream lines of ffprobe: "codec_type,codec_name".
  std::string export_and_probe(const ExportTarget& t, bool audio, const std::string& name) {
    const fs::path out = dir / name;
    platform::Command c = ffmpeg::ffmpeg_command();
    for (auto& a : ffmpeg_export_args(t, H264Encoder::X264, out.string(), 128, 72, 10, 1, audio, wav.string()))
      c.arg(a);
    // ffmpeg_command() leaves standard input on the null device; the frames arrive through "-i -",
    // so it has to become a pipe.
    c.stdin_mode = platform::Stdio::Pipe;
    c.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(c);
    EXPECT_TRUE(child);
    // Started before the frames are written: if nobody drained standard error, ffmpeg could block
    // on a full pipe while this side blocks writing its input.
    auto reader = ffmpeg::spawn_ffmpeg_stderr_reader(child->take_stderr());
    std::ifstream in(raw, std::ios::binary);
    const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(platform::write_all(child->stdin_pipe(), std::as_bytes(std::span(frames))));
    auto status = child->wait();
    const std::string err = reader->get();
    EXPECT_TRUE(status && status->success()) << name << ": " << err;

    platform::Command probe;
    // Named directly and not through ffmpeg_path(), so QUARN_FFMPEG does not affect which ffprobe
    // runs.
    probe.program = "ffprobe";
    // "p=0" drops the section name from each line. ffprobe prints the fields in its own order,
    // hence "h264,video" although the type is asked for first.
    probe.arguments({"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0"});
    probe.arg(out.string());
    probe.stdout_mode = platform::Stdio::Pipe;
    auto p = platform::spawn(probe);
    EXPECT_TRUE(p);
    // Read to the end before waiting, so that ffprobe cannot stall on a full pipe.
    std::string text = *platform::read_to_end(p->stdout_pipe());
    (void)p->wait();
    return text;
  }
};

// Needs an ffmpeg built with libx264, libvpx and libopus, as every row runs for real.
TEST_F(ExportRun, FfmpegAcceptsEveryTarget) {
  struct Case {
    const char* file;
    ExportTarget target;
    bool audio;
    std::string streams;
  };
  // The adaptive GIF row asks for sound and still expects a lone video stream.
  const Case cases[] = {
      {"a.mp4", h264(Container::Mp4), true, "h264,video\naac,audio\n"},
      {"silent.mp4", h264(Container::Mp4, 30, H264Preset::Ultrafast), false, "h264,video\n"},
      {"a.webm", ExportTarget{Container::Webm, ExportSettings{ExportSettings::Vp9{31, H264Preset::Ultrafast}}}, true,
       "vp9,video\nopus,audio\n"},
      {"prores.mov", kProResMov, true, "prores,video\npcm_s16le,audio\n"},
      {"h264.mov", h264(Container::Mov), true, "h264,video\naac,audio\n"},
      {"a.mkv", h264(Container::Mkv), true, "h264,video\naac,audio\n"},
      {"adaptive.gif", gif_target(core::GifQuality::Adaptive, true), true, "gif,video\n"},
      {"fixed.gif", gif_target(core::GifQuality::Fast, false), false, "gif,video\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(export_and_probe(c.target, c.audio, c.file), c.streams) << c.file;
}
