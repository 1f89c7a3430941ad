// Runs the UI driver script named by QUARN_UI_SCRIPT against the real window.
#include "script_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/encode/export_job.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/render/compose/still_loader.hpp"
#include "quarn/ui/app/preview_surface.hpp"
#include "quarn/ui/app/update_check.hpp"
#include "quarn/ui/driver/driver.hpp"

namespace quarn {

namespace {

struct ScriptRun {
  std::optional<ui::driver::Script> script;
  std::filesystem::path out;
  std::unique_ptr<ui::driver::Driver> driver;
  bool dock_stand_in = false;
  bool script_asks_quit = false;
  bool failed = false;
};

ScriptRun& run() {
  static ScriptRun r;
  return r;
}

// The clips a step's dump lists at most: every test's project has far fewer, and a
// large project's whole list in every step would make the dump (kept and rewritten
// whole) dwarf the program it measures.
constexpr std::size_t kMaxDumpedClips = 4096;

// Where the timeline was drawn and what it showed: enough for a test to aim the
// pointer at a clip and to check where the clip went.
void write_timeline_state(const ui::App& a, core::json::Writer& w) {
  w.key("undo_depth");
  w.u64(a.edit.history.undo_depth());
  const ui::TimelineViewState& v = a.view.timeline;
  w.key("timeline");
  w.begin_object();
  w.key("rect");
  if (a.view.timeline_rect) {
    const float rect[4] = {a.view.timeline_rect->min.x, a.view.timeline_rect->min.y, a.view.timeline_rect->max.x,
                           a.view.timeline_rect->max.y};
    w.floats(rect);
  } else {
    w.null();
  }
  for (const auto& [key, value] :
       {std::pair{"header_width", v.header_width}, std::pair{"ruler_height", v.ruler_height},
        std::pair{"track_height", v.track_height}, std::pair{"pixels_per_second", v.pixels_per_second},
        std::pair{"scroll_x", v.scroll_x}, std::pair{"scroll_y", v.scroll_y}}) {
    w.key(key);
    w.f32(value);
  }
  w.key("clips");
  w.begin_array();
  if (a.edit.active_sequence < a.project().sequences.size()) {
    const auto& tracks = a.project().sequences[a.edit.active_sequence].tracks;
    std::size_t listed = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      for (const auto& clip : tracks[t].clips) {
        if (++listed > kMaxDumpedClips) break;
        w.begin_object();
        w.key("id");
        w.string(clip.id);
        w.key("track");
        w.u64(t);
        w.key("start_seconds");
        w.f32(static_cast<float>(clip.timeline_start.as_secs_f64()));
        w.key("seconds");
        w.f32(static_cast<float>(clip.timeline_duration().as_secs_f64()));
        w.end_object();
      }
    }
  }
  w.end_array();
  // The sources whose waveform the clips can draw.
  w.key("waveforms");
  w.u64(a.media.waveforms.size());
  // The silent ranges marked in red, as [start, end] in seconds.
  w.key("silence_ranges");
  w.begin_array();
  for (const core::TimeRange& r : a.analysis.silence_ranges) {
    const float range[2] = {static_cast<float>(r.start.as_secs_f64()), static_cast<float>(r.end().as_secs_f64())};
    w.floats(range);
  }
  w.end_array();
  w.end_object();
}

// The pictures playback showed and skipped, the frames it drew and their cost, as
// the Performance readout counts them.
void write_playback_state(const ui::App& a, core::json::Writer& w) {
  const ui::PlaybackCounts& c = a.decoding.pacing.tally.counts();
  w.key("playback");
  w.begin_object();
  w.key("pictures_due");
  w.u64(c.due());
  w.key("pictures_shown");
  w.u64(c.shown);
  w.key("pictures_skipped");
  w.u64(c.skipped);
  w.key("draws");
  w.u64(c.draws);
  w.key("playing_seconds");
  w.f32(std::chrono::duration<float>(c.playing).count());
  w.key("cpu_seconds");
  w.f32(std::chrono::duration<float>(c.cpu).count());
  w.key("preview_renders");
  w.u64(a.rendering.renders);
  // The preview's picture is the one its inputs make now, with every picture it needs
  // decoded: what the last edit, click or key changed is in it.
  w.key("preview_current");
  w.boolean(a.rendering.frame_valid && !a.rendering.pictures_pending &&
            a.rendering.frame_key == ui::preview_frame_key(a));
  // Stills the preview's loader has decoded (or failed to): a test can tell a frame
  // drawn while one was still decoding.
  w.key("stills_decoded");
  w.u64(a.rendering.text && a.rendering.text->still_loader() ? a.rendering.text->still_loader()->arrivals() : 0);
  w.end_object();
}

// The sources taking part in proxying, the chunk each one's preview reads and the
// finished chunks known of it.
void write_proxy_state(const ui::App& a, core::json::Writer& w) {
  std::vector<std::string> ids;
  for (const auto& [id, file] : a.media.proxy_sources) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  w.key("proxies");
  w.begin_array();
  for (const std::string& id : ids) {
    w.begin_object();
    w.key("media_id");
    w.string(id);
    w.key("file");
    w.string(a.media.proxy_sources.at(id));
    w.key("active_chunk");
    if (auto active = a.media.active_proxies.find(id); active != a.media.active_proxies.end())
      w.i64(active->second.first);
    else
      w.null();
    w.key("active_finished");
    w.boolean(a.media.active_proxies.contains(id) && a.media.active_proxies.at(id).second);
    w.key("ready_chunks");
    const auto ready = a.media.ready_proxies.find(id);
    w.u64(ready == a.media.ready_proxies.end() ? 0 : ready->second.size());
    w.key("job_running");
    w.boolean(a.jobs.proxies.contains(id));
    w.end_object();
  }
  w.end_array();
}

// The caption pages' words in order and the corrections each media item keeps: enough
// for a test to see a correction made in the Captions pane reach the document.
constexpr std::size_t kMaxDumpedCaptionWords = 256;

void write_caption_state(const ui::App& a, core::json::Writer& w) {
  w.key("caption_words");
  w.begin_array();
  std::size_t words = 0;
  for (const core::CaptionPage& page : a.captions.pages.pages)
    for (const core::CaptionWord& word : page.words)
      if (words++ < kMaxDumpedCaptionWords) w.string(word.text);
  w.end_array();
  std::vector<std::string> ids;
  for (const auto& [id, item] : a.project().media_bin.items) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  w.key("transcript_edits");
  w.begin_array();
  for (const std::string& id : ids) {
    for (const core::TranscriptEdit& edit : a.project().media_bin.items.at(id).transcript_edits) {
      w.begin_object();
      w.key("media_id");
      w.string(id);
      w.key("edit");
      edit.to_json(w);
      w.end_object();
    }
  }
  w.end_array();
}

}  // namespace

