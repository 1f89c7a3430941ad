/*
 * Drives the transcription worker with a fake engine, then checks the audio preparation on its
 * own. Jobs go in through the send functions and come back as events, which next_event polls for
 * and job_events gathers up to the one that ends a job. The fake engine and its factory run on the
 * worker's side and count their calls in a Counters object shared with the test, so that object is
 * declared before the worker and outlives it. The audio tests need no worker: they cover the mix
 * to mono, the conversion to engine samples, and loading through the cache on disk.
 */
#include "quarn/transcribe/worker.hpp"

#include <chrono>
#include <cmath>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/prepare.hpp"

namespace quarn::transcribe {
namespace {

using namespace std::chrono_literals;

// Half a second of tone between silences, `bursts` times.
std::vector<float> bursts(int count) {
  // Each burst adds 8000 silent and 8000 tone samples, and a last silence closes the row:
  // bursts(3) has 3 * 16000 + 8000 = 56,000 samples, 3.5 s at 16 kHz, with tones starting at 0.5,
  // 1.5 and 2.5 s.
  std::vector<float> s;
  for (int b = 0; b < count; ++b) {
    s.insert(s.end(), 8000, 0.0f);
    for (int i = 0; i < 8000; ++i) s.push_back(0.5f * std::sin(static_cast<float>(i) * 0.2f));
  }
  s.insert(s.end(), 8000, 0.0f);
  return s;
}

// An engine that finds one word per region, or holds the region until it is
// cancelled, or throws.
struct FakeEngine final : Transcriber {
  enum class Mode { Word, HoldUntilCancelled, Throw } mode = Mode::Word;
  // Not owned, and may be null when nobody counts. It is raised before the mode is looked at, so
  // calls that throw or are cancelled count as well.
  std::atomic<int>* calls = nullptr;

  std::expected<std::vector<core::Word>, TranscribeError> transcribe(std::span<const float>,
                                                                     const CancelCheck& cancelled,
                                                                     const ProgressFn& progress) override {
    if (calls) ++*calls;
    if (mode == Mode::Throw) throw std::runtime_error("the fake engine broke");
    if (mode == Mode::HoldUntilCancelled) {
      // Reported before the wait starts, so a test that sees this progress knows the engine is
      // inside a region.
      progress(0.5f);
      while (!cancelled()) std::this_thread::sleep_for(1ms);
      return std::unexpected(TranscribeError::cancelled());
    }
    progress(0.5f);
    // The word runs from 0 to 0.1 s counted from the region's start; moving it to source time is
    // the worker's part.
    return std::vector<core::Word>{
        {"word", core::TimeRange::create(core::Time::create(0, 1), core::Time::create(1, 10)), 0.5f, false}};
  }
  std::string model_id() const override { return "fake"; }
  std::string language() const override { return "en"; }
};

// Atomic because the worker raises the counts while the test reads them.
struct Counters {
  std::atomic<int> factory_calls{0};
  std::atomic<int> engine_calls{0};
};

TranscriberFactory fake_factory(Counters& c, FakeEngine::Mode mode) {
  // Captures the counters by reference, so they must live as long as the worker that holds this
  // factory.
  return [&c, mode]() -> std::expected<std::unique_ptr<Transcriber>, TranscribeError> {
    ++c.factory_calls;
    auto e = std::make_unique<FakeEngine>();
    e->mode = mode;
    e->calls = &c.engine_calls;
    return e;
  };
}

// Waits for the next event; fails the test after 20 s.
TranscribeEvent next_event(TranscribeWorker& w) {
  // The steady clock keeps the limit at 20 s even if the system time is changed.
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::optional<TranscribeEvent> e;
  while (std::chrono::steady_clock::now() < until) {
    // Polls instead of blocking, so a stuck worker becomes a test failure and not a hang. Every
    // result other than a value is taken as nothing yet.
    if (w.events.try_recv(e) == log::TryRecv::Value) return std::move(*e);
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "no event within 20 s";
  // An ending event, so that job_events stops too instead of waiting another 20 s for each further
  // event.
  return TranscribeFailed{"", "timeout"};
}

// The events of one job up to and including its end.
std::vector<TranscribeEvent> job_events(TranscribeWorker& w) {
  std::vector<TranscribeEvent> out;
  for (;;) {
    out.push_back(next_event(w));
    const auto& e = out.back();
    // Each event other than started and progress ends the job. This can split the stream into jobs
    // because the worker finishes one before it reports on the next.
    if (!std::holds_alternative<TranscribeStarted>(e) && !std::holds_alternative<TranscribeProgress>(e)) return out;
  }
}

template <class E>
bool ends_with(const std::vector<TranscribeEvent>& events) {
  return !events.empty() && std::holds_alternative<E>(events.back());
}

TEST(TranscribeWorker, CancelEndsTheRunningAndQueuedJobsAndANewStartRuns) {
  Counters c;
  // The engine holds its region until cancelled, so s0 is sure to be running and s1 and s2 to be
  // queued when the cancel comes.
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::HoldUntilCancelled));
  ASSERT_TRUE(worker);
  for (std::uint32_t i = 0; i < 3; ++i)
    ASSERT_TRUE(send_transcribe_job(*worker, "s" + std::to_string(i), bursts(2), i));
  ASSERT_TRUE(std::holds_alternative<TranscribeStarted>(next_event(*worker)));
  // The engine is holding the first region: wait for its progress, then cancel.
  ASSERT_TRUE(std::holds_alternative<TranscribeProgress>(next_event(*worker)));
  cancel_transcriptions(*worker);
  std::vector<std::string> cancelled;
  // Late progress of s0 is let through, but a started event fails the test: queued jobs must end
  // as cancelled without ever starting.
  while (cancelled.size() < 3) {
    auto e = next_event(*worker);
    if (auto* x = std::get_if<TranscribeCancelled>(&e))
      cancelled.push_back(x->source);
    else if (!std::holds_alternative<TranscribeProgress>(e))
      FAIL() << "event " << e.index() << " after the cancel";
  }
  EXPECT_EQ(cancelled, (std::vector<std::string>{"s0", "s1", "s2"}));
  // The one call is the first region of s0; its second region was not tried either.
  EXPECT_EQ(c.engine_calls.load(), 1) << "the queued jobs never ran";

