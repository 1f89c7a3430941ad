// The frame loop beside a running job, on the editor model and SDL's event queue (no
// window): the job's progress alone asks for a frame only at the poll's pace, while
// its end, other threads' repaint requests and input end that wait at once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/platform/window.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/proxies.hpp"
#include "quarn/ui/app/start_export.hpp"
#include "quarn/ui/panes/audio/audio_pane.hpp"
#include "support/sandbox.hpp"

namespace quarn::platform::detail {
void register_repaint_event() noexcept;
}

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::Time;

// Long enough for any job here to end on a loaded machine; a wake that never comes
// fails the test only after it.
constexpr auto kEndBound = 60s;

// Whether a repaint request came within `within`, waited for as the shell waits on an
// answer that other threads may cut short. Other events (SDL announces the audio
// devices once a job opens the sound) end a wait too; they are passed over.
bool woken_by_request(std::chrono::nanoseconds within = kEndBound) {
  const auto deadline = Clock::now() + within;
  std::vector<SDL_Event> events;
  do {
    events.clear();
    platform::wait_for_events(std::max(deadline - Clock::now(), std::chrono::nanoseconds{0}), events, true);
    for (const SDL_Event& e : events)
      if (platform::is_repaint_request(e)) return true;
  } while (Clock::now() < deadline);
  return false;
}

class JobRepaint : public ::testing::Test {
 protected:
  void SetUp() override {
    core::settings::set_check_on_startup(false);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    platform::detail::register_repaint_event();
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
    // Nothing asks for a frame on a fresh editor, and no request waits.
    ASSERT_EQ(repaint_answer(*app, Clock::now()), Repaint::none());
    ASSERT_FALSE(woken_by_request(0ns));
  }
  void TearDown() override {
    app.reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  fixtures::TestRoots roots{"job-repaint"};
  std::unique_ptr<Editor> app;
};

// A gate that a job waits behind until the test opens it.
struct Gate {
  std::promise<void> open_it;
  std::shared_future<void> opened = open_it.get_future().share();
};

struct RunningJob {
  const char* name;
  // Starts the job behind the gate, in the record the frame loop reads.
  std::function<void(Editor&, std::shared_future<void>)> start;
  // The frame's poll step that collects it.
  std::function<void(Editor&)> collect;
};

TEST_F(JobRepaint, ARunningJobAloneAsksForAFrameAtThePollsPaceAndItsEndWakesTheLoop) {
  const RunningJob jobs[] = {
      {"export",
       [](Editor& a, std::shared_future<void> gate) {
         a.jobs.export_job.emplace();
         ASSERT_TRUE(log::spawn_named_worker(
             a.jobs.export_job->worker, "export",
             [gate] {
               gate.wait();
               return ExportOutcome{ExportSummary{}};
             },
             woken_on_end()));
       },
       [](Editor& a) { poll_export_job(a.edit, a.jobs); }},
      {"proxy",
       [](Editor& a, std::shared_future<void> gate) {
         ProxyJob& job = a.jobs.proxies["m1"];
         ASSERT_TRUE(log::spawn_named_worker(
             job.worker, "quarn-proxy",
             [gate]() -> ProxyJobResult {
               gate.wait();
               return std::unexpected(ProxyJobError{ProxyJobError::Kind::Canceled, {}});
             },
             woken_on_end()));
       },
       [](Editor& a) { poll_proxy_jobs_at(a, Clock::now()); }},
      {"stretch",
       [](Editor& a, std::shared_future<void> gate) {
         a.jobs.stretch.emplace(JobState::StretchJob{.key = "k", .worker = {}});
         ASSERT_TRUE(log::spawn_named_worker(
             a.jobs.stretch->worker, "quarn-stretch",
             [gate]() -> std::expected<audio::SharedAudioBuffer, ingest::StretchJobError> {
               gate.wait();
               return std::make_shared<const audio::AudioBuffer>(
                   audio::AudioBuffer::from_pcm(std::vector<std::int16_t>(2), 1));
             },
             woken_on_end()));
       },
       [](Editor& a) { poll_stretch_jobs_at(a, Clock::now()); }},
      // The ingest worker itself, answering through its channel.
      {"ingest",
       [](Editor& a, std::shared_future<void> gate) {
         a.jobs.ingest.probe = [gate](const IngestRequest&) -> ProbeOutcome {
           gate.wait();
           return ProbeFailure{"probed"};
         };
         ASSERT_TRUE(send_to_ingest_worker(a.jobs, 0, {IngestRequest{.media_id = "m1", .path = "/nowhere.mp4"}}));
       },
       [](Editor& a) { poll_ingest_channel(a); }},
      {"filmstrip",
       [](Editor& a, std::shared_future<void> gate) {
         ASSERT_TRUE(log::spawn_named_worker(
             a.jobs.filmstrips["m1"], "quarn-strip",
             [gate]() -> FilmstripOutcome {
               gate.wait();
               return std::nullopt;
             },
             woken_on_end()));
       },
       [](Editor& a) { poll_filmstrip_jobs(a.jobs, a.media); }},
  };
  for (const RunningJob& job : jobs) {
    SCOPED_TRACE(job.name);
    Gate gate;
    job.start(*app, gate.opened);
    const Repaint running = repaint_answer(*app, Clock::now());
    EXPECT_EQ(running.kind, Repaint::Kind::after) << "a running job alone must not ask for the next frame at once";
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(running.delay).count(), kJobPollInterval.count());
    EXPECT_TRUE(running.wake_on_request) << "a new picture's request must end the wait";
    // A nearer deadline still comes first, and hovering files are drawn at once.
    app->edit.dirty = true;
    app->jobs.last_recovery_snapshot = Clock::now() - kRecoveryInterval + 50ms;
    EXPECT_LE(repaint_answer(*app, Clock::now()).delay, 50ms);
    app->edit.dirty = false;
    app->view.files_hovering = true;
    EXPECT_EQ(repaint_answer(*app, Clock::now()), Repaint::now());
    app->view.files_hovering = false;

    gate.open_it.set_value();
    EXPECT_TRUE(woken_by_request()) << "the job's end did not wake the loop";
    job.collect(*app);
    EXPECT_EQ(repaint_answer(*app, Clock::now()), Repaint::none()) << "the job was not collected";
  }
}

