// A writer of settings killed at random moments must leave either the old or the
// new complete file, and the next start must clear the temporary files it left.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/settings/files.hpp"
#include "quarn/core/settings/reading.hpp"
#include "quarn/platform/process.hpp"
#include "settings_test_support.hpp"

namespace quarn::core::settings {
namespace {
namespace fs = std::filesystem;

using testing::slurp;

std::size_t temp_files_in(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".settings.json.tmp-")) ++n;
  }
  return n;
}

TEST(SettingsCrash, KilledWriterLeavesACompleteFileAndTheNextStartClearsItsLeftovers) {
  testing::TempDir tmp;
  const fs::path config = tmp.path() / "config";
  testing::ScopedEnv env;
  env.set("QUARN_CONFIG_DIR", config.string());
  fs::create_directories(config);

  Settings start;
  start.cache.budget_bytes = 0;
  ASSERT_TRUE(platform::write_file_atomically(config / "settings.json", *start.to_json()));

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  std::uint64_t last = 0;
  std::size_t leftovers_seen = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    platform::Command command{.program = testing::helper_program(), .args = {"write-loop", std::to_string(last + 1)}};
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child);
    // Every other round is killed only once it is saving in its loop; the rest at
    // any moment from start-up on.
    if (round % 2 == 0) {
      std::byte buffer[8];
      ASSERT_GT(platform::read_some(child->stdout_pipe(), buffer), 0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    child->kill();

    const std::string text = slurp(config / "settings.json");
    auto read = read_settings_json(text);
    ASSERT_TRUE(read) << read.error().message() << "\n" << text;
    // Byte for byte one version the writer produced, never a torn mix.
    ASSERT_EQ(read->to_json(), text);
    ASSERT_GE(read->cache.budget_bytes, last);
    if (round % 2 == 0) {
      ASSERT_GT(read->cache.budget_bytes, last);
    }
    last = read->cache.budget_bytes;
    leftovers_seen += temp_files_in(config);
  }

  auto starter = platform::run(platform::Command{.program = testing::helper_program(), .args = {"start"}});
  ASSERT_TRUE(starter && starter->success());
  EXPECT_EQ(temp_files_in(config), 0u) << leftovers_seen << " leftovers were seen during the run";
  auto read = read_settings_json(slurp(config / "settings.json"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cache.budget_bytes, last);
}

}  // namespace
}  // namespace quarn::core::settings
