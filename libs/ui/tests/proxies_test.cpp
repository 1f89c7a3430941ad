// Proxies on the editor model: planning tables, the queue's order, real jobs on real
// ffmpeg (made, failed, cancelled, found again), switching the decoder's real source
// pool to a proxy on an injected clock, and the stretch scheduling.
#include "quarn/ui/app/proxies.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ingest/proxy_names.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/eventually.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using core::Time;
using core::settings::ProxyQuality;
using Clock = std::chrono::steady_clock;

// Grey pictures of one level, so that which file a picture came from shows in its luma.
fs::path grey_video(const std::string& name, int level, int seconds) {
  // The file is kept by name in the program's scratch directory and made only once, so a name has
  // to stand for one level and length. Two tests share "grey-40s.mp4" and both ask for 0x40 and 40
  // seconds.
  const fs::path file = test::program_scratch_dir().path() / name;
  if (!fs::exists(file)) {
    auto made = test::make_media(test::split_args(
        fmt::format("-f lavfi -i color=c=0x{0:02x}{0:02x}{0:02x}:size=320x180:rate=10:duration={1} -c:v libx264 "
                    "-preset ultrafast -g 10 -pix_fmt yuv420p {2}",
                    level, seconds, file.string())));
    // A fatal assertion needs a function returning void, so a failed render is only recorded here
    // and the path is still returned. The message is read on failure alone, when there is an error
    // to read.
    EXPECT_TRUE(made.has_value()) << made.error().message();
  }
  return file;
}

// Takes the plans and buffers without a device.
class SilentOutput : public AudioOutputPort {
 public:
  void play() override {}
  void pause() override {}
  void seek(std::uint64_t) override {}
  [[nodiscard]] bool is_active() const override { return false; }
  [[nodiscard]] AudioOutputStats stats() const override { return {}; }
  [[nodiscard]] std::uint64_t channels() const override { return 2; }
  void install_mix_plan(std::shared_ptr<audio::MixPlan>) override {}
  void install_buffers(std::shared_ptr<const audio::AudioBufferMap>) override {}
};

using fixtures::eventually;

// Fixture with a fresh editor for each test. The tests call the poll functions themselves, often
// with a time of their own, so a job starts or is collected only inside a call the test makes.
class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roots are moved under the scratch directory before the editor exists, so it is created
    // with them already in place.
    testing::use_roots_under(dir.path());
    app = Editor::create(std::nullopt);
    app->audio_output = std::make_unique<SilentOutput>();
    // The 10 and 15 come back in proxy file names as g10c15, and 15 is the chunk length in
    // seconds. A 40-second source therefore has chunks 0, 1 and 2, the last one short.
    app->media.proxy = {ProxyQuality::Medium, 10, 15, 2, 4.0f};
  }
  void TearDown() override { app.reset(); }

  // Edits a copy of the project and commits it whole, as the other helpers do. Adding an id a
  // second time is relied on to replace the item: the planning test gives "m" a new duration that
  // way.
  void add_media(const std::string& id, const fs::path& file, Time duration, bool video, bool audio = false) {
    core::MediaItem item;
    item.id = id;
    item.file_path = file.string();
    item.duration = duration;
    item.has_video = video;
    item.has_audio = audio;
    core::Project next = app->project();
    next.media_bin.insert(item);
    core::commit_edit(app->edit, std::move(next));
  }
  // A clip of the media on the first lane's track of that kind.
  void add_clip(const std::string& id, Time in, Time out, float speed = 1.0f,
                core::TrackKind kind = core::TrackKind::Video, Time start = Time{}) {
    core::Project next = app->project();
    core::Sequence& seq = next.sequences[0];
    auto& clips = seq.tracks[core::track_in_lane(0, kind)].clips.mut();
    // The count in the id keeps several clips of one media apart: the first clip of "m" is "m-0",
    // the next "m-1".
    clips.push_back(core::Clip::create(id + "-" + std::to_string(clips.size()), id, in, out, start));
    clips.back().media()->speed = speed;
    core::commit_edit(app->edit, std::move(next));
  }
  // Changes the clip added last on that track, so after a second add_clip the first clip keeps its
  // values.
  void set_clip(core::TrackKind kind, const std::function<void(core::MediaContent&)>& edit) {
    core::Project next = app->project();
    auto& clips = next.sequences[0].tracks[core::track_in_lane(0, kind)].clips.mut();
    edit(*clips.back().media());
    core::commit_edit(app->edit, std::move(next));
  }

  // Declared before the editor, so the directory is destroyed after it.
  test::ScratchDir dir{"proxies"};
  std::unique_ptr<Editor> app;
};

