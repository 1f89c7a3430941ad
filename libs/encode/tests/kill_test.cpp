// Cache builds and exports killed at random moments, and a cache build on a full
// disk: the next start must leave no part file and no export temporary, and the
// export's output must hold the earlier file or a whole export, never a partial one.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "export_test_media.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {
namespace fs = std::filesystem;

using testing::slurp;

// Names in the folder that a killed build or export left: part files, the export's
// audio and note, and hidden output temporaries.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".part-") != std::string::npos || name.starts_with("quarn_export_")) out.push_back(name);
  }
  return out;
}

std::optional<platform::Child> start_helper(std::vector<std::string> args) {
  platform::Command c{.program = QUARN_KILL_HELPER, .args = std::move(args)};
  c.stdout_mode = platform::Stdio::Pipe;
  c.stderr_mode = platform::Stdio::Null;
  auto child = platform::spawn(c);
  if (!child) return std::nullopt;
  std::byte b[16];
  if (platform::read_some(child->stdout_pipe(), b) <= 0) return std::nullopt;  // under way
  return std::move(*child);
}

// The video stream's frame count, 0 for a file that is not a whole export.
int frames_of(const fs::path& file) {
  platform::Command c{.program = "ffprobe",
                      .args = {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_packets", "-of", "default=nw=1:nk=1", file.string()}};
  c.stdout_mode = platform::Stdio::Pipe;
  c.stderr_mode = platform::Stdio::Null;
  auto child = platform::spawn(c);
  if (!child) return 0;
  const std::string out = platform::read_to_end(child->stdout_pipe()).value_or("");
  auto status = child->wait();
  return status && status->success() && !out.empty() ? std::stoi(out) : 0;
}

TEST(KilledWork, TheNextStartLeavesNoPartFileAndNoExportTemporary) {
  test::ScratchDir dir;
  const fs::path cache = dir.fresh_subdir("cache");
  const fs::path films = dir.fresh_subdir("films");
  const fs::path audio = dir / "long.flac";
  const fs::path video = dir / "clip.mp4";
  ASSERT_TRUE(test::make_media(
      test::split_args("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 " + audio.string())));
  ASSERT_TRUE(test::make_media(test::split_args(
      "-f lavfi -i testsrc2=size=320x180:rate=30 -t 3 -pix_fmt yuv420p -c:v libx264 " + video.string())));
  const fs::path output = films / "cut.mp4";
  const std::string earlier = "an earlier export";
  std::ofstream(output, std::ios::binary) << earlier;

  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto helper = start_helper({"pcm", cache.string(), audio.string()});
    ASSERT_TRUE(helper);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    helper->kill();
  }
  std::size_t whole_exports_seen = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto helper = start_helper({"export", cache.string(), video.string(), output.string()});
    ASSERT_TRUE(helper);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(rng)));
    helper->kill();
    if (slurp(output) != earlier) {
      ++whole_exports_seen;
      ASSERT_EQ(frames_of(output), 90) << "the output holds a partial export";
    }
  }

  // A build that fails on a full disk keeps nothing.
  const fs::path small = dir.fresh_subdir("small");
  if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0) {
    auto built = ingest::load_or_build_pcm_cache(audio, small);
    EXPECT_FALSE(built);
    EXPECT_TRUE(fs::is_empty(small));
    ::umount2(small.c_str(), MNT_DETACH);
  } else {
    std::printf("no tmpfs could be mounted here; the full-disk build is left out\n");
  }

  const std::size_t left_behind = temporaries(cache).size() + temporaries(films).size();
  auto start = platform::run(platform::Command{.program = QUARN_KILL_HELPER, .args = {"start", cache.string()}});
  ASSERT_TRUE(start && start->success());
  EXPECT_EQ(temporaries(cache), std::vector<std::string>{});
  EXPECT_EQ(temporaries(films), std::vector<std::string>{});
  std::printf("%zu temporaries were left for the start; the output held a whole export after %zu kills\n", left_behind,
              whole_exports_seen);
  EXPECT_GT(left_behind, 0u) << "no kill landed mid-way: the test proves nothing";
}

}  // namespace
}  // namespace quarn::encode
