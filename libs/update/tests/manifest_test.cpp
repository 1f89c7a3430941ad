// The strict manifest reader: what it accepts, what it refuses, and the channel text.
#include "quarn/update/manifest.hpp"

#include <gtest/gtest.h>

namespace quarn::update {
namespace {

// The object form. Raw string literals pass backslashes through, so the reader itself has to turn
// the two characters `\n` in the notes into a newline. The size is the largest 64-bit unsigned
// value and must be taken without overflow. The unknown key `extra` is skipped whole, so the
// number under its nested `version` is not held against the string rule for the real one.
TEST(ManifestRead, FullObjectAndDefaults) {
  const auto full = read_manifest(R"({
    "channel": "stable", "version": "v0.0.4", "release_date": "2026-12-01", "notes": "Faster\nexport",
    "platforms": {
      "linux-x86_64": {"url": "https://u.example/q.tar.xz", "sha256": "ab", "size": 18446744073709551615},
      "windows-x86_64": {"url": "https://u.example/q.msi", "sha256": null, "size": null},
      "linux-x86_64": {"url": "https://u.example/later.tar.xz"}
    },
    "extra": {"nested": [1, {"version": 5}]}
  })");
  // Has to be a fatal check, because the lines after it dereference the result. The streamed error
  // is evaluated only when the check fails, so a good result's absent error is not touched.
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->channel, UpdateChannel::Stable);
  EXPECT_EQ(full->version, "v0.0.4");
  EXPECT_EQ(full->release_date, "2026-12-01");
  EXPECT_EQ(full->notes, "Faster\nexport");
  ASSERT_EQ(full->platforms.size(), 2u);
  // A platform key given twice keeps the later value.
  EXPECT_EQ(full->platforms.at("linux-x86_64").url, "https://u.example/later.tar.xz");
  // The later entry replaces the earlier one whole. It gives no size, so the size of the first
  // `linux-x86_64` entry must not survive into it.
  EXPECT_EQ(full->platforms.at("linux-x86_64").size, std::nullopt);
  EXPECT_EQ(full->platforms.at("windows-x86_64").sha256, std::nullopt);

  // Null and absent fall back alike: notes to an empty string, the channel to none, and the
  // platforms, which are not given here, to an empty map. Only the version has no fallback.
  const auto bare = read_manifest(R"({"version": "1.0.0", "notes": null, "channel": null})");
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(bare->channel, std::nullopt);
  EXPECT_EQ(bare->notes, "");
  EXPECT_TRUE(bare->platforms.empty());
}

TEST(ManifestRead, ArrayFormAndTheOneKeyChannel) {
  // In array form the position names the field: channel, version, release date, notes, platforms.
  // A platform release may be an array too, in the order url, sha256, size, with the tail left
  // off.
  const auto array = read_manifest(R"([{"nightly": null}, "1.0.0", null, "n", {"linux-x86_64": ["https://a/b"]}])");
  ASSERT_TRUE(array.has_value()) << array.error().message();
  EXPECT_EQ(array->channel, UpdateChannel::Nightly);
  EXPECT_EQ(array->notes, "n");
  EXPECT_EQ(array->platforms.at("linux-x86_64").url, "https://a/b");

  // Fields after the version may be left off the end. `[null]` is refused further down because it
  // stops before the version.
  const auto short_array = read_manifest(R"([null, "1.0.0"])");
  ASSERT_TRUE(short_array.has_value()) << short_array.error().message();
  EXPECT_EQ(short_array->version, "1.0.0");
  EXPECT_TRUE(read_manifest(R"({"version": "1.0.0", "channel": {"stable": null}})").has_value());
  // The version is kept as text and not parsed here, so "1" passes although it is no semantic
  // version.
  const auto release = read_manifest(R"({"version": "1", "platforms": {"p": ["https://a", "ff", 7]}})");
  ASSERT_TRUE(release.has_value()) << release.error().message();
  EXPECT_EQ(release->platforms.at("p").size, 7u);
}

TEST(ManifestRead, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. In the first case the repeated key's closing quote is character 42, so
  // the error points at the key and not at its value. A null `error` asks only for a refusal. The
  // size 18446744073709551616 is one more than the largest accepted above, and the six-element
  // array is one longer than the record.
  const Case cases[] = {
      {R"({"version": "1.0.0", "notes": "a", "notes": "b"})", "duplicate field `notes` at line 1 column 42"},
      {R"({"version": "1.0.0"} x)", "trailing characters at line 1 column 22"},
      {R"({"version": 4})", "invalid type: integer `4`, expected a string at line 1 column 13"},
      {R"({"notes": "x"})", "missing field `version` at line 1 column 14"},
      {R"({"version": "1", "channel": "Stable"})", nullptr},
      {R"({"version": "1", "channel": "NIGHTLY"})", nullptr},
      {R"({"version": "1", "channel": {"stable": null, "nightly": null}})", nullptr},
      {R"({"version": "1", "platforms": {"p": {"sha256": "ab"}}})", "missing field `url`"},
      {R"({"version": "1", "platforms": {"p": {"url": "u", "size": -1}}})", nullptr},
      {R"({"version": "1", "platforms": {"p": {"url": "u", "size": 1.5}}})", nullptr},
      {R"({"version": "1", "platforms": {"p": {"url": "u", "size": 18446744073709551616}}})", nullptr},
      {R"({"version": "1", "platforms": {"p": {"url": "u", "sha256": 12}}})", nullptr},
      {R"({"version": "1", "platforms": []})", nullptr},
      {R"({"version": "1", "release_date": 2026})", nullptr},
      {R"([null])", nullptr},
      {R"([null, "1", null, null, null, "extra"])", nullptr},
      {R"("1.0.0")", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto m = read_manifest(c.text);
    // Stops at the first text that is wrongly accepted, since reading the error of a successful
    // result is undefined.
    ASSERT_FALSE(m.has_value()) << c.text;
    if (c.error) {
      // Compared as a prefix, so a case such as the missing `url` can leave out the position that
      // may follow.
      EXPECT_TRUE(m.error().message().starts_with(c.error)) << c.text << " gave " << m.error().message();
    }
  }
}

TEST(ManifestChannel, FromBuildText) {
  struct Case {
    const char* text;
    UpdateChannel channel;
  };
  // Outer whitespace and letter case are ignored, but the whole remaining word must match, so
  // "nightly2" and "night ly" fall back to stable. The manifest reader is stricter: it refuses
  // "NIGHTLY".
  const Case cases[] = {{"stable", UpdateChannel::Stable},      {"nightly", UpdateChannel::Nightly},
                        {" NightLY\t", UpdateChannel::Nightly}, {"nightly2", UpdateChannel::Stable},
                        {"night ly", UpdateChannel::Stable},    {"", UpdateChannel::Stable},
                        {"  ", UpdateChannel::Stable}};
  for (const Case& c : cases) EXPECT_EQ(channel_from_build_text(c.text), c.channel) << '"' << c.text << '"';
  EXPECT_EQ(channel_text(UpdateChannel::Nightly), "nightly");
  EXPECT_EQ(channel_text(UpdateChannel::Stable), "stable");
}

}  // namespace
}  // namespace quarn::update
