// The real whisper.cpp engine on the generated random-weight model: nothing here can
// judge recognition, only that the file loads, decodes and reports as it should.
#include "quarn/transcribe/whisper_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <ggml.h>
#include <gguf.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "quarn/audio/speech_chunks.hpp"
#include "quarn/log/log.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/worker.hpp"

namespace quarn::transcribe {
namespace {

namespace fs = std::filesystem;

// The path comes from a macro that the build has to define as a string.
const fs::path kModel = QUARN_TEST_SPEECH_MODEL;

// Sine bursts with silences between, made by ffmpeg as 16 kHz mono floats.
std::vector<float> generated_bursts(const fs::path& dir) {
  // The raw format has no header, so the file size divided by sizeof(float) is the sample count: 5
  // s at 16 kHz gives 80,000 samples in 320,000 bytes.
  const fs::path raw = dir / "bursts.f32";
  // Tone plays where t mod 2 is under 1.2 and t is over 0.5: from 0.5 to 1.2 s, 2 to 3.2 s and 4
  // to 5 s. The escaped commas belong to the expression; unescaped, ffmpeg would read them as
  // separators between filters.
  auto made = test::make_media({"-f", "lavfi", "-i",
                                "aevalsrc=if(lt(mod(t\\,2)\\,1.2)*gt(t\\,0.5)\\,0.4*sin(2*PI*330*t)\\,0):s=16000:d=5",
                                "-ac", "1", "-f", "f32le", raw.string()});
  EXPECT_TRUE(made) << made.error().message();
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> s(fs::file_size(raw) / sizeof(float));
  in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
  return s;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On failure it returns
// null, so callers check the pointer with ASSERT before using it.
std::unique_ptr<Transcriber> load_or_fail() {
  auto engine = load_whisper_model(kModel, "tiny.en", "en", 2);
  EXPECT_TRUE(engine) << engine.error().message();
  return engine ? std::move(*engine) : nullptr;
}

TEST(WhisperEngine, GeneratedModelIsSmall) {
  ASSERT_TRUE(fs::is_regular_file(kModel));
  // 20 << 20 is 20,971,520 bytes, or 20 MiB.
  EXPECT_LT(fs::file_size(kModel), 20u << 20);
}

TEST(WhisperEngine, TranscribesBurstsWithWordsInsideTheirRegions) {
  // Static, so the log folders outlive the test body.
  static test::ScratchDir dir("whisper-engine");
  log::init_logging(log::LogConfig::create(dir / "logs", dir / "reports", "test"));
  auto engine = load_or_fail();
  ASSERT_NE(engine, nullptr);
  // The id is the one passed to the loader, not something read from the generated file.
  EXPECT_EQ(engine->model_id(), "tiny.en");
  const auto samples = generated_bursts(dir.path());
  const audio::SilenceParams params;
  std::vector<float> progress;
  auto t = transcribe_speech_regions(
      samples, params, *engine, [] { return false; }, [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->language, "en");
  EXPECT_EQ(t->model, "tiny.en");
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], 0.0f);
    EXPECT_LE(progress[i], 1.0f);
    // Equal neighbours are allowed: progress may stand still but not go back.
    if (i > 0) EXPECT_GE(progress[i], progress[i - 1]) << "at " << i;
  }
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_FALSE(t->words.empty()) << "the fixed seed and audio give words";
  // Cuts the same samples with the same parameters as the run above, so these are the regions the
  // words have to fit. Different parameters here would make the check below meaningless.
  const auto regions = audio::speech_chunks(samples, params);
  ASSERT_GE(regions.size(), 2u);
  for (const auto& w : t->words) {
    EXPECT_GT(w.range.duration, core::Time::create(0, 1)) << w.text;
    EXPECT_GE(w.confidence, 0.0f);
    EXPECT_LE(w.confidence, 1.0f);
    // Both ends must lie in one and the same region, borders included; a word reaching across a
    // silence into the next region fails.
    const bool inside = std::any_of(regions.begin(), regions.end(), [&](const core::TimeRange& r) {
      return r.start <= w.range.start && w.range.end() <= r.end();
    });
    EXPECT_TRUE(inside) << w.text << " at " << w.range.start.as_secs_f64();
  }
  // The library's own lines reach the run log.
  bool whisper_seen = false;
  for (const auto& r : log::breadcrumbs(512)) whisper_seen = whisper_seen || r.target == "quarn_transcribe::whisper";
  EXPECT_TRUE(whisper_seen);
}

// Nothing in a CPU decode of this model makes ggml speak, so the test asks it to: its
// object listing is an info line, a refused buffer an error line. A model loaded after
// the hooks went in (whisper then points ggml's log at its own callback) changes none
// of that, whichever test of this process loaded one before.
TEST(WhisperEngine, GgmlLinesReachTheRunLogAndTheLastErrorStaysWithItsThread) {
  static test::ScratchDir dir("whisper-ggml-log");
  log::init_logging(log::LogConfig::create(dir / "logs", dir / "reports", "test"));
  install_engine_log_hooks();
  ASSERT_NE(load_or_fail(), nullptr);
  // A 16 KiB context that ggml allocates itself (null buffer) and that holds only tensor
  // descriptions, no data (no_alloc is true).
  ggml_context* ctx = ggml_init({16 * 1024, nullptr, true});
  ASSERT_NE(ctx, nullptr);
  // Gives the listing below an object to print.
  ggml_new_tensor_1d(ctx, GGML_TYPE_F32, 4);
  ggml_print_objects(ctx);
  ggml_free(ctx);
  const char junk[] = "certainly not a gguf file";
  // The text does not start with the GGUF magic, so parsing stops there, returns null and logs the
  // error looked for below.
  EXPECT_EQ(gguf_init_from_buffer(junk, sizeof junk, {true, nullptr}), nullptr);
  // Read on the thread that made the failing call, since the last error is kept per thread.
  const std::string error = engine_error_text();
  EXPECT_NE(error.find("magic"), std::string::npos) << error;
  // Starting from "unset" tells a thread that read an empty error from one that never wrote. The
  // join comes before the read, so there is no race on the string.
  std::string elsewhere = "unset";
  std::thread([&] { elsewhere = engine_error_text(); }).join();
  EXPECT_EQ(elsewhere, "") << "another thread has its own last error";

  bool listing = false, refusal = false;
  for (const auto& r : log::breadcrumbs(512)) {
    if (r.target != "quarn_transcribe::ggml") continue;
    listing = listing || (r.level == log::Level::info && r.message.find("objects in context") != std::string::npos);
    // The logged text must equal engine_error_text() exactly, so both have to treat line ends the
    // same way.
    refusal = refusal || (r.level == log::Level::error && r.message == error);
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << "one record per line";
  }
  EXPECT_TRUE(listing);
  EXPECT_TRUE(refusal);
}

TEST(WhisperEngine, CancelFromTheFirstProgressGivesCancelled) {
  static test::ScratchDir dir("whisper-cancel");
  auto engine = load_or_fail();
  ASSERT_NE(engine, nullptr);
  // Atomic, so the two callbacks may run on different threads. The first progress call sets it,
  // and the next poll of the cancel check ends the decode with an error instead of partial words.
  std::atomic<bool> cancel{false};
  auto words = engine->transcribe(
      generated_bursts(dir.path()), [&] { return cancel.load(); }, [&](float) { cancel = true; });
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, TranscribeError::Kind::Cancelled);
}

