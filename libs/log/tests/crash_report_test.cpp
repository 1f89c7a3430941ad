/*
 * Builds crash reports from fixed inputs and checks the fields, the JSON text and the files they
 * turn into. The `example` fixture gives `CrashReport::build` a set time, place and pair of log
 * records, with a config whose home folder is to be scrubbed out of the text. Because those inputs
 * are fixed, ids, fingerprints and file names can be compared with literals. Tests that write to
 * disk do so under a fresh `TestDir`, since the names and the pruning depend on what the folder
 * already holds.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "example_time.hpp"
#include "quarn/log/crash.hpp"
#include "test_dir.hpp"

namespace quarn::log {
namespace {

using testing::kExampleMs;
using testing::read_file;
using testing::TestDir;
using testing::touch;

LogConfig config_with_home(std::optional<std::filesystem::path> home) {
  LogConfig c;
  c.logs_dir = "/state/logs";
  c.reports_dir = "/state/reports";
  c.app_version = "0.0.3";
  c.home = std::move(home);
  // `ffmpeg` goes in before `build.channel` on purpose for the key order check: the JSON test
  // expects the facts sorted, which insertion order alone would not give. Its value lies under the
  // home folder, so it also shows that facts are scrubbed.
  c = std::move(c).with_context("ffmpeg", "/home/user/bin/ffmpeg").with_context("build.channel", "stable");
  return c;
}

// The home path sits in the message, the backtrace, the run log, the first record and the `ffmpeg`
// fact, so one report shows which of them are scrubbed. Passing `std::nullopt` builds the same
// report with nothing replaced.
CrashReport example(std::optional<std::filesystem::path> home = "/home/user") {
  return CrashReport::build(kExampleMs, "quarn-ingest", "cannot open /home/user/Videos/a.mp4",
                            CrashLocation{"src/a.cpp", 10, 5}, "0: f\n   at /home/user/src/a.cpp:10\n",
                            "/home/user/state/logs/run-1.log",
                            {LogRecord{Level::warn, "quarn_ingest", "slow /home/user/x", 5},
                             LogRecord{Level::error, "quarn::panic", "panic", 6}},
                            config_with_home(std::move(home)));
}

TEST(CrashReport, BuildNamesStampsAndScrubs) {
  const CrashReport r = example();
  EXPECT_EQ(r.fingerprint, "6ac7015de5baceac");
  // The id joins the UTC time, cut to the second, with the first eight of the sixteen fingerprint
  // digits. The 789 ms are therefore missing here and show up in `occurred_at`.
  EXPECT_EQ(r.id, "20240131-123456-6ac7015d");
  EXPECT_EQ(r.occurred_at, "2024-01-31T12:34:56.789Z");
  EXPECT_EQ(r.thread, "quarn-ingest");
  EXPECT_EQ(r.message, "cannot open ~/Videos/a.mp4");
  EXPECT_EQ(r.backtrace, "0: f\n   at ~/src/a.cpp:10\n");
  EXPECT_EQ(r.run_log, "/home/user/state/logs/run-1.log");  // left as it is
  EXPECT_EQ(r.breadcrumbs.at(0).message, "slow ~/x");
  EXPECT_EQ(r.breadcrumbs.at(0).target, "quarn_ingest");
  EXPECT_EQ(r.facts.at("ffmpeg"), "~/bin/ffmpeg");
  EXPECT_EQ(r.app_version, "0.0.3");

  const CrashReport unscrubbed = example(std::nullopt);
  EXPECT_EQ(unscrubbed.message, "cannot open /home/user/Videos/a.mp4");
  EXPECT_EQ(unscrubbed.facts.at("ffmpeg"), "/home/user/bin/ffmpeg");
}

TEST(CrashReport, FingerprintFollowsThePlaceNotTheMessage) {
  const CrashLocation here{"src/a.cpp", 10, 5};
  EXPECT_EQ(crash_fingerprint(here), crash_fingerprint(CrashLocation{"src/a.cpp", 10, 5}));
  // Each of these three lines changes one field, first column, then line, then file, so a
  // fingerprint that ignored any one of them would fail on its own line.
  EXPECT_NE(crash_fingerprint(here), crash_fingerprint(CrashLocation{"src/a.cpp", 10, 6}));
  EXPECT_NE(crash_fingerprint(here), crash_fingerprint(CrashLocation{"src/a.cpp", 11, 5}));
  EXPECT_NE(crash_fingerprint(here), crash_fingerprint(CrashLocation{"src/b.cpp", 10, 5}));
  const auto a = CrashReport::build(kExampleMs, "t", "one", here, "", "", {}, LogConfig{});
  // Both reports share a place, so their ids have the same fingerprint part. Adding 1000 ms moves
  // the time part from 12:34:56 to 12:34:57, which is what makes the ids differ.
  const auto b = CrashReport::build(kExampleMs + 1000, "t", "two", here, "", "", {}, LogConfig{});
  EXPECT_EQ(a.fingerprint, b.fingerprint);
  EXPECT_NE(a.id, b.id);  // a second apart
}

TEST(CrashReport, ScrubHomePath) {
  // Matching is on exact bytes: case counts, the leading slash is needed, and an absent or empty
  // home changes nothing. Matches are taken from the left without overlap, so `aaa` with home `aa`
  // gives `~` for the first two letters and keeps the third.
  const struct {
    const char* text;
    std::optional<std::filesystem::path> home;
    const char* want;
  } cases[] = {
      {"/home/user/Videos/a.mp4", "/home/user", "~/Videos/a.mp4"},
      {"a /home/user b /home/user", "/home/user", "a ~ b ~"},
      {"/HOME/USER/a and home/user", "/home/user", "/HOME/USER/a and home/user"},
      {"/home/user/a", std::nullopt, "/home/user/a"},
      {"/home/user/a", "", "/home/user/a"},
      {"aaa", "aa", "~a"},
      {"x\xff/home/user", "\xff", "x\xff/home/user"},  // a home that is not UTF-8 is left alone
      {"", "/home/user", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scrub_home_path(c.text, c.home), c.want);
  }
}

TEST(CrashReport, JsonLayout) {
  // Time 0 fixes the date part of the id at 1970. The message mixes a quote, a newline, a tab, a
  // control byte and a byte that is not UTF-8. The space after `\xff` must stay, or the `e` of
  // `end` would be read as another hex digit.
  CrashReport r = CrashReport::build(0, "unnamed", "bad \"thing\"\n\ttab \x01 \xff end", CrashLocation{"f.cpp", 1, 0},
                                     "", "/s/run.log", {}, LogConfig{});
  r.app_version = "0.0.3";
  // The whole text is compared, so key order, two-space indents, the compact empty `[]` and `{}`
  // and the lack of a final newline are all part of the format. The bad byte comes out as the
  // replacement character U+FFFD, which keeps the output valid JSON.
  EXPECT_EQ(r.to_json(),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"19700101-000000-" +
                r.fingerprint.substr(0, 8) +
                "\",\n"
                "  \"kind\": \"panic\",\n"
                "  \"app_version\": \"0.0.3\",\n"
                "  \"profile\": \"release\",\n"
                "  \"os\": \"linux\",\n"
                "  \"arch\": \"x86_64\",\n"
                "  \"occurred_at\": \"1970-01-01T00:00:00.000Z\",\n"
                "  \"thread\": \"unnamed\",\n"
                "  \"message\": \"bad \\\"thing\\\"\\n\\ttab \\u0001 \\ufffd end\",\n"
                "  \"location\": {\n"
                "    \"file\": \"f.cpp\",\n"
                "    \"line\": 1,\n"
                "    \"column\": 0\n"
                "  },\n"
                "  \"backtrace\": \"\",\n"
                "  \"fingerprint\": \"" +
                r.fingerprint +
                "\",\n"
                "  \"run_log\": \"/s/run.log\",\n"
                "  \"breadcrumbs\": [],\n"
                "  \"facts\": {}\n"
                "}");
  EXPECT_EQ(CrashLocation({"a\\b", 2, 3}).to_json(), "{\n  \"file\": \"a\\\\b\",\n  \"line\": 2,\n  \"column\": 3\n}");
}

TEST(CrashReport, JsonReadsBackWithAllKeysInOrder) {
  // `ordered_json` keeps keys as they stand in the text. The plain `json` type would sort them,
  // and the order check below would say nothing about the writer.
  const auto j = nlohmann::ordered_json::parse(example().to_json());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "id", "kind", "app_version", "profile", "os", "arch",
                                            "occurred_at", "thread", "message", "location", "backtrace", "fingerprint",
                                            "run_log", "breadcrumbs", "facts"}));
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["location"], (nlohmann::ordered_json{{"file", "src/a.cpp"}, {"line", 10}, {"column", 5}}));
  ASSERT_EQ(j["breadcrumbs"].size(), 2u);
  EXPECT_EQ(
      j["breadcrumbs"][0],
      (nlohmann::ordered_json{{"at_ms", 5}, {"level", "WARN"}, {"target", "quarn_ingest"}, {"message", "slow ~/x"}}));
  EXPECT_EQ(j["breadcrumbs"][1]["level"], "ERROR");
  std::vector<std::string> fact_keys;
  for (const auto& [k, v] : j["facts"].items()) fact_keys.push_back(k);
  EXPECT_EQ(fact_keys, (std::vector<std::string>{"build.channel", "ffmpeg"}));
  EXPECT_EQ(j["backtrace"], "0: f\n   at ~/src/a.cpp:10\n");
}

TEST(CrashReport, SecondReportAtOnePlaceInOneSecondGetsItsOwnFile) {
  TestDir dir;
  const auto folder = dir.path() / "state" / "reports";
  const CrashReport r = example();
  // All three writes have the same id. The file name alone gets a suffix, `-1` and then `-2`,
  // while the JSON inside keeps the id unchanged, as the last loop checks.
  const auto first = r.write(folder);
  const auto second = r.write(folder);
  const auto third = r.write(folder);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), "20240131-123456-6ac7015d.json");
  EXPECT_EQ(second->filename(), "20240131-123456-6ac7015d-1.json");
  EXPECT_EQ(third->filename(), "20240131-123456-6ac7015d-2.json");
  for (const auto& p : {*first, *second, *third}) EXPECT_EQ(read_file(p), r.to_json());
}

TEST(CrashReport, KeepsTheNewestTwentyAndNeverTheOneJustWritten) {
  // Older reports sort before the new one (2024...); with a clock that ran ahead they sort
  // after it, and then the first of them goes instead of the new report.
  for (const char* prefix : {"20000101-000000-", "29990101-000000-"}) {
    SCOPED_TRACE(prefix);
    TestDir dir;
    std::vector<std::string> existing;
    for (int i = 0; i < 20; ++i) {
      // The zero padding makes name order match number order, so `existing[0]` is the oldest by
      // name. With twenty files present the new report is the twenty-first, and exactly one has to
      // go.
      existing.push_back(std::string(prefix) + (i < 10 ? "0" : "") + std::to_string(i) + ".json");
      touch(dir.path() / existing.back());
    }
    // Neither of these names ends in `.json`, so they must survive the pruning and stay out of the
    // count of twenty.
    touch(dir.path() / "notes.txt");
    touch(dir.path() / "report.json.bak");
    const auto path = example().write(dir.path());
    ASSERT_TRUE(path);
    EXPECT_TRUE(std::filesystem::exists(*path));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / existing[0]));
    for (std::size_t i = 1; i < existing.size(); ++i) EXPECT_TRUE(std::filesystem::exists(dir.path() / existing[i]));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "report.json.bak"));
    EXPECT_EQ(list_crash_reports(dir.path()).size(), 20u);
  }
}

TEST(CrashReport, UnwritableFolderGivesNothing) {
  TestDir dir;
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // the user's permissions, even for root. The failure must come back as an empty result.
  touch(dir.path() / "blocker");
  EXPECT_FALSE(example().write(dir.path() / "blocker" / "reports"));
}

}  // namespace
}  // namespace quarn::log
