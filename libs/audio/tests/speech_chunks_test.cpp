/*
 * Feeds generated tone bursts through speech chunking and silence analysis. The first tests pass
 * 16 kHz mono samples to speech_chunks, then check the helpers that cut out a chunk's samples and
 * move its words back to source time. The later ones analyse 48 kHz stereo segments, first
 * directly and then through SilenceJob, which is started, polled until it gives a status, and then
 * told that the timeline changed. Most expected times follow from the default SilenceParams, so a
 * changed default moves them.
 */
#include "quarn/audio/speech_chunks.hpp"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/audio/silence_job.hpp"

using quarn::audio::retime_chunk_words;
using quarn::audio::SilenceParams;
using quarn::audio::speech_chunks;
using quarn::audio::time_range_to_samples_16k;
using quarn::core::Time;
using quarn::core::TimeRange;
using quarn::core::Word;

namespace {

// 16 kHz mono: silence with tone bursts; each burst is (start ms, end ms).
std::vector<float> speech(uint32_t total_ms, const std::vector<std::pair<uint32_t, uint32_t>>& on) {
  // 16 kHz is 16 samples per millisecond, so 4000 ms make 64000 samples.
  std::vector<float> s(16 * static_cast<size_t>(total_ms), 0.0f);
  for (auto [a, b] : on) {
    // The second bound lets a burst reach past the end; it is cut there.
    for (size_t i = 16 * static_cast<size_t>(a); i < 16 * static_cast<size_t>(b) && i < s.size(); ++i) {
      s[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 300.0 * static_cast<double>(i) / 16000.0));
    }
  }
  return s;
}

Time ms(int64_t v) { return Time::from_millis(v); }

}  // namespace

TEST(SpeechChunks, DefaultsAreTheDocumentedRecord) {
  // Expected times below are worked out from these values: a burst at 1000 ms starts its range at
  // 950 because of the 50 ms head pad.
  const SilenceParams p;
  EXPECT_EQ(p.threshold_db, -35.0f);
  EXPECT_EQ(p.hysteresis_db, 4.0f);
  EXPECT_EQ(p.window_ms, 20u);
  EXPECT_EQ(p.hop_ms, 10u);
  EXPECT_EQ(p.min_silence_ms, 250u);
  EXPECT_EQ(p.min_speech_ms, 100u);
  EXPECT_EQ(p.pad_head_ms, 50u);
  EXPECT_EQ(p.pad_tail_ms, 80u);
  EXPECT_EQ(p.max_chunk, Time::create(28, 1));
  EXPECT_EQ(p.max_gap, Time::create(1, 4));
}

TEST(SpeechChunks, JoinsNeighboursWithinGapAndLengthLimits) {
  // With padding, words 1.0-1.87 and 2.2-2.92 s become ranges 0.95-1.95 and 2.15-3.0:
  // a 0.2 s gap, joined into one chunk.
  auto joined = speech_chunks(speech(4000, {{1000, 1870}, {2200, 2920}}), SilenceParams{});
  ASSERT_EQ(joined.size(), 1u);
  // The tolerances sit just above one 10 ms hop for the start and one 20 ms window for the end.
  EXPECT_NEAR(joined[0].start.as_secs_f64(), 0.95, 0.011);
  EXPECT_NEAR(joined[0].end().as_secs_f64(), 3.0, 0.021);

  // A pause longer than 1/4 s between ranges keeps two chunks.
  auto apart = speech_chunks(speech(5000, {{1000, 1500}, {2300, 2800}}), SilenceParams{});
  // The padded ranges run to about 1.58 s and from about 2.25 s, a gap of some 0.67 s.
  EXPECT_EQ(apart.size(), 2u);

  // Joining stops at the chunk limit; a single range longer than that stays one chunk.
  // (A wider max_gap lets two ranges 370 ms apart join at all.)
  SilenceParams wide_gap;
  wide_gap.max_gap = Time::create(1, 1);
  EXPECT_EQ(speech_chunks(speech(6000, {{1000, 2000}, {2500, 3500}}), wide_gap).size(), 1u);
  SilenceParams short_chunks = wide_gap;
  // Joined, the ranges would run from about 0.95 to 3.58 s. That is 2.63 s and over this limit, so
  // they stay apart although the gap is allowed.
  short_chunks.max_chunk = Time::create(2, 1);
  auto limited = speech_chunks(speech(6000, {{1000, 2000}, {2500, 3500}}), short_chunks);
  EXPECT_EQ(limited.size(), 2u);
  auto long_one = speech_chunks(speech(6000, {{500, 5000}}), short_chunks);
  ASSERT_EQ(long_one.size(), 1u);
  // The limit only stops joining; it does not split a range that is too long by itself.
  EXPECT_GT(long_one[0].duration, Time::create(2, 1));

  // Silence gives nothing.
  EXPECT_TRUE(speech_chunks(std::vector<float>(16000 * 3, 0.0f), SilenceParams{}).empty());
  EXPECT_TRUE(speech_chunks({}, SilenceParams{}).empty());
}

