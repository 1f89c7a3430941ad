// Starting, cancelling and finishing transcriptions from the application, with an
// engine of the test's own behind the real worker, real media and the real cache.
#include "quarn/ui/app/transcription.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/transcribe/models/catalogue.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/transcribable_spans.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using transcribe::TranscribeError;

// One word per region; while `hold` is set, the region waits for its cancel.
struct FakeEngine final : transcribe::Transcriber {
  // The flag is shared with the fixture, so the test thread can flip it while the worker thread is
  // inside transcribe(), which is why it is atomic. It starts out null and transcribe()
  // dereferences it without a check, so the factory has to set it before handing the engine over.
  std::shared_ptr<std::atomic<bool>> hold;
  std::expected<std::vector<core::Word>, TranscribeError> transcribe(std::span<const float>,
                                                                     const transcribe::CancelCheck& cancelled,
                                                                     const transcribe::ProgressFn& progress) override {
    // Progress is reported before the wait, not after it: the cancel test waits for a value above
    // zero as its sign that a region has been entered and is being held. Reported after the loop,
    // it would never arrive while `hold` is set.
    progress(0.5f);
    while (hold->load()) {
      if (cancelled()) return std::unexpected(TranscribeError::cancelled());
      std::this_thread::sleep_for(1ms);
    }
    // The samples are ignored and the same single word comes back for each region, so the number
    // of words in a transcript equals the number of regions the audio was cut into.
    return std::vector<core::Word>{
        {"hello", core::TimeRange::create(core::Time::create(0, 1), core::Time::create(1, 10)), 0.95f, false}};
  }
  std::string model_id() const override { return "small.en"; }  // the configured default
  std::string language() const override { return "en"; }
};

struct Transcription : ::testing::Test {
  // Members are destroyed in reverse order, so the editor below goes before the directory its
  // cache and media lie in.
  test::ScratchDir dir{"transcription"};
  std::unique_ptr<Editor> app;
  fs::path source;
  std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);

  // Both roots point into this test's own directory before the settings or the editor are touched.
  // The last argument of setenv replaces the value an earlier test in the same process left
  // behind.
  void SetUp() override {
    ::setenv("QUARN_CACHE_DIR", (dir.path() / "cache").c_str(), 1);
    ::setenv("QUARN_CONFIG_DIR", (dir.path() / "config").c_str(), 1);
    // The settings record is the process's: an earlier test may have chosen another
    // model, under whose name the cache would then be looked up.
    core::settings::set_caption_model(std::string(transcribe::kDefaultSpeechModelId));
    source = dir.path() / "talk.wav";
    // The tone sounds where t mod 2 is below 1 and t is above 0.5. Over 4 s that gives two bursts,
    // 0.5 to 1 s and 2 to 3 s, with silence around them; the tests count on exactly two regions.
    // The commas inside the expression are escaped because a bare comma separates filters.
    ASSERT_TRUE(test::make_media({"-f", "lavfi", "-i",
                                  "aevalsrc=if(lt(mod(t\\,2)\\,1)*gt(t\\,0.5)\\,0.4*sin(2*PI*330*t)\\,0):s=48000:d=4",
                                  "-ac", "2", source.string()}));
    app = make_editor();
  }

  // Called a second time to play a restart: the ids and the file path are the same each time, so
  // the new editor can find what the old one cached. The three items share one file and differ
  // only by id.
  std::unique_ptr<Editor> make_editor() const {
    auto editor = Editor::create(std::nullopt);
    EXPECT_NE(editor, nullptr);
    core::Project& p = editor->edit.history.current();
    for (const char* id : {"m1", "m2", "m3"})
      p.media_bin.items[id] = core::MediaItem{.id = id, .file_path = source.string(), .has_audio = true};
    return editor;
  }

  transcribe::TranscriberFactory factory() const {
    // The flag is captured as a copy of the shared pointer, not through the fixture, so the lambda
    // and its engines keep it alive by themselves. Engines from repeated calls all obey the same
    // flag.
    return [h = hold]() -> std::expected<std::unique_ptr<transcribe::Transcriber>, TranscribeError> {
      auto e = std::make_unique<FakeEngine>();
      e->hold = h;
      return e;
    };
  }

  // Runs the frame loop's polling until `done` holds; fails after 20 s.
  template <class Done>
  void poll_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Results reach the editor only when the events are polled, so sleeping alone would never make
    // `done` true. The condition is tested first; if it holds already, nothing is polled.
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "status: " << app->edit.status_line;
      poll_transcription_events(*app);
      std::this_thread::sleep_for(1ms);
    }
  }
};