TEST(WhisperEngine, ShortUtterancesArePaddedNotDropped) {
  auto engine = load_or_fail();
  ASSERT_NE(engine, nullptr);
  std::vector<float> tiny(800);  // 50 ms, under the library's minimum
  // 0.13 radians per sample at 16 kHz is a tone of about 331 Hz.
  for (std::size_t i = 0; i < tiny.size(); ++i) tiny[i] = 0.4f * std::sin(static_cast<float>(i) * 0.13f);
  // Success alone would prove little, because dropping the input could also give an empty word
  // list. A progress call shows that the decode ran.
  bool progressed = false;
  auto words = engine->transcribe(
      tiny, [] { return false; }, [&](float) { progressed = true; });
  ASSERT_TRUE(words) << words.error().message();
  EXPECT_TRUE(progressed) << "the decode ran";
}

// A broken model file, loaded in a child so that a library abort cannot end this
// binary; the child exits 0 only for an "engine: load" failure.
void expect_load_failure(const fs::path& file) {
  // The child prints the outcome to stderr, which the pattern on the last line is matched against.
  // It exits 0 only if the message names this file after "engine: load "; a successful load exits
  // 1, and an abort ends it by a signal, which fails the check too.
  EXPECT_EXIT(
      {
        auto r = load_whisper_model(file, "tiny.en", "en", 1);
        std::fprintf(stderr, "%s\n", r ? "loaded" : r.error().message().c_str());
        std::fflush(stderr);
        std::_Exit(!r && r.error().message().starts_with("engine: load " + file.string() + ": ") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "engine: load ");
}

std::string model_bytes() {
  std::ifstream in(kModel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WhisperEngineDeathTest, BrokenFilesFailToLoad) {
  // In this style the child starts the test binary afresh and runs this test again up to the
  // statement under test, instead of going on from a bare fork, which is unreliable once a process
  // has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static test::ScratchDir dir("whisper-broken");
  const std::string bytes = model_bytes();
  const auto write = [&](const char* name, std::string content) {
    const fs::path p = dir / name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is handed to the loader.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  };
  std::string wrong_magic = bytes;
  // An XOR with a non-zero value changes the byte whatever it was, so the magic is sure to be
  // wrong.
  wrong_magic[0] ^= 0x5a;
  expect_load_failure(write("magic.bin", wrong_magic));
  // Keeps 24 bytes: the 4-byte magic and five 4-byte header fields, so the file ends inside the
  // header.
  expect_load_failure(write("hparams.bin", bytes.substr(0, 4 + 5 * 4)));
  // Half of the file gets the loader past the header, then the data runs out.
  expect_load_failure(write("tensors.bin", bytes.substr(0, bytes.size() / 2)));
}

TEST(WhisperEngine, ASecondJobAfterALoadFailureNamesTheEarlierFailure) {
  static test::ScratchDir dir("whisper-second-job");
  const fs::path bad = dir / "bad.bin";
  std::ofstream(bad, std::ios::binary) << "not a model at all";
  auto worker = spawn_transcribe_worker(audio::SilenceParams{}, transcriber_factory(bad, "tiny.en", 1));
  ASSERT_TRUE(worker);
  // One second of tone at 16 kHz, so both jobs carry sound and not silence.
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(static_cast<float>(i) * 0.13f);
  ASSERT_TRUE(send_transcribe_job(*worker, "a", tone, 0));
  ASSERT_TRUE(send_transcribe_job(*worker, "b", tone, 1));
  std::vector<std::string> failures;
  // Blocks on the event queue and skips the events that are not failures, until both jobs have
  // failed. They run in the order sent, so failures[0] belongs to "a".
  while (failures.size() < 2) {
    auto e = worker->events.recv();
    ASSERT_TRUE(e);
    if (auto* f = std::get_if<TranscribeFailed>(&*e)) failures.push_back(f->error);
  }
  EXPECT_TRUE(failures[0].starts_with("engine: load " + bad.string() + ": ")) << failures[0];
  // The load is not tried again: the second job gets a fixed text without the cause.
  EXPECT_EQ(failures[1], "engine failed to load earlier in this session");
}

// The processors this thread may run on, not the machine's: a thread pinned to a few
// of them counts those.
TEST(WhisperEngine, ThreadCountLeavesTwoOfTheAllowedProcessorsFree) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // Takes up to four processors from the allowed set, which need not start at 0 when the tests
  // themselves run pinned.
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 4; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    // Stays 0 if the pinning fails, which the check below then reports, as the expected count is
    // at least 1.
    std::int32_t counted = 0;
    // A thread of its own is pinned, because sched_setaffinity with pid 0 changes the calling
    // thread; the test's thread keeps its processors.
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) == 0) counted = transcriber_thread_count();
    }).join();
    // With 1, 2 or 3 processors the result is 1, since it never falls below that; with 4 it is 4 -
    // 2 = 2.
    EXPECT_EQ(counted, std::max<std::int32_t>(static_cast<std::int32_t>(n) - 2, 1)) << n << " processors";
  }
}

}  // namespace
}  // namespace quarn::transcribe