  // A start after the cancel runs normally (the flag is cleared at its start).
  ASSERT_TRUE(send_transcribe_job(*worker, "s3", {}, 3));
  // The job has no samples and so no regions. That is what lets it finish, since the engine would
  // hold a region for good without a cancel.
  const auto events = job_events(*worker);
  ASSERT_TRUE(ends_with<TranscribeDone>(events));
  EXPECT_EQ(std::get<TranscribeDone>(events.back()).index, 3u);
}

TEST(TranscribeWorker, CancelLandingBeforeTheFlagIsClearedStillCancels) {
  Counters c;
  // `checked` tells the test that the worker has reached the hook, and `cancelled` keeps it there
  // until the cancel is made. Both serve a single pass: a second job would count `checked` below
  // zero, which std::latch does not allow.
  std::latch checked(1), cancelled(1);
  WorkerHooks hooks;
  hooks.after_generation_check = [&] {
    checked.count_down();
    cancelled.wait();
  };
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::Word), hooks);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(send_transcribe_job(*worker, "a", bursts(3), 0));
  checked.wait();
  cancel_transcriptions(*worker);  // between the generation check and the flag's clearing
  // Released only after the cancel, so the worker clears its flag with the cancel already made.
  // The job must still notice it before the first region, hence no engine calls.
  cancelled.count_down();
  const auto events = job_events(*worker);
  EXPECT_TRUE(ends_with<TranscribeCancelled>(events));
  EXPECT_EQ(c.engine_calls.load(), 0);
}

TEST(TranscribeWorker, SilenceGivesNoWordsAndNoProgress) {
  Counters c;
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::Word));
  ASSERT_TRUE(worker);
  // Three seconds of zeros: no region is found, so the engine is never asked.
  ASSERT_TRUE(send_transcribe_job(*worker, "quiet", std::vector<float>(48000, 0.0f), 0));
  const auto events = job_events(*worker);
  // Exactly started and done, with no progress between. The transcript still names the model,
  // although the engine transcribed nothing.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TranscribeStarted>(events[0]));
  ASSERT_TRUE(ends_with<TranscribeDone>(events));
  const auto& t = std::get<TranscribeDone>(events.back()).transcript;
  EXPECT_TRUE(t.words.empty());
  EXPECT_EQ(t.model, "fake");
  EXPECT_EQ(c.engine_calls.load(), 0);
}