TEST_F(JobRepaint, InputEndsTheWaitOfARunningJob) {
  Gate gate;
  app->jobs.export_job.emplace();
  ASSERT_TRUE(log::spawn_named_worker(
      app->jobs.export_job->worker, "export",
      [gate = gate.opened] {
        gate.wait();
        return ExportOutcome{ExportSummary{}};
      },
      woken_on_end()));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_SPACE;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  std::vector<SDL_Event> events;
  platform::wait_for_events(kEndBound, events, repaint_answer(*app, Clock::now()).wake_on_request);
  EXPECT_TRUE(std::ranges::any_of(events, [](const SDL_Event& e) { return e.type == SDL_KEYDOWN; }));
  EXPECT_FALSE(std::ranges::any_of(events, platform::is_repaint_request)) << "the job ended before the input";
  gate.open_it.set_value();
  EXPECT_TRUE(woken_by_request());
  poll_export_job(app->edit, app->jobs);
  EXPECT_FALSE(app->jobs.export_job);
}

// Every place that starts one of these jobs makes it wake the loop at its end: each is
// started as the editor starts it and left to end on its own.
class JobStarts : public JobRepaint {
 protected:
  void add_media(core::MediaItem item) {
    core::Project next = app->project();
    next.media_bin.insert(item);
    core::commit_edit(app->edit, std::move(next));
  }
  void add_clip(const std::string& id, Time length, core::TrackKind kind, float speed = 1.0f) {
    core::Project next = app->project();
    auto& clips = next.sequences[0].tracks[core::track_in_lane(0, kind)].clips.mut();
    clips.push_back(core::Clip::create(id + "-clip", id, Time{}, length, Time{}));
    clips.back().media()->speed = speed;
    core::commit_edit(app->edit, std::move(next));
  }
  // A pitch-kept sound clip at 1.5x, its sound loaded.
  void add_stretched_sound() {
    const fs::path sound = roots.root / "voice.wav";
    std::ofstream(sound) << "any bytes: the cache key reads the file";
    add_media(core::MediaItem{.id = "a", .file_path = sound.string(), .duration = Time{2, 1}, .has_audio = true});
    std::vector<std::int16_t> samples(2 * 48000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.05));
    app->media.pcm["a"] = std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(samples, 1));
    app->media.open_sources.insert(sound.string());
    add_clip("a", Time{2, 1}, core::TrackKind::Audio, 1.5f);
  }
};