TEST(ProxyPlanning, DecimationFollowsTheSpeedAboveTheThreshold) {
  struct Case {
    float speed, threshold;
    std::uint32_t d;
  };
  // The result is the largest power of two not above the speed, at most 64, and 1 below the
  // threshold. So 6.0 gives 4 and 100 gives 64, while 3.9 stays at 1 because the threshold of 4 is
  // not reached. A speed equal to the threshold counts. NaN, zero and negative speeds give 1, and
  // a threshold of 0.2 cannot push 1.5 above 1.
  for (const Case c : {Case{4.0f, 4.0f, 4}, Case{3.9f, 4.0f, 1}, Case{6.0f, 4.0f, 4}, Case{100.0f, 4.0f, 64},
                       Case{std::nanf(""), 4.0f, 1}, Case{0.0f, 4.0f, 1}, Case{-8.0f, 4.0f, 1}, Case{1e9f, 4.0f, 64},
                       Case{1.5f, 0.2f, 1}, Case{2.0f, 0.2f, 2}}) {
    EXPECT_EQ(proxy_decimation_for_speed(c.speed, c.threshold), c.d) << c.speed << " at " << c.threshold;
  }
  struct At {
    Time t;
    std::int64_t chunk_secs, chunk;
  };
  // Time is divided by the chunk length and rounded down: 59.9 s is in chunk 0 and 60 s in chunk
  // 1. Negative times fall in chunk 0. A length of 5 is raised to 15, so 44 s is in chunk 2, not
  // 8. The largest time must divide without overflowing.
  for (const At a :
       {At{Time::create(599, 10), 60, 0}, At{Time{60, 1}, 60, 1}, At{Time{-5, 1}, 60, 0}, At{Time{44, 1}, 5, 2},
        At{Time{1199, 1}, 1000, 1},
        At{Time{std::numeric_limits<std::int64_t>::max(), 1}, 15, std::numeric_limits<std::int64_t>::max() / 15}}) {
    EXPECT_EQ(proxy_chunk_at(a.t, a.chunk_secs), a.chunk) << a.t.as_secs_f64();
  }
}

