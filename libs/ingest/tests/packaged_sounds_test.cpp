// The packaged sounds as built into the program, decoded through the real decoder.
#include "quarn/ingest/packaged_sounds.hpp"

#include <gtest/gtest.h>

#include "quarn/ingest/pcm_cache.hpp"

namespace quarn::ingest {
namespace {

// The facts a decode of one packaged sound must reproduce. The rate has no field because the test
// holds all rows to 48,000 Hz.
struct Row {
  const char* id;
  std::uint32_t channels;
  std::uint64_t frames;
};

// Rows stand in the order of packaged_sounds(), since the test compares the two index by index. A
// sound added in the middle of that table needs its row at the same place here.
constexpr Row kRows[] = {
    {"sfx-click-2v8x", 1, 4662},      {"sfx-click-7hqe", 1, 558},    {"sfx-click-k3nw", 1, 342},
    {"sfx-tick-p9df", 1, 976},        {"sfx-tick-b6ry", 1, 2648},    {"sfx-select-m4zt", 2, 1939},
    {"sfx-select-w8gc", 1, 93169},    {"sfx-switch-j2ls", 2, 29509}, {"sfx-switch-v5kp", 2, 29234},
    {"sfx-toggle-q7bn", 1, 6549},     {"sfx-open-c1xf", 1, 7094},    {"sfx-close-t6wd", 1, 7094},
    {"sfx-back-h3vq", 1, 2927},       {"sfx-drop-z9mk", 2, 6340},    {"sfx-confirm-r4pt", 1, 13913},
    {"sfx-confirm-n8sj", 1, 25873},   {"sfx-error-d5wg", 2, 7760},   {"sfx-error-y2cb", 1, 24003},
    {"sfx-question-f7lz", 1, 23553},  {"sfx-bong-s3qx", 1, 5757},    {"sfx-whoosh-down-g6nv", 1, 12403},
    {"sfx-whoosh-up-l9td", 1, 12403}, {"sfx-scroll-x4hm", 1, 48002}, {"sfx-scroll-b7kw", 1, 48002},
    {"sfx-scratch-p2jf", 1, 6688},    {"sfx-glass-v8cn", 1, 13226},  {"sfx-glass-r1zy", 1, 6340},
    {"sfx-glitch-m5dq", 2, 822},      {"sfx-glitch-t8wb", 2, 558},   {"sfx-pluck-k6xs", 2, 4778},
};

TEST(PackagedSounds, EveryRowDecodesToItsChannelsAndFrames) {
  // This must stop the test on a mismatch, as the loop below indexes packaged_sounds() with the
  // positions of kRows.
  ASSERT_EQ(packaged_sounds().size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    EXPECT_EQ(packaged_sounds()[i].id, row.id) << "table order";
    auto sound = packaged_sound_lookup(row.id);
    ASSERT_TRUE(sound) << row.id;
    auto decoded = decode_audio_bytes(sound->data, "flac");
    ASSERT_TRUE(decoded) << row.id << ": " << decoded.error().message();
    EXPECT_EQ(decoded->header.sample_rate, 48000u) << row.id;
    EXPECT_EQ(decoded->header.channels, row.channels) << row.id;
    EXPECT_EQ(decoded->header.total_frames, row.frames) << row.id;
    // Samples are counted over both channels: 4778 stereo frames of sfx-pluck-k6xs make 9556
    // samples.
    EXPECT_EQ(decoded->samples.size(), row.frames * row.channels) << row.id;
  }
}

TEST(PackagedSounds, LookupIsExactAndCaseSensitive) {
  EXPECT_TRUE(packaged_sound_lookup("sfx-click-2v8x"));
  EXPECT_EQ(packaged_sound_lookup("sfx-pluck-k6xs")->name, "Pluck");
  EXPECT_EQ(packaged_sound_lookup("sfx-pluck-k6xs")->category, "Texture");
  // These cover a change of case throughout, in one letter, one character too few, one too many,
  // and no text, so neither case folding nor prefix matching would pass.
  for (const char* id : {"SFX-CLICK-2V8X", "sfx-click-2v8X", "sfx-click-2v8", "sfx-click-2v8xx", ""})
    EXPECT_FALSE(packaged_sound_lookup(id)) << id;
}

TEST(PackagedSounds, DurationsAreReducedFractions) {
  struct Case {
    const char* id;
    core::Time expect;
  };
  // 4662 frames at 48,000 Hz are 4662/48000 s, which divided by 6 gives 777/8000. 48002/48000
  // halves to 24001/24000.
  for (const Case c : {Case{"sfx-click-2v8x", {777, 8000}}, Case{"sfx-scroll-x4hm", {24001, 24000}}}) {
    auto decoded = decode_audio_bytes(packaged_sound_lookup(c.id)->data, "flac");
    ASSERT_TRUE(decoded);
    const auto buffer = audio::AudioBuffer::from_pcm(std::move(decoded->samples), decoded->header.channels);
    const core::Time d = buffer_duration(buffer);
    EXPECT_EQ(d.num, c.expect.num) << c.id;
    EXPECT_EQ(d.den, c.expect.den) << c.id;
  }
  // One sample can't fill a stereo frame, so the length is zero, and zero must reduce to 0/1
  // rather than keep the rate as its denominator.
  const auto empty = audio::AudioBuffer::from_pcm({1}, 2);
  EXPECT_EQ(buffer_duration(empty).num, 0);
  EXPECT_EQ(buffer_duration(empty).den, 1u);
}

}  // namespace
}  // namespace quarn::ingest