TEST(TranscribeWorker, WordsLandInSourceTimeWithRisingProgress) {
  Counters c;
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::Word));
  ASSERT_TRUE(worker);
  ASSERT_TRUE(send_transcribe_job(*worker, "a", bursts(3), 0));
  const auto events = job_events(*worker);
  ASSERT_TRUE(ends_with<TranscribeDone>(events));
  // The fake reports 0.5 in every region, so passing its values on unchanged would never reach 1.
  // The worker has to turn them into a share of the whole job.
  float last = 0.0f;
  for (const auto& e : events)
    if (const auto* p = std::get_if<TranscribeProgress>(&e)) {
      EXPECT_GE(p->fraction, last);
      EXPECT_LE(p->fraction, 1.0f);
      last = p->fraction;
    }
  EXPECT_FLOAT_EQ(last, 1.0f);
  const auto& words = std::get<TranscribeDone>(events.back()).transcript.words;
  ASSERT_EQ(words.size(), 3u) << "one per burst";
  // The fake gives each word the same start within its region, so strictly rising starts show that
  // the region's own start was added.
  for (std::size_t i = 1; i < words.size(); ++i) EXPECT_LT(words[i - 1].range.start, words[i].range.start);
  // The first burst starts at 0.5 s; the region's padding moves its start a little earlier.
  EXPECT_NEAR(words[0].range.start.as_secs_f64(), 0.5, 0.1);
}

TEST(TranscribeWorker, EngineExceptionFailsTheJobAndTheWorkerGoesOn) {
  Counters c;
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::Throw));
  ASSERT_TRUE(worker);
  // The second round shows that the worker survived the exception of the first and takes another
  // job.
  for (std::uint32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(send_transcribe_job(*worker, "a", bursts(1), i));
    const auto events = job_events(*worker);
    ASSERT_TRUE(ends_with<TranscribeFailed>(events));
    EXPECT_EQ(std::get<TranscribeFailed>(events.back()).error, "engine: the fake engine broke");
  }
  // The engine is kept after it throws: two jobs, one factory call. Only a failed load ends its
  // use, as the next test shows.
  EXPECT_EQ(c.factory_calls.load(), 1);
}

TEST(TranscribeWorker, AFailedLoadIsReportedOnceWithItsCause) {
  // Declared before the worker, whose factory holds a reference to it.
  std::atomic<int> calls{0};
  auto worker = spawn_transcribe_worker(audio::SilenceParams{},
                                        [&]() -> std::expected<std::unique_ptr<Transcriber>, TranscribeError> {
                                          ++calls;
                                          return std::unexpected(TranscribeError::engine("load /m.bin: bad magic"));
                                        });
  ASSERT_TRUE(worker);
  ASSERT_TRUE(send_transcribe_job(*worker, "a", bursts(1), 0));
  // Queued without waiting for the first job to fail; the worker must remember the failed load by
  // itself.
  ASSERT_TRUE(send_transcribe_job(*worker, "b", bursts(1), 1));
  auto first = job_events(*worker);
  auto second = job_events(*worker);
  ASSERT_TRUE(ends_with<TranscribeFailed>(first));
  ASSERT_TRUE(ends_with<TranscribeFailed>(second));
  EXPECT_EQ(std::get<TranscribeFailed>(first.back()).error, "engine: load /m.bin: bad magic");
  // Only the first job carries the cause; later ones get this fixed text, and the factory is not
  // called again.
  EXPECT_EQ(std::get<TranscribeFailed>(second.back()).error, "engine failed to load earlier in this session");
  EXPECT_EQ(calls.load(), 1);
}

TEST(TranscribeWorker, ASourceWithoutReadableSoundFailsItsJobOnly) {
  Counters c;
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, fake_factory(c, FakeEngine::Mode::Word));
  ASSERT_TRUE(worker);
  // Sending succeeds although the file does not exist: the source is read when the job runs, so
  // the error arrives as that job's event.
  ASSERT_TRUE(send_transcribe_source(*worker, "gone", "/nonexistent/quarn/talk.wav", 0));
  ASSERT_TRUE(send_transcribe_job(*worker, "next", bursts(1), 1));
  const auto failed = job_events(*worker);
  ASSERT_TRUE(ends_with<TranscribeFailed>(failed));
  // Only the prefix is fixed; what follows is the cause of the failed read.
  EXPECT_TRUE(std::get<TranscribeFailed>(failed.back()).error.starts_with("no audio to transcribe: "))
      << std::get<TranscribeFailed>(failed.back()).error;
  EXPECT_TRUE(ends_with<TranscribeDone>(job_events(*worker)));
}