TEST_F(Proxies, NeedsCoverThePlayedChunksAtTheFinestDecimationWithinTheMedia) {
  add_media("m", "/media/m.mp4", Time{3600, 1}, true);
  add_clip("m", Time{0, 1}, Time{60, 1});
  app->media.proxy.chunk_secs = 60;
  // The map goes from chunk to the decimation needed there. The clip's end is exclusive: ending at
  // exactly 60 s, it does not need chunk 1, but an end of 60.5 s does.
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m"), (ProxyNeeds{{0, 1}}));
  set_clip(core::TrackKind::Video, [](core::MediaContent& m) { m.src_out = Time::create(121, 2); });
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m"), (ProxyNeeds{{0, 1}, {1, 1}}));
  app->media.proxy.chunk_secs = 5;  // 15-second chunks
  // 60.5 s over 15-second chunks reaches into the fifth one, which starts at 60 s: chunks 0 to 4.
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m").size(), 5u);
  app->media.proxy.chunk_secs = 1000;  // 600-second chunks
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m"), (ProxyNeeds{{0, 1}}));

  // Chunk 3 played at 4x and at 1x is needed whole.
  app->media.proxy.chunk_secs = 60;
  set_clip(core::TrackKind::Video, [](core::MediaContent& m) {
    m.src_in = Time{190, 1};
    m.src_out = Time{200, 1};
    m.speed = 4.0f;
  });
  // 190 s to 200 s lies within chunk 3, [180 s, 240 s), and a speed of 4 allows a decimation of 4.
  // The clip added next plays the same chunk at 1x, and the smaller decimation wins.
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m"), (ProxyNeeds{{3, 4}}));
  add_clip("m", Time{180, 1}, Time{185, 1});
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m"), (ProxyNeeds{{3, 1}}));

  // Absurd points from a project file stop at the media's own end, and an absurd
  // duration at the cap (walking its chunks one by one would not end in any test's time).
  set_clip(core::TrackKind::Video, [](core::MediaContent& m) { m.src_out = Time{1'000'000'000'000'000, 1}; });
  // The out point is cut to the media's 3600 s, and 3600 / 60 makes 60 the last chunk.
  EXPECT_EQ(collect_proxy_needs(app->edit, app->media, "m").rbegin()->first, 60);
  add_media("m", "/media/m.mp4", Time{1'000'000'000'000'000, 1}, true);
  const ProxyNeeds capped = collect_proxy_needs(app->edit, app->media, "m");
  EXPECT_EQ(capped.rbegin()->first, kMaxProxyChunksPerSource - 1);
  EXPECT_TRUE(collect_proxy_needs(app->edit, app->media, "other").empty());
}

TEST(ProxyQueueOrder, ThePlayheadsChunkThenAheadWithinTheWindowThenByDistance) {
  ProxyNeeds needs;
  for (std::int64_t c = 0; c <= 20; ++c) needs[c] = 1;
  std::map<ProxyChunkKey, ReadyProxyChunk> ready;
  std::vector<std::int64_t> order;
  for (int i = 0; i < 8; ++i) {
    // The predicate names chunks to pass over; here it passes over none. Each choice is then
    // marked ready, so the next call has to pick the next best chunk.
    const auto choice = best_proxy_chunk({.needs = needs, .ready = &ready, .current = 5, .last = 20, .lookahead = 2},
                                         [](std::int64_t, std::uint32_t) { return false; });
    ASSERT_TRUE(choice.has_value());
    order.push_back(choice->chunk);
    ready[{choice->chunk, 1}] = {};
  }
  // With the playhead in chunk 5 and a lookahead of 2, chunks 6 and 7 come before the nearer chunk
  // 4. Beyond the window plain distance decides, and a tie goes to the chunk ahead: 8 and 2 are
  // both 3 away, and 8 is first.
  EXPECT_EQ(order, (std::vector<std::int64_t>{5, 6, 7, 4, 3, 8, 2, 9}));

  // A need of 4 at the playhead widens the window to 8 chunks ahead.
  needs[5] = 4;
  ready.clear();
  ready[{5, 1}] = {};
  // Chunk 5 is already served and the predicate passes over all before 13, which leaves 13 = 5 + 2
  // * 4, the last chunk of the widened window. Its score is its distance from the playhead.
  const auto far = best_proxy_chunk({.needs = needs, .ready = &ready, .current = 5, .last = 20, .lookahead = 2},
                                    [](std::int64_t c, std::uint32_t) { return c < 13; });
  EXPECT_EQ(far->score, 8);
  // Ready at 1 serves a need of 4; ready at 8 does not; chunks past the media's end wait.
  ProxyNeeds four{{0, 4}, {1, 1}};
  std::map<ProxyChunkKey, ReadyProxyChunk> fine{{{0, 1}, {}}}, coarse{{{0, 8}, {}}};
  const auto none = [](std::int64_t, std::uint32_t) { return false; };
  EXPECT_EQ(best_proxy_chunk({.needs = four, .ready = &fine, .current = 0, .last = 1, .lookahead = 2}, none)->chunk, 1);
  EXPECT_EQ(best_proxy_chunk({.needs = four, .ready = &coarse, .current = 0, .last = 1, .lookahead = 2}, none)->chunk,
            0);
  EXPECT_FALSE(best_proxy_chunk({.needs = four, .ready = &fine, .current = 0, .last = 0, .lookahead = 2}, none));
}

TEST_F(Proxies, AJobMakesTheChunkAtThePlayheadWhichThePreviewThenReadsAndALaterRunFinds) {
  const fs::path file = grey_video("grey-40s.mp4", 0x40, 40);
  add_media("m1", file, Time{40, 1}, true);
  add_clip("m1", Time{0, 1}, Time{40, 1});
  ASSERT_TRUE(app->decoding.decoder->open_source("m1", file.string()));
  // Registering starts the first job at once, with no poll in between. The playhead is at zero, so
  // the job is for chunk 0.
  register_proxy_source(*app, file.string(), "m1");
  ASSERT_EQ(app->jobs.proxies.size(), 1u);
  EXPECT_EQ(app->jobs.proxies.at("m1").chunk, 0);
  EXPECT_TRUE(app->decoding.decoder->has_fallback("m1"));
  ASSERT_TRUE(eventually([&] {
    poll_proxy_jobs_at(*app, Clock::now());
    return app->media.ready_proxies["m1"].contains({0, 1});
  }));
  EXPECT_EQ(app->edit.status_line, "Proxy: 1 chunk(s) ready for m1; scrubbing there is fast");
  const fs::path made = app->media.ready_proxies["m1"].at({0, 1}).path;
  // The name holds the settings and then the chunk and its decimation, here chunk 0 at 1. This is
  // what lets a later run recognise the file without any other record.
  EXPECT_TRUE(made.filename().string().ends_with("-p540g10c15-c0d1.mov")) << made;
  EXPECT_TRUE(fs::exists(made));
  // The pair is the chunk in use and whether it is finished; a chunk still being written is listed
  // with false.
  EXPECT_EQ(app->media.active_proxies.at("m1"), (std::pair<std::int64_t, bool>{0, true}));
  // The next chunk is under way; needed no more, it is cancelled and its part file goes.
  ASSERT_EQ(app->jobs.proxies.size(), 1u);
  // Copied out, because the job leaves the map when it is cancelled and the path is still needed
  // afterwards.
  const fs::path part = app->jobs.proxies.at("m1").partial_output;
  set_clip(core::TrackKind::Video, [](core::MediaContent& m) { m.src_out = Time{10, 1}; });
  poll_proxy_jobs_at(*app, Clock::now());
  EXPECT_TRUE(app->jobs.proxies.empty());
  // A cancelled job waits in a list of its own until later polls find it ended. Only when that
  // list is empty can the part file be expected to be gone.
  ASSERT_TRUE(eventually([&] {
    poll_proxy_jobs_at(*app, Clock::now());
    return app->jobs.cancelled_proxies.empty();
  }));
  EXPECT_FALSE(fs::exists(part));

  // Found again by name, as after a restart.
  app->media.ready_proxies.clear();
  register_proxy_source(*app, file.string(), "m1");
  EXPECT_TRUE(app->media.ready_proxies["m1"].contains({0, 1}));
  EXPECT_TRUE(app->jobs.proxies.empty());
}

TEST_F(Proxies, ASourceThatCannotBeProxiedStartsNoJobTwice) {
  const fs::path sound = dir / "sound.wav";
  ASSERT_TRUE(test::make_media(test::split_args("-f lavfi -i sine=duration=20 " + sound.string())).has_value());
  add_media("s", sound, Time{20, 1}, false, true);
  add_clip("s", Time{0, 1}, Time{20, 1}, 1.0f, core::TrackKind::Audio);
  // The sources are entered directly, not registered, since registering would start a job before
  // the loop below begins to count.
  app->media.proxy_sources["s"] = sound.string();
  const fs::path broken = dir / "broken.mp4";
  std::ofstream(broken) << "not a movie at all";
  add_media("b", broken, Time{10, 1}, true);  // one chunk
  add_clip("b", Time{0, 1}, Time{10, 1});
  app->media.proxy_sources["b"] = broken.string();

  int started = 0;
  bool running = false;
  for (int frame = 0; frame < 4000 && app->media.failed_proxies.empty(); ++frame) {
    poll_proxy_jobs_at(*app, Clock::now());
    // Counts the change from no job to a job, so one that runs over many frames counts once. The
    // loop ends at the first recorded failure, or after 4000 frames.
    if (!app->jobs.proxies.empty() && !running) ++started;
    running = !app->jobs.proxies.empty();
    if (running) EXPECT_TRUE(app->jobs.proxies.contains("b"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(app->edit.status_line.starts_with("Proxy chunk failed for b: Failed to inspect source media"))
      << app->edit.status_line;
  // The recorded failure has to hold back the chunk on every later poll, or the same broken file
  // would be tried again each frame.
  for (int frame = 0; frame < 50; ++frame) {
    poll_proxy_jobs_at(*app, Clock::now());
    EXPECT_TRUE(app->jobs.proxies.empty());
  }
  // Imported again, it gets another try.
  register_proxy_source(*app, broken.string(), "b");
  EXPECT_TRUE(app->jobs.proxies.contains("b"));
}

TEST_F(Proxies, TheRealPoolReadsAReadyOrGrowingChunkInsideItsWindowAndTheOriginalOutside) {
  const fs::path original = grey_video("grey-40s.mp4", 0x40, 40);
  const fs::path proxy = grey_video("light-15s.mov", 0xc0, 15);
  add_media("m1", original, Time{40, 1}, true);
  add_clip("m1", Time{0, 1}, Time{40, 1});
  video::AsyncFrameSource& decoder = *app->decoding.decoder;
  ASSERT_TRUE(decoder.open_source("m1", original.string()));
  app->media.proxy_sources["m1"] = original.string();
  const auto luma = [&](Time t) {
    // The pool is locked for the whole decode. The picture has one level, so the middle sample
    // speaks for all of it.
    const video::PoolLock pool = decoder.lock_pool();
    const video::SharedFrame frame = pool->decode_frame_exact(video::FrameRequest{"m1", 0}, t);
    return frame ? int(frame->y[frame->y.size() / 2]) : -1;
  };

  // A growing chunk 1 ([15 s, 30 s)) at the playhead.
  app->edit.playhead = Time{20, 1};
  // This job has no process behind it. Its part file is a complete video, and how far it has grown
  // is only what the test reports through its progress.
  ProxyJob job;
  job.chunk = 1;
  job.partial_output = proxy;
  job.placement_start = Time{15, 1};
  job.placement_duration = Time{15, 1};
  // Taken before the job is moved into the map, so the test can go on reporting to it.
  auto progress = job.progress;
  app->jobs.proxies.emplace("m1", std::move(job));
  const ProxyJob& running = app->jobs.proxies.at("m1");
  const Clock::time_point t0 = Clock::now();
  // The last two seconds encoded are not counted as readable, so the report runs two seconds ahead
  // of the extent a step asks for.
  const auto encoded = [&](Time out) { progress->update(encode::ProxyReport{.out_time = out + Time{2, 1}}); };
  struct Step {
    std::chrono::milliseconds at;
    Time ready;
    bool opened;
    Time extent;
  };
  // The first opening needs 3 s of readable output; 2.9 s is too little. Opening again needs both
  // time and growth: 1000 ms after the last opening is too soon even with 6 s ready, and at 1500
  // ms a growth from 3 s to 4.9 s is too small, while 5 s is enough.
  for (const Step s : {Step{std::chrono::milliseconds(0), Time::create(29, 10), false, Time{}},
                       Step{std::chrono::milliseconds(0), Time{3, 1}, true, Time{3, 1}},
                       Step{std::chrono::milliseconds(1000), Time{6, 1}, false, Time{3, 1}},
                       Step{std::chrono::milliseconds(1500), Time::create(49, 10), false, Time{3, 1}},
                       Step{std::chrono::milliseconds(1500), Time{5, 1}, true, Time{5, 1}}}) {
    encoded(s.ready);
    const auto before = running.last_opened;
    open_partial_proxies(*app, t0 + s.at);
    EXPECT_EQ(running.last_opened != before, s.opened) << s.at.count() << " ms, " << s.ready.as_secs_f64();
    EXPECT_EQ(running.extent_at_last_opening, s.extent) << s.at.count();
  }
  EXPECT_TRUE(running.opened_as_partial);
  EXPECT_EQ(app->media.active_proxies.at("m1"), (std::pair<std::int64_t, bool>{1, false}));
  // The part file was last opened with 5 s, which covers 15 s to 20 s of the source. So 17 s comes
  // from the proxy, and 25 s, though inside chunk 1, from the original.
  EXPECT_GT(luma(Time{17, 1}), 150);  // inside what was written
  EXPECT_LT(luma(Time{25, 1}), 100);  // past it
  // A job keeping one frame in two is never read while it grows.
  app->jobs.proxies.at("m1").decimation = 2;
  // Both the 12 s ready and the ten seconds passed would be enough to open again, so the
  // decimation alone holds it back.
  encoded(Time{12, 1});
  const auto last = running.last_opened;
  open_partial_proxies(*app, t0 + std::chrono::seconds(10));
  EXPECT_EQ(running.last_opened, last);
  app->jobs.proxies.clear();

  // The finished chunk replaces it and serves its whole window.
  app->media.ready_proxies["m1"][{1, 1}] = ReadyProxyChunk{proxy, Time{15, 1}, Time{15, 1}};
  switch_to_ready_proxies(app->edit, app->decoding, app->media);
  EXPECT_EQ(app->media.active_proxies.at("m1"), (std::pair<std::int64_t, bool>{1, true}));
  EXPECT_GT(luma(Time{20, 1}), 150);
  EXPECT_GT(luma(Time{29, 1}), 150);
  EXPECT_LT(luma(Time{35, 1}), 100);
  EXPECT_LT(luma(Time{5, 1}), 100);
  // Forgetting it goes back to the original everywhere.
  forget_proxy_state(app->decoding, app->media, "m1");
  EXPECT_FALSE(app->media.active_proxies.contains("m1"));
  EXPECT_LT(luma(Time{20, 1}), 100);
}

// A pitch-kept clip at another speed, its sound loaded and its file there.
class Stretches : public Proxies {
 protected:
  void SetUp() override {
    Proxies::SetUp();
    app->media.proxy.quality = ProxyQuality::Off;
    sound = dir / "voice.wav";
    std::ofstream(sound) << "any bytes: the cache key reads the file";
    add_media("a", sound, Time{4, 1}, false, true);
    // Four seconds of mono sound at 48000 samples a second, to match the media's duration. It is
    // put in place directly, since the file itself holds no sound to decode.
    std::vector<std::int16_t> samples(4 * 48000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.05));
    app->media.pcm["a"] = std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(samples, 1));
    app->media.open_sources.insert(sound.string());
    add_clip("a", Time{0, 1}, Time{4, 1}, 1.5f, core::TrackKind::Audio);
  }
  void speed(float s) {
    set_clip(core::TrackKind::Audio, [&](core::MediaContent& m) { m.speed = s; });
  }
  fs::path sound;
  Clock::time_point t0 = Clock::now();
};

TEST_F(Stretches, RapidSpeedEditsStartOneJobOnceTheWantedSetIsStill) {
  using std::chrono::milliseconds;
  // Each poll that sees a new wanted set starts a wait of 300 ms over again. The last change is
  // seen at 200 ms, so 499 ms is still too early and 500 ms starts the job, for the last speed
  // only.
  poll_stretch_jobs_at(*app, t0);
  speed(1.6f);
  poll_stretch_jobs_at(*app, t0 + milliseconds(100));
  speed(1.7f);
  poll_stretch_jobs_at(*app, t0 + milliseconds(200));
  poll_stretch_jobs_at(*app, t0 + milliseconds(499));
  EXPECT_FALSE(app->jobs.stretch);
  poll_stretch_jobs_at(*app, t0 + milliseconds(500));
  ASSERT_TRUE(app->jobs.stretch);
  const std::string key = app->jobs.stretch->key;
  EXPECT_EQ(app->media.stretch_wanted, (std::set<std::string>{key}));
  EXPECT_EQ(app->edit.status_line, "Stretching audio to keep its pitch\u2026");
  // The stretch itself runs in real time; the injected clock only governs the wait before it
  // starts.
  ASSERT_TRUE(eventually([&] {
    poll_stretch_jobs_at(*app, Clock::now());
    return !app->jobs.stretch;
  }));
  EXPECT_TRUE(app->media.stretched_pcm.contains(key));
  EXPECT_EQ(app->edit.status_line, "Audio stretched; the clip keeps its pitch");
}

TEST_F(Stretches, AFailedKeyWaitsForAChangeAndTheSweepKeepsWhatIsWantedOrBeingWritten) {
  using std::chrono::milliseconds;
  // The first poll already fills the wanted set, well before a job may start, so the key is known
  // in time to block its output path.
  poll_stretch_jobs_at(*app, t0);
  const std::string key = *app->media.stretch_wanted.begin();
  const auto paths = export_cache_paths(sound, key);
  ASSERT_TRUE(paths.has_value());
  // A folder where the render goes: the job cannot write it.
  fs::create_directories(paths->pcm);
  // Once every wanted key is handled, the cache root is swept.
  const fs::path root = paths->pcm.parent_path();
  // Three names for the sweep: an unwanted stretch, which goes; one with a part suffix, which
  // counts as being written; and one without the stretch mark, which is not the sweep's to remove.
  const fs::path stale = root / "0000000000000000-old-stretch-abcdef.pcm";
  const fs::path writing = root / "0000000000000000-old-stretch-abcdef.pcm.part-99999";
  const fs::path other = root / "0000000000000000-old.pcm";
  for (const fs::path& f : {stale, writing, other}) std::ofstream(f) << "x";
  poll_stretch_jobs_at(*app, t0 + milliseconds(300));
  ASSERT_TRUE(app->jobs.stretch);
  ASSERT_TRUE(eventually([&] {
    poll_stretch_jobs_at(*app, t0 + milliseconds(400));
    return !app->jobs.stretch;
  }));
  EXPECT_TRUE(app->media.stretch_failed.contains(key));
  EXPECT_TRUE(app->edit.status_line.starts_with("Could not keep the pitch: ")) << app->edit.status_line;

  // A failed key counts as handled, so these polls start nothing and the sweep can run. The folder
  // blocking the render survives it because its name belongs to a wanted key.
  for (int i = 0; i < 5; ++i) poll_stretch_jobs_at(*app, t0 + milliseconds(500 + i));
  EXPECT_FALSE(app->jobs.stretch) << "a failed key was tried again";
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(paths->pcm));  // wanted
  EXPECT_FALSE(app->media.stretch_changed);

  speed(2.0f);
  // The new speed changes the wanted set, which drops the old failure and begins another wait:
  // seen at 600 ms, it lets a job start at 900 ms.
  poll_stretch_jobs_at(*app, t0 + milliseconds(600));
  EXPECT_FALSE(app->media.stretch_failed.contains(key));
  poll_stretch_jobs_at(*app, t0 + milliseconds(900));
  EXPECT_TRUE(app->jobs.stretch);
  ASSERT_TRUE(eventually([&] {
    poll_stretch_jobs_at(*app, Clock::now());
    return !app->jobs.stretch;
  }));
}

}  // namespace
}  // namespace quarn::ui