TEST(SpeechChunks, LimitsAreInclusive) {
  // Measure the two ranges apart, then set the limits to exactly their gap and joined
  // length: both limits admit equality.
  const auto samples = speech(4000, {{1000, 1500}, {1900, 2400}});
  SilenceParams p;
  // No gap is allowed here, so the two ranges come back separately and their real edges can be
  // read.
  p.max_gap = Time::create(0, 1);
  const auto apart = speech_chunks(samples, p);
  ASSERT_EQ(apart.size(), 2u);
  // The limits are taken from the measured edges, not from the burst times, because pads and the
  // hop grid shift the edges.
  p.max_gap = apart[1].start - apart[0].end();
  p.max_chunk = apart[1].end() - apart[0].start;
  const auto joined = speech_chunks(samples, p);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].start, apart[0].start);
  EXPECT_EQ(joined[0].end(), apart[1].end());
  // One 16 kHz sample less than the joined length is enough to refuse the join.
  p.max_chunk = p.max_chunk - Time::create(1, 16000);
  EXPECT_EQ(speech_chunks(samples, p).size(), 2u);
}

TEST(SpeechChunks, SlicesAreClampedToTheSamples) {
  std::vector<float> samples(30000);
  // Each sample holds its own index, so the values in a slice show where it was cut.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  const TimeRange chunk = TimeRange::create(Time::create(1, 2), Time::create(1, 1));
  auto slice = time_range_to_samples_16k(chunk, samples);
  ASSERT_EQ(slice.size(), 16000u);
  // The chunk starts at 0.5 s, which is sample 8000, and lasts 16000 samples, so the last one is
  // 23999.
  EXPECT_EQ(slice.front(), 8000.0f);
  EXPECT_EQ(slice.back(), 23999.0f);

  samples.resize(20000);
  slice = time_range_to_samples_16k(chunk, samples);
  // Only 20000 samples are left, and 20000 - 8000 = 12000.
  ASSERT_EQ(slice.size(), 12000u);
  EXPECT_EQ(slice.back(), 19999.0f);

  // A chunk wholly past the samples, or wholly before time zero, gives an empty slice.
  EXPECT_TRUE(time_range_to_samples_16k(TimeRange::create(Time::create(5, 1), Time::create(1, 1)), samples).empty());
  EXPECT_TRUE(time_range_to_samples_16k(TimeRange::create(Time::create(-1, 1), Time::create(1, 2)), samples).empty());
}

TEST(SpeechChunks, WordsMoveToSourceTimeAndAreCutAtTheChunkEnd) {
  const TimeRange chunk = TimeRange::create(Time::create(10, 1), ms(1200));
  std::vector<Word> words = {
      {"inside", TimeRange::create(ms(100), ms(200)), 0.9f, false},
      {"cut", TimeRange::create(ms(500), Time::create(1, 1)), 0.8f, false},
      {"at-end", TimeRange::create(ms(1200), ms(100)), 0.7f, false},
      {"empty", TimeRange::create(ms(300), Time::create(0, 1)), 0.5f, true},
  };
  const auto out = retime_chunk_words(chunk, words);
  // The word that starts exactly at the chunk's end and the word with no duration are both
  // dropped.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "inside");
  // Word times count from the chunk's start: 10 s + 100 ms = 10100 ms.
  EXPECT_EQ(out[0].range, TimeRange::create(ms(10100), ms(200)));
  EXPECT_EQ(out[1].text, "cut");
  EXPECT_EQ(out[1].range.start, ms(10500));
  // The word would run from 500 to 1500 ms, but the chunk ends at 1200, which leaves 700.
  EXPECT_EQ(out[1].range.duration, ms(700));
  EXPECT_EQ(out[1].confidence, 0.8f);
}