ui::ShellHooks script_driver_hooks(std::function<const ui::App*()> app) {
  const char* path = std::getenv("QUARN_UI_SCRIPT");
  if (path == nullptr || *path == '\0') return {};
  ScriptRun& r = run();
  auto text = platform::read_whole_file(path, 1u << 20);
  if (!text) {
    std::fprintf(stderr, "quarn: cannot read the UI script %s\n", path);
    r.failed = true;
    return ui::ShellHooks{.finished = [] { return true; }};
  }
  auto script = ui::driver::parse_script(*text);
  if (!script) {
    std::fprintf(stderr, "quarn: %s\n", script.error().message().c_str());
    r.failed = true;
    return ui::ShellHooks{.finished = [] { return true; }};
  }
  r.dock_stand_in = script->dock_stand_in;
  r.script_asks_quit = script->ends_in_quit;
  r.script = std::move(*script);
  const char* out = std::getenv("QUARN_UI_SCRIPT_OUT");
  r.out = out != nullptr && *out != '\0' ? std::filesystem::path(out) : std::filesystem::current_path();
  ui::ShellHooks hooks;
  hooks.window_ready = [app](SDL_Window* window) {
    ScriptRun& s = run();
    s.driver = std::make_unique<ui::driver::Driver>(
        std::move(*s.script), s.out, window,
        ui::driver::DriverHooks{[app] {
                                  const ui::App* a = app();
                                  return a != nullptr ? a->edit.status_line : std::string();
                                },
                                [app](core::json::Writer& w) {
                                  const ui::App* a = app();
                                  w.begin_object();
                                  w.key("status");
                                  w.string(a != nullptr ? a->edit.status_line : std::string());
                                  w.key("playing");
                                  w.boolean(a != nullptr && a->edit.transport != ui::ShuttleState::Stopped);
                                  w.key("playhead_seconds");
                                  w.f32(a != nullptr ? static_cast<float>(a->edit.playhead.as_secs_f64()) : 0.0f);
                                  // The last frame came out as the one before it: the start's
                                  // maximise and first layouts are over, and nothing moves.
                                  w.key("layout_settled");
                                  w.boolean(a != nullptr && a->view.layout_settle.last_settled());
                                  w.key("dirty");
                                  w.boolean(a != nullptr && a->edit.dirty);
                                  std::size_t clips = 0;
                                  if (a != nullptr)
                                    for (const auto& seq : a->project().sequences)
                                      for (const auto& track : seq.tracks) clips += track.clips.size();
                                  w.key("clips");
                                  w.u64(clips);
                                  w.key("media_items");
                                  w.u64(a != nullptr ? a->project().media_bin.items.size() : 0);
                                  w.key("project_path");
                                  if (a != nullptr && a->document.project_path)
                                    w.string(a->document.project_path->string());
                                  else
                                    w.null();
                                  w.key("project_name");
                                  w.string(a != nullptr ? a->project().name : std::string());
                                  const bool exporting = a != nullptr && a->jobs.export_job.has_value();
                                  w.key("export_running");
                                  w.boolean(exporting);
                                  const auto progress = exporting && a->jobs.export_job->export_progress
                                                            ? a->jobs.export_job->export_progress->read()
                                                            : encode::ExportProgress{};
                                  w.key("export_frames_written");
                                  w.u64(progress.frames_written);
                                  w.key("export_frame_count");
                                  w.u64(progress.frame_count);
                                  // Filmstrips still being made, which playback shares the processor with.
                                  w.key("filmstrip_jobs");
                                  w.u64(a != nullptr ? a->jobs.filmstrips.size() : 0);
                                  if (a != nullptr) write_timeline_state(*a, w);
                                  if (a != nullptr) write_playback_state(*a, w);
                                  if (a != nullptr) write_proxy_state(*a, w);
                                  if (a != nullptr) write_caption_state(*a, w);
                                  w.end_object();
                                },
                                [app] {
                                  const ui::App* a = app();
                                  return a != nullptr && a->edit.transport != ui::ShuttleState::Stopped;
                                }});
  };
  hooks.before_frame = [](std::vector<SDL_Event>& events) {
    if (run().driver) run().driver->before_frame(events);
  };
  hooks.before_swap = [] {
    if (run().driver) run().driver->before_swap();
  };
  hooks.after_swap = [] {
    if (run().driver) run().driver->after_swap();
  };
  hooks.keep_drawing = [] { return run().driver && !run().driver->finished() && !run().driver->program_paces(); };
  hooks.finished = [] { return run().driver && run().driver->finished(); };
  return hooks;
}

void script_driver_test_overrides() {
  const char* server = std::getenv("QUARN_TEST_UPDATE_SERVER");
  if (server == nullptr || *server == '\0') return;
  ui::UpdateServerOverride update{server, std::nullopt};
  if (const char* ca = std::getenv("QUARN_TEST_UPDATE_CA_FILE"); ca != nullptr && *ca != '\0') update.ca_file = ca;
  ui::override_update_server(std::move(update));
}

void script_driver_app_made(ui::App& app) {
  if (run().dock_stand_in) app.view.dock_stand_in = ui::driver::draw_dock_stand_in;
}

int script_driver_exit_status(int otherwise) {
  ScriptRun& r = run();
  if (r.failed) return 1;
  if (!r.driver) return otherwise;
  r.driver->program_ended();
  if (!r.driver->failure().empty()) {
    std::fprintf(stderr, "driver: %s\n", r.driver->failure().c_str());
    return 1;
  }
  if (!r.driver->finished()) return 1;
  return r.script_asks_quit && !r.driver->program_quit() ? ui::driver::kScriptOutlivedStatus : otherwise;
}

}  // namespace quarn
