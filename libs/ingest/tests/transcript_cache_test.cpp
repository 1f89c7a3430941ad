/*
 * Checks the transcript cache from three sides: how file names are made, which bytes are written,
 * and what a reader gets back from good and damaged files. The read tests write a file into a
 * scratch folder with the small helpers below, read it back and compare. Damaged files are judged
 * twice, by the absent result and by the single warning found among the log's breadcrumbs, so
 * logging has to be started before those reads. The last test covers the list of sources offered
 * for transcription.
 */
#include "quarn/ingest/transcript_cache.hpp"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "quarn/log/log.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "test_support.hpp"

namespace quarn::ingest {
namespace {

namespace fs = std::filesystem;
using core::Time;

core::Word word(std::string text, std::int64_t start_ms, std::int64_t length_ms, float confidence) {
  return {std::move(text), core::TimeRange::create(Time::from_millis(start_ms), Time::from_millis(length_ms)),
          confidence, false};
}

fs::path write(const fs::path& dir, const std::string& name, std::string_view bytes) {
  const fs::path p = dir / name;
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before a caller reads the path.
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// The prefix carries the path, so each damaged file is counted apart from the others, and it stops
// after "json: " so that the parser's own wording may vary.
std::size_t discard_warnings(const fs::path& path) {
  std::size_t n = 0;
  const std::string start = "discarding unreadable transcript " + path.string() + ": json: ";
  for (const auto& r : log::breadcrumbs(512))
    if (r.target == "quarn_ingest::transcript_cache" && r.message.starts_with(start)) ++n;
  return n;
}

TEST(TranscriptCacheName, KeepsSafeCharactersAndDashesTheRest) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"small.en", "small.en"},
      {"large-v3_turbo", "large-v3_turbo"},
      {"a b", "a-b"},
      {"b\xc3\xa9ta", "b-ta"},      // a two-byte letter is one character
      {"\xe2\x99\xaa", "-"},        // three bytes, one character
      {"\xf0\x9f\x98\x80x", "-x"},  // four bytes
      {"", ""},
      {"../x", "..-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_cache_name_part(c.in), c.out) << c.in;
  EXPECT_EQ(transcript_cache_file_name("0123456789abcdef-clip", "base en", "en"),
            "0123456789abcdef-clip.transcript-base-en-en.json");
}

TEST(TranscriptCacheBytes, CompactWithShortestConfidences) {
  // 0.95f is really about 0.949999988; the writer must give the shortest decimal that reads back
  // as the same float, not the digits of the widened double. The 500 ms length is stored reduced,
  // as 1/2.
  const core::Transcript t{"en", "small.en", {word("Hi", 0, 500, 0.95f)}};
  auto bytes = transcript_to_json_bytes(t);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, R"({"language":"en","model":"small.en","words":[{"text":"Hi","range":{"start":{"num":0,"den":1},)"
                    R"("duration":{"num":1,"den":2}},"confidence":0.95,"non_speech":false}]})");
  auto empty = transcript_to_json_bytes(core::Transcript{"en", "m", {}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, R"({"language":"en","model":"m","words":[]})");
}

TEST(TranscriptCacheRead, RoundTripsAndSortsByStartStably) {
  const fs::path dir = testing::scratch_dir("transcript-sort");
  // b1 and b2 both start at 400 ms and differ in length and confidence, so they show that equal
  // starts keep their written order: a, b1, b2, c.
  const core::Transcript t{
      "en",
      "m",
      {word("c", 900, 100, 0.5f), word("a", 100, 100, 1.0f), word("b1", 400, 50, 0.25f), word("b2", 400, 80, 0.75f)}};
  const fs::path p = write(dir, "t.json", *transcript_to_json_bytes(t));
  auto back = read_transcript_cache(p);
  ASSERT_TRUE(back);
  std::vector<std::string> order;
  for (const auto& w : back->words) order.push_back(w.text);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(back->words[2], t.words[3]);
  EXPECT_FALSE(read_transcript_cache(dir / "missing.json"));
}

TEST(TranscriptCacheRead, MalformedFilesAreDiscardedWithAWarning) {
  // Static, so the folder object outlives this test body: logging started with paths inside it is
  // not stopped here.
  static test::ScratchDir state("transcript-cache-log");
  log::init_logging(log::LogConfig::create(state / "logs", state / "reports", "test"));
  const fs::path dir = testing::scratch_dir("transcript-bad");
  const std::string good = *transcript_to_json_bytes(core::Transcript{"en", "m", {word("a", 0, 100, 0.5f)}});

  std::string trailing_comma = good;
  // The last two bytes of the good text are ] and }, so the comma lands after the only word and
  // before the ].
  trailing_comma.insert(trailing_comma.size() - 2, ",");  // ...}],}
  const fs::path nan_file = write(
      dir, "nan.json", *transcript_to_json_bytes(core::Transcript{"en", "m", {word("a", 0, 100, std::nanf(""))}}));
  // JSON has no NaN, so the writer puts null. Checking the file's text first shows that the read
  // below is refused for the null and not because nothing was written.
  EXPECT_NE(fs::file_size(nan_file), 0u);
  {
    std::ifstream in(nan_file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find(R"("confidence":null)"), std::string::npos) << text;
  }
  const fs::path cases[] = {
      nan_file,
      write(dir, "comma.json", trailing_comma),
      write(dir, "text.json", good + " x"),
      write(dir, "short.json", good.substr(0, good.size() / 2)),
  };
  for (const auto& p : cases) {
    EXPECT_FALSE(read_transcript_cache(p)) << p;
    EXPECT_EQ(discard_warnings(p), 1u) << p;
  }
  EXPECT_TRUE(read_transcript_cache(write(dir, "spaces.json", good + " \n\t"))) << "white space may follow";
}

TEST(TranscriptAvailability, OffersTimedFileSourcesWithAudioOnly) {
  core::MediaBin bin;
  const auto item = [&](std::string id, bool audio, bool builtin, core::MediaKind kind) {
    core::MediaItem m{.id = id, .file_path = id + ".wav", .duration = Time::create(9, 1), .has_audio = audio};
    if (builtin) m.origin = core::MediaOrigin::builtin("sfx-click");
    m.kind = kind;
    bin.items[id] = m;
  };
  item("talk", true, false, core::MediaKind::Timed);
  item("mute", false, false, core::MediaKind::Timed);
  item("sfx", true, true, core::MediaKind::Timed);
  item("photo", true, false, core::MediaKind::Still);
  item("done", true, false, core::MediaKind::Timed);
  // Only "done" and "talk" pass: "mute" has no audio, "missing" is not in the bin, "sfx" has a
  // built-in origin and "photo" is a still. The rows keep the candidates' order.
  const std::vector<std::pair<std::string, Time>> candidates{
      {"done", Time::create(2, 1)}, {"mute", Time::create(1, 1)},  {"missing", Time::create(1, 1)},
      {"sfx", Time::create(1, 1)},  {"photo", Time::create(1, 1)}, {"talk", Time::create(5, 1)}};
  // Records each id the callback is asked about, which shows that rejected candidates are never
  // looked up.
  std::vector<std::string> asked;
  const auto rows = transcript_availability(candidates, bin, [&](const std::string& id) {
    asked.push_back(id);
    return id == "done";
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "done");
  EXPECT_TRUE(rows[0].transcribed);
  EXPECT_EQ(rows[0].used, Time::create(2, 1));
  EXPECT_EQ(rows[1].id, "talk");
  EXPECT_FALSE(rows[1].transcribed);
  EXPECT_EQ(rows[1].duration, Time::create(9, 1));
  EXPECT_EQ(asked, (std::vector<std::string>{"done", "talk"}));
}

}  // namespace
}  // namespace quarn::ingest