namespace {

quarn::audio::MixSegment segment_over(uint64_t length) {
  quarn::audio::MixSegment s;
  s.clip_id = "c1";
  s.source_key = "m1";
  s.length = length;
  return s;
}

// Both channels carry the same tone in frames on_from up to, but not including, on_to. The loop
// writes straight into pcm, so on_to must not be greater than frames.
std::shared_ptr<const quarn::audio::AudioBufferMap> tone_bursts_48k(uint64_t frames, uint64_t on_from, uint64_t on_to) {
  std::vector<int16_t> pcm(frames * 2, 0);
  for (uint64_t i = on_from; i < on_to; ++i) {
    const auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    pcm[2 * i] = v;
    pcm[2 * i + 1] = v;
  }
  auto map = std::make_shared<quarn::audio::AudioBufferMap>();
  (*map)["m1"] =
      std::make_shared<const quarn::audio::AudioBuffer>(quarn::audio::AudioBuffer::from_pcm(std::move(pcm), 2));
  return map;
}

}  // namespace

TEST(SequenceSilence, MixedSegmentsAreAnalysed) {
  const uint64_t total = 48000 * 3;
  auto buffers = tone_bursts_48k(total, 48000, 96000);
  const std::vector<quarn::audio::MixSegment> segments = {segment_over(total)};
  const auto a = quarn::audio::detect_sequence_silence(segments, *buffers, total, SilenceParams{});
  ASSERT_EQ(a.sound.size(), 1u);
  // The tone starts at frame 48000 and the 50 ms head pad is 2400 frames; the tolerance of 480 is
  // one hop.
  EXPECT_NEAR(static_cast<double>(a.sound[0].start_frame), 48000.0 - 2400.0, 480.0);
  EXPECT_EQ(a.silence.size(), 2u);
}

TEST(SilenceJob, StatusFlowFromStartToResult) {
  quarn::audio::SilenceJob job;
  EXPECT_EQ(job.start({}, nullptr, 48000, SilenceParams{}), "No audio on the timeline");
  const uint64_t total = 48000 * 3;
  auto buffers = tone_bursts_48k(total, 48000, 96000);
  // A zero length is refused with the same text as having no segments. Neither refusal leaves the
  // job busy, so the next start is accepted.
  EXPECT_EQ(job.start({segment_over(total)}, buffers, 0, SilenceParams{}), "No audio on the timeline");
  EXPECT_EQ(job.start({segment_over(total)}, buffers, total, SilenceParams{}),
            "Analyzing the timeline for silence\u2026");
  EXPECT_EQ(job.start({segment_over(total)}, buffers, total, SilenceParams{}), "Already analyzing");

  std::optional<std::string> status;
  // poll() returns nothing until there is a status to show. The loop allows about 1000 * 5 ms = 5
  // s before the test fails.
  for (int i = 0; i < 1000 && !status; ++i) {
    status = job.poll();
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, "Found 2 silent regions (1 speech) - shown in red on the timeline");
  ASSERT_TRUE(job.result());
  EXPECT_EQ(quarn::audio::silence_summary(*job.result()), "2 silent / 1 speech regions");
  ASSERT_EQ(job.silent_ranges().size(), 2u);
  EXPECT_EQ(job.silent_ranges()[0].start, Time::create(0, 1));

  // An edit drops the stored result; while running it abandons the analysis.
  EXPECT_FALSE(job.on_timeline_changed());
  // The call above returned no message because nothing was running, but the stored result is gone
  // all the same.
  EXPECT_FALSE(job.result());
  ASSERT_EQ(job.start({segment_over(total)}, buffers, total, SilenceParams{}),
            "Analyzing the timeline for silence\u2026");
  EXPECT_EQ(job.on_timeline_changed(), "Timeline changed - silence analysis discarded");
  EXPECT_FALSE(job.running());
  // Gives the abandoned analysis time to finish, so the checks below show that a late result is
  // not delivered.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(job.poll());
  EXPECT_FALSE(job.result());
}
