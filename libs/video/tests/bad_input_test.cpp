// Corrupt, truncated and non-media files: each gives its error or no picture, within
// a time bound, and never takes the process down.

#include <chrono>
#include <fstream>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "quarn/video/frame_index.hpp"
#include "quarn/video/probe.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::video {
namespace {

using core::Time;
namespace fs = test::fs;

using test::read_all;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a reader opening it on the next line sees every byte. Binary mode keeps the bytes as
// given.
void write_all(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The static local makes the source once per process. It asks for 3 s at 25 frames a second, 75
// pictures, and the time bounds in the tests below rest on that length.
const fs::path& good_file() {
  static const auto f = test::make_media(
      "bad_source.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p");
  return f;
}

struct Damaged {
  std::string name;
  fs::path path;
};

// Each entry pairs a label for failure messages with a path. The last two entries write nothing:
// one path is left without a file, the other is the scratch directory itself.
std::vector<Damaged> damaged_files() {
  const std::string good = read_all(good_file());
  const fs::path dir = test::scratch_dir();
  std::vector<Damaged> out;
  write_all(dir / "bad_empty.mp4", "");
  out.push_back({"empty", dir / "bad_empty.mp4"});
  write_all(dir / "bad_text.mp4", "this is not a video, only a line of text\n");
  out.push_back({"text", dir / "bad_text.mp4"});
  // The arguments ask for no faststart, so the MP4 muxer puts its index after the media data, and
  // keeping only the first third loses it.
  write_all(dir / "bad_truncated.mp4", good.substr(0, good.size() / 3));
  out.push_back({"truncated", dir / "bad_truncated.mp4"});
  write_all(dir / "bad_header_only.mp4", good.substr(0, 64));
  out.push_back({"header only", dir / "bad_header_only.mp4"});
  std::string corrupt = good;
  // mt19937 gives the same sequence everywhere, so the same source bytes get the same damage on
  // each run. The noise below draws on from this generator, so changing the corruption loop
  // changes the noise too.
  std::mt19937 rng(99);
  // The first tenth stays intact so that the start of the file still looks like an MP4. Steps run
  // from 1 to 97 bytes, 49 on average, so roughly one byte in 49 of the rest is overwritten.
  for (std::size_t i = corrupt.size() / 10; i < corrupt.size(); i += 1 + rng() % 97)
    corrupt[i] = static_cast<char>(rng());
  write_all(dir / "bad_corrupt.mp4", corrupt);
  out.push_back({"corrupt", dir / "bad_corrupt.mp4"});
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  write_all(dir / "bad_noise.ts", noise);
  out.push_back({"noise", dir / "bad_noise.ts"});
  out.push_back({"missing", dir / "bad_missing.mp4"});
  out.push_back({"folder", dir});
  return out;
}

// Runs `work` on its own thread and fails the test if it does not end in time.
template <typename F>
void within_time_bound(const std::string& name, F work) {
  auto done = std::async(std::launch::async, work);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name << " hangs";
  // get() rethrows an exception that escaped from the work, so it fails the test instead of being
  // lost with the thread.
  done.get();
}

TEST(BadInput, EveryReaderEndsWithAnErrorOrNoPicture) {
  for (const Damaged& d : damaged_files()) {
    within_time_bound(d.name, [&] {
      auto opened = MediaSource::open_input(d.path.string(), Threading{});
      if (opened) {
        // Whatever could be opened answers requests all over the file and beyond.
        DecodeOptions o;
        o.recent_budget = 1u << 20;
        // The times jump back and forth: k = 0, 1, 2, 3 give 0, 37, 74 and 11 twenty-fifths of a
        // second. k = 5 and 8 give 3.4 s and 3.84 s, past the 3 s source.
        for (int k = 0; k < 12; ++k)
          (void)opened->decode_until(
              nullptr, Time::create(k * 37 % 100, 25), [] { return false; }, o);
      } else {
        EXPECT_FALSE(opened.error().message().empty()) << d.name;
      }
      auto probe = probe_media(d.path);
      if (!probe) {
        EXPECT_FALSE(probe.error().message().empty()) << d.name;
      }
      (void)load_or_build_frame_index(d.path, std::nullopt);
      SourcePool pool(Time::create(1, 50));
      // Opening may fail here, and a null picture is accepted too; only a crash or a hang counts
      // against the pool.
      if (pool.open_into("k", d.path.string())) (void)pool.decode_frame_exact({"k", 0}, Time::create(2, 1));
    });
  }
}

TEST(BadInput, ErrorTexts) {
  const fs::path dir = test::scratch_dir();
  auto missing = MediaSource::open_input((dir / "bad_missing.mp4").string(), Threading{});
  // Has to be an ASSERT: error() may only be read when there is no value.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "FFmpeg error: No such file or directory");
  EXPECT_EQ(missing.error().kind, VideoError::Kind::Ffmpeg);

  auto folder = MediaSource::open_input(dir.string(), Threading{});
  ASSERT_FALSE(folder.has_value());
  // The message carries the absolute path even if the scratch directory is relative, unlike the
  // audio case below, which repeats the path as it was passed in.
  EXPECT_EQ(folder.error().message(), "FFmpeg error: not a regular file: " + fs::absolute(dir).string());

  write_all(dir / "bad_text2.mp4", "plain text\n");
  auto text = MediaSource::open_input((dir / "bad_text2.mp4").string(), Threading{});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "FFmpeg error: Invalid data found when processing input");
  EXPECT_EQ(text.error().debug(), "Ffmpeg(" + std::to_string(text.error().code) + ")");

  // A valid file that FFmpeg opens without trouble, so the failure comes from the lack of a video
  // stream and has its own text without the FFmpeg prefix.
  const auto wav = test::make_media("bad_audio.wav", "-f lavfi -i sine=duration=0.3 -c:a pcm_s16le");
  auto audio = MediaSource::open_input(wav.string(), Threading{});
  ASSERT_FALSE(audio.has_value());
  EXPECT_EQ(audio.error().message(), "no video stream in " + wav.string());
  EXPECT_EQ(audio.error().debug(), "NoVideoStream(\"" + wav.string() + "\")");

  // Only the file protocol: a URL is not fetched, a device is not a regular file.
  EXPECT_FALSE(MediaSource::open_input("http://127.0.0.1:9/x.mp4", Threading{}).has_value());
  EXPECT_FALSE(MediaSource::open_input("/dev/zero", Threading{}).has_value());
}

}  // namespace
}  // namespace quarn::video