TEST_F(JobStarts, EachJobAsTheEditorStartsItWakesTheLoopAtItsEnd) {
  const fs::path video = roots.root / "clip.mp4";
  ASSERT_TRUE(
      test::make_media(test::split_args("-f lavfi -i testsrc2=size=160x90:rate=10 -t 2 -c:v libx264 -preset "
                                        "ultrafast -pix_fmt yuv420p " +
                                        video.string())));
  struct Start {
    const char* name;
    std::function<void()> start;
    std::function<bool()> collected;  // the poll step, then whether the job is gone
  };
  const Start starts[] = {
      {"export",
       [&] {
         // Nothing to export: the job fails at once.
         ASSERT_TRUE(start_export_thread(app->jobs, encode::ExportJob{}, roots.root / "out.mp4"));
       },
       [&] {
         poll_export_job(app->edit, app->jobs);
         return !app->jobs.export_job;
       }},
      {"proxy",
       [&] {
         app->media.proxy.quality = core::settings::ProxyQuality::Medium;
         add_media(core::MediaItem{.id = "v", .file_path = video.string(), .duration = Time{2, 1}, .has_video = true});
         add_clip("v", Time{2, 1}, core::TrackKind::Video);
         register_proxy_source(*app, video.string(), "v");
         ASSERT_EQ(app->jobs.proxies.size(), 1u);
       },
       [&] {
         poll_proxy_jobs_at(*app, Clock::now());
         return app->jobs.proxies.empty() || !app->jobs.proxies.begin()->second.worker.running();
       }},
      {"stretch",
       [&] {
         app->media.proxy.quality = core::settings::ProxyQuality::Off;
         add_stretched_sound();
         const auto t0 = Clock::now();
         poll_stretch_jobs_at(*app, t0);
         poll_stretch_jobs_at(*app, t0 + 1s);
         ASSERT_TRUE(app->jobs.stretch);
       },
       [&] {
         poll_stretch_jobs_at(*app, Clock::now());
         return !app->jobs.stretch;
       }},
      {"silence",
       [&] {
         start_silence_analysis(app->edit, app->media, app->analysis);
         ASSERT_EQ(app->edit.status_line, "Analyzing the timeline for silence\u2026");
       },
       [&] {
         poll_silence_job(app->edit, app->analysis);
         return !app->analysis.silence.running();
       }},
      {"ingest",
       [&] { ASSERT_TRUE(send_to_ingest_worker(app->jobs, 0, {IngestRequest{.media_id = "x", .path = video}})); },
       [&] {
         poll_ingest_channel(*app);
         return app->jobs.ingest.in_flight == 0;
       }},
      {"filmstrip",
       [&] {
         start_filmstrip(app->jobs, app->media, "v", video, false);
         ASSERT_EQ(app->jobs.filmstrips.size(), 1u);
       },
       [&] {
         poll_filmstrip_jobs(app->jobs, app->media);
         return app->jobs.filmstrips.empty();
       }},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    s.start();
    if (::testing::Test::HasFatalFailure()) return;
    // A wake may come sooner from elsewhere (a thread of the test before, ending late
    // on a loaded machine); the job's own end must still wake the loop after it ends.
    bool collected = false;
    const auto deadline = Clock::now() + kEndBound;
    while (!collected && woken_by_request(std::max(deadline - Clock::now(), std::chrono::nanoseconds{0})))
      collected = s.collected();
    EXPECT_TRUE(collected) << "no wake came once the job could be collected: its end did not wake the loop";
  }
}

}  // namespace
}  // namespace quarn::ui