TEST(TranscriptionAudio, MonoMixTruncatesTowardZero) {
  const std::vector<std::int16_t> stereo{3, 4, 3, -4, -3, -4, 7};  // the last frame is incomplete
  // The pairs give 7 / 2 = 3, -1 / 2 = 0 and -7 / 2 = -3. Rounding down would give -1 and -4 for
  // the last two. The lone 7 has no partner and is dropped.
  EXPECT_EQ(mix_to_mono(stereo, 2), (std::vector<std::int16_t>{3, 0, -3}));
  const std::vector<std::int16_t> mono{1, -2, 3};
  EXPECT_EQ(mix_to_mono(mono, 1), mono);
  // A channel count of 0 is treated as mono, not divided by.
  EXPECT_EQ(mix_to_mono(mono, 0), mono);
  // 32767 + 32767 is 65,534, too large for 16 bits, so the sum must be made in a wider type before
  // it is halved.
  const std::vector<std::int16_t> full{32767, 32767, -32768, -32768};
  EXPECT_EQ(mix_to_mono(full, 2), (std::vector<std::int16_t>{32767, -32768}));
}

TEST(TranscriptionAudio, EngineSamplesAreAThirdAsManyScaledFloats) {
  std::vector<std::int16_t> stereo(2 * 48000);
  // 16384 is half of full scale (32768), hence the 0.5 expected below.
  for (std::size_t f = 0; f < 48000; ++f) stereo[2 * f] = stereo[2 * f + 1] = 16384;
  const auto out = engine_samples(stereo, 2);
  ASSERT_EQ(out.size(), 16000u);
  // Looks at the middle of the output, away from the edges, where a resampling filter has not
  // settled.
  EXPECT_NEAR(out[8000], 0.5f, 1e-3f);
  // A mono source takes the same road without the mix.
  const std::vector<std::int16_t> mono(48000, 16384);
  // Two equal channels mix to the same values as the mono source, so the results must be identical
  // and not just close.
  EXPECT_EQ(engine_samples(mono, 1), out);
  EXPECT_EQ(engine_samples(mono, 0), out);
}

// The worker's road reads the cache body in pieces: it must give exactly what the
// whole-buffer conversion gives, when it builds the pair, when it reads it, and when
// the body on disk was cut short (a rebuild, not an error).
TEST(TranscriptionAudio, ReadingTheCacheInPiecesGivesTheWholeBuffersSamples) {
  const test::ScratchDir dir("quarn-transcribe-prep");
  struct Case {
    const char* name;
    const char* filter;
  };
  for (const Case c :
       {Case{"stereo.wav", "sine=frequency=440:sample_rate=44100:duration=3,aformat=channel_layouts=stereo"},
        Case{"mono.wav", "sine=frequency=300:sample_rate=48000:duration=2"}}) {
    SCOPED_TRACE(c.name);
    const auto src = dir / c.name;
    ASSERT_TRUE(test::make_media(test::split_args(std::string("-f lavfi -i ") + c.filter + " " + src.string())));
    // An empty cache for each source, so the first load has to build it.
    const auto root = dir.fresh_subdir("cache");
    auto built = load_transcription_audio(src, root);
    ASSERT_TRUE(built.has_value()) << built.error().message();
    auto whole = ingest::load_or_build_pcm_cache(src, root);
    ASSERT_TRUE(whole.has_value());
    // The reference result: the whole cached buffer converted in one go.
    const std::vector<float> expected = engine_samples(whole->samples(), whole->channels());
    EXPECT_GT(expected.size(), 16000u);
    // Exact equality of floats, so the conversion in pieces must carry its state across the
    // borders between them; starting afresh at each piece would show here.
    EXPECT_EQ(*built, expected);
    // Nothing was changed since the build, so this load finds the cache in place.
    auto read = load_transcription_audio(src, root);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, expected);
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().extension() == ".pcm") std::filesystem::resize_file(entry.path(), 1000);
    // The body now has 1000 bytes, far too few for seconds of sound. The load must notice that and
    // build again from the source instead of returning the short audio.
    auto rebuilt = load_transcription_audio(src, root);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(*rebuilt, expected);
  }
  // With no source to build from, the load gives an error.
  EXPECT_FALSE(load_transcription_audio(dir / "missing.wav", dir / "cache").has_value());
}

}  // namespace
}  // namespace quarn::transcribe