TEST_F(Transcription, FinishedTranscriptIsKeptCachedAndReadBackAfterARestart) {
  EXPECT_EQ(start_transcription_with(app->jobs, app->media, app->project(), {"m1"}, factory()), 1u);
  // The entry is there before the first poll, so the wait for an empty map below cannot succeed
  // before the job has run.
  EXPECT_TRUE(app->media.transcription_progress.contains("m1"));
  poll_until([&] { return app->media.transcription_progress.empty(); });
  EXPECT_EQ(app->edit.status_line, "Transcribed 1 source");
  ASSERT_TRUE(app->media.transcript_by_source.contains("m1"));
  const core::Transcript& kept = app->media.transcript_by_source.at("m1");
  EXPECT_EQ(kept.words.size(), 2u) << "one per burst";

  // Destroying the editor drops the transcript held in memory, which leaves the cache as the only
  // source. `kept` refers into that editor and must not be used from here on.
  app.reset();
  auto restarted = make_editor();
  auto cached = load_transcript_cache(restarted->project(), "m1");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->model, "small.en");
  ASSERT_EQ(cached->words.size(), 2u);
  EXPECT_EQ(cached->words[0].text, "hello");
  EXPECT_EQ(cached->words[0].confidence, 0.95f);
  EXPECT_FALSE(load_transcript_cache(restarted->project(), "unknown"));

  // The pane's list knows the source as transcribed from the cache alone; a source
  // whose file is gone has no cache entry.
  restarted->edit.history.current().media_bin.items["gone"] =
      core::MediaItem{.id = "gone", .file_path = (dir.path() / "gone.wav").string(), .has_audio = true};
  core::Sequence seq = core::Sequence::create("s", "S", core::RenderTarget::create_default());
  seq.tracks.push_back(core::Track::create("a1", core::TrackKind::Audio));
  seq.tracks[0].clips.mut() = {core::Clip::create("c1", "m1", core::Time::ZERO, core::Time::create(3, 1), {}),
                               core::Clip::create("c2", "gone", core::Time::ZERO, core::Time::create(1, 1), {})};
  const auto rows = transcribable_spans(restarted->media, restarted->project(), seq);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "m1");
  EXPECT_TRUE(rows[0].transcribed);
  EXPECT_EQ(rows[1].id, "gone");
  EXPECT_FALSE(rows[1].transcribed);
  // An empty transcript is enough: the entry's presence decides, not its words.
  restarted->media.transcript_by_source["gone"] = core::Transcript{};
  EXPECT_TRUE(transcribable_spans(restarted->media, restarted->project(), seq)[1].transcribed)
      << "a transcript held in memory counts";

  // With captions on, the restarted editor's pages come from the cached transcript.
  restarted->media.transcript_by_source.clear();
  seq.captions.enabled = true;
  // The sequence is copied into the project here, so captions have to be enabled on `seq` before
  // this line.
  restarted->edit.history.current().sequences = {seq};
  restarted->edit.active_sequence = 0;
  refresh_caption_pages(restarted->edit, restarted->media, restarted->captions);
  // The map was emptied above, so this entry can only have been put back by the refresh, which
  // loaded it from the cache.
  ASSERT_TRUE(restarted->media.transcript_by_source.contains("m1"));
  EXPECT_EQ(restarted->media.transcript_by_source.at("m1").words.size(), 2u);
  EXPECT_FALSE(restarted->captions.pages.pages.empty()) << "no caption pages from the cached transcript";
  EXPECT_FALSE(restarted->media.transcript_by_source.contains("gone"));
}

TEST_F(Transcription, CancelWithThreeQueuedEndsAllWithoutAFailureAndANewStartRuns) {
  // Set before the start; otherwise m1 could finish before the cancel is sent.
  hold->store(true);
  EXPECT_EQ(start_transcription_with(app->jobs, app->media, app->project(), {"m1", "m2", "m3"}, factory()), 3u);
  poll_until([&] { return app->media.transcription_progress.at("m1") > 0.0f; });
  cancel_transcription(app->jobs);
  // A single cancel has to clear the running m1 and also m2 and m3, which were still waiting
  // behind it.
  poll_until([&] { return app->media.transcription_progress.empty(); });
  EXPECT_EQ(app->edit.status_line.find("Transcription failed"), std::string::npos) << app->edit.status_line;
  EXPECT_TRUE(app->media.transcript_by_source.empty());

  // Released before the next start, or the new job would sit in the engine's loop until poll_until
  // gives up.
  hold->store(false);
  EXPECT_EQ(start_transcription_with(app->jobs, app->media, app->project(), {"m2"}, nullptr), 1u)
      << "the worker is kept";
  poll_until([&] { return app->media.transcription_progress.empty(); });
  EXPECT_EQ(app->edit.status_line, "Transcribed 1 source");
  EXPECT_TRUE(app->media.transcript_by_source.contains("m2"));
}

TEST_F(Transcription, NothingToStartMakesNoWorker) {
  EXPECT_EQ(start_transcription(app->jobs, app->media, app->project(), {}), 0u);
  EXPECT_EQ(start_transcription(app->jobs, app->media, app->project(), {"m1"}), 0u) << "no model is downloaded here";
  // Neither call may leave a worker behind.
  EXPECT_FALSE(app->jobs.transcriber);
  EXPECT_TRUE(app->media.transcription_progress.empty());
  // An id without media is skipped; the others are queued.
  EXPECT_EQ(start_transcription_with(app->jobs, app->media, app->project(), {"nothing", "m1"}, factory()), 1u);
  EXPECT_FALSE(app->media.transcription_progress.contains("nothing"));
}

TEST_F(Transcription, AWorkerThatStoppedEndsTheBusyState) {
  // The test plays the worker: the job state gets the receiver, the test keeps the sender, and no
  // thread is involved.
  auto ch = log::make_channel<TranscriptionEvent>();
  app->jobs.transcription.emplace(std::move(ch.receiver));
  ch.sender.send(TranscriptionStarted{"m1"});
  // m1 enters the map through its event, m2 is written in directly like a job still queued. The
  // closed channel must clear both.
  app->media.transcription_progress["m2"] = 0.0f;
  poll_transcription_events(*app);
  EXPECT_EQ(app->media.transcription_progress.size(), 2u);
  ch.sender.close();  // the thread ended without ending its jobs
  poll_transcription_events(*app);
  EXPECT_TRUE(app->media.transcription_progress.empty());
  EXPECT_EQ(app->edit.status_line, "Transcription failed: the worker stopped");
  EXPECT_FALSE(app->jobs.transcription);
}

}  // namespace
}  // namespace quarn::ui
