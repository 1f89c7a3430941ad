// The transcript cache's writer killed at random moments must leave either an old or
// a new complete file, and the next start must clear every temporary of the atomic
// writer that a dead process left, in the cache folder and in the configuration
// folders it writes into, while a running process's stay.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ingest/cache_key.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "test_support.hpp"

namespace quarn::ingest {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every word of a version names it: one text for the whole file, or it is torn.
bool one_version(const core::Transcript& t) {
  if (t.words.size() != 2000) return false;
  for (const auto& w : t.words)
    if (w.text != t.words.front().text) return false;
  return true;
}

TEST(TempFilesCrash, KilledTranscriptWriterLeavesAWholeFileAndTheNextStartClearsEveryDeadTemporary) {
  const fs::path root = testing::scratch_dir("temp-files-crash");
  const fs::path config = root / "config", cache = root / "cache";
  const fs::path recovery = config / "state" / "recovery", sessions = config / "state" / "sessions";
  const fs::path backups = config / "state" / "backups" / "0123456789abcdef";
  for (const fs::path& dir : {cache, recovery, sessions, backups}) fs::create_directories(dir);
  quarn::test::ScopedEnv env;
  env.set("QUARN_CONFIG_DIR", config.string()).set("QUARN_CACHE_DIR", cache.string());
  const fs::path media = root / "clip.wav";
  std::ofstream(media) << "not decoded: the cache key reads the bytes only";

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  std::size_t leftovers_seen = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    platform::Command command{.program = QUARN_TEMP_FILES_HELPER, .args = {"write-loop", media.string()}};
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child);
    // Every other round is killed only once it is writing in its loop; the rest at
    // any moment from start-up on.
    if (round % 2 == 0) {
      std::byte buffer[8];
      ASSERT_GT(platform::read_some(child->stdout_pipe(), buffer), 0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    child->kill();
    leftovers_seen += temp_files_in(cache).size();
  }
  auto entry = cache_entry_base(media, cache);
  ASSERT_TRUE(entry);
  const auto written = read_transcript_cache(entry->root / transcript_cache_file_name(entry->key, "tiny.en", "en"));
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(one_version(*written));

  // A writer that certainly ran and has ended, and one that runs: this test.
  auto ended = platform::spawn(platform::Command{.program = "true"});
  ASSERT_TRUE(ended);
  const std::string dead = std::to_string(ended->pid());
  ASSERT_TRUE(ended->wait());
  const std::string live = std::to_string(::getpid());
  const std::vector<std::pair<fs::path, std::string>> planted = {
      {cache, "0123456789abcdef-clip.wav.frames.json"},
      {recovery, "untitled-1-2.quarn.autosave"},
      {sessions, "0123456789abcdef.json"},
      {backups, "1.quarn"},
      {config, "layout.json"},
  };
  for (const auto& [dir, target] : planted) {
    std::ofstream(dir / ("." + target + ".tmp-" + dead + "-0")) << "cut short";
    std::ofstream(dir / ("." + target + ".tmp-" + live + "-0")) << "still being written";
  }

  auto started = platform::run(platform::Command{.program = QUARN_TEMP_FILES_HELPER, .args = {"start"}});
  ASSERT_TRUE(started && started->success());
  for (const auto& [dir, target] : planted) {
    EXPECT_EQ(temp_files_in(dir), std::vector<std::string>{"." + target + ".tmp-" + live + "-0"})
        << dir << " (" << leftovers_seen << " leftovers were seen during the kills)";
  }
  EXPECT_EQ(read_transcript_cache(entry->root / transcript_cache_file_name(entry->key, "tiny.en", "en")), written);
}

}  // namespace
}  // namespace quarn::ingest
