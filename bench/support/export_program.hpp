#pragma once
// The real program exporting a project, as the export benchmark times it beside the
// export job and ffmpeg. Each case becomes a project file (its sequence, the source
// in the media bin) and, for captions, a transcript in the program's cache where the
// program looks for one. Each run gets fresh configuration and cache folders, a dock
// whose Sequence & Export pane stands in the Preview's wide group (where all of it
// shows), and a stand-in file dialog first on PATH that answers the open dialog with
// the project and the save dialog with the output. The driver's script opens the
// project with Ctrl+O, waits for the source's sound, clicks "Start Export" and, while
// the export runs, lets the program pace its own frames as it does with no driver.
// The export is timed from the save dialog's answer to the output's arrival (the job
// moves its temporary over it once ffmpeg has ended), and its CPU time is the
// program's with the children it reaped over that span, read from /proc.
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "program_run.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/ingest/cache_key.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/transcribe/models/catalogue.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"

namespace quarn::bench {

// The project of one case: `sequence` over the source as media "m1".
inline core::Project export_project(const core::Sequence& sequence, const std::filesystem::path& source, int seconds) {
  core::Project project = core::Project::create();
  project.name = "export bench";
  project.sequences = {sequence};
  core::MediaItem item;
  item.id = "m1";
  item.file_path = std::filesystem::absolute(source).string();
  item.duration = core::Time::create(seconds, 1);
  item.has_video = true;
  item.has_audio = true;
  project.media_bin.insert(std::move(item));
  return project;
}

// Where the program's export of a case goes, and what it reads.
struct ProgramCase {
  std::filesystem::path project;  // the project file
  std::filesystem::path source;
  std::optional<core::Transcript> transcript;  // put in each run's cache
  std::filesystem::path run_dir;               // emptied for each run
  std::filesystem::path output;
};

// What one export took in the program.
struct ProgramExport {
  double seconds = -1.0;     // from the save dialog's answer to the finished file
  double cpu_seconds = 0.0;  // the program and its reaped children over that span
};

// User and system seconds of a running process and of the children it has reaped.
inline double process_cpu_seconds(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0.0;
  // After the name: state (3), ..., utime (14), stime, cutime, cstime (17).
  const char* p = stat.c_str() + close + 1;
  double ticks = 0.0;
  for (int field = 3; field <= 17 && *p != '\0'; ++field) {
    char* end = nullptr;
    while (*p == ' ') ++p;
    const double value = std::strtod(p, &end);
    if (field >= 14) ticks += value;
    p = end != p ? end : p + 1;
    while (*p != '\0' && *p != ' ') ++p;
  }
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The script: the project opened, its sound ready, the export started from the pane.
inline std::string export_script() {
  return R"js({"max_frames": 10000000, "steps": [
      {"wait_state": "layout_settled", "equals": true, "timeout_frames": 900},
      {"key": "O", "mods": ["ctrl"]},
      {"wait_status_prefix": "Opened ", "timeout_frames": 3000},
      {"wait_state": "timeline.waveforms", "equals": 1, "timeout_frames": 100000},
      {"wait_item": "Sequence & Export"}, {"click": "Sequence & Export"},
      {"wait_item": "Start Export"}, {"click": "Start Export"},
      {"wait_status_prefix": "Exporting to ", "timeout_frames": 3000},
      {"wait_status_prefix": "Exported ", "paced_seconds": 3600}]})js";
}

// The run's folders: config/ (settings and layout), cache/ (the transcript), out/ (the
// script and its dump) and bin/ (the stand-in dialog); the output removed.
inline std::expected<void, RunFailure> prepare_program_run(const ProgramCase& c) {
  namespace fs = std::filesystem;
  fs::remove_all(c.run_dir);
  for (const char* sub : {"config", "cache", "out", "bin"}) fs::create_directories(c.run_dir / sub);
  // No proxy transcode and no update check run beside the export.
  std::ofstream(c.run_dir / "config" / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"},)"
      << R"( "update": {"check_on_startup": false}})";
  ui::DockLayout layout = ui::default_dock_layout();
  if (!ui::move_tab(layout, ui::Pane::Export, {.group = ui::Pane::Preview}))
    return std::unexpected(RunFailure{"the Sequence & Export pane could not be moved"});
  std::ofstream(c.run_dir / "config" / "layout.json") << ui::write_dock_layout_json(layout);
  std::ofstream(c.run_dir / "out" / "script.json") << export_script();
  if (c.transcript) {
    auto entry = ingest::cache_entry_base(c.source, c.run_dir / "cache");
    auto bytes = ingest::transcript_to_json_bytes(*c.transcript);
    if (!entry || !bytes) return std::unexpected(RunFailure{"the transcript could not be put in the cache"});
    std::ofstream(entry->root / ingest::transcript_cache_file_name(entry->key, transcribe::kDefaultSpeechModelId, "en"))
        << *bytes;
  }
  const fs::path zenity = c.run_dir / "bin" / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\ncase \"$*\" in\n  *--save*) : >'" << (c.run_dir / "answered").string()
                        << "'; printf '%s\\n' '" << c.output.string() << "' ;;\n  *) printf '%s\\n' '"
                        << c.project.string() << "' ;;\nesac\n";
  fs::permissions(zenity, fs::perms::owner_all);
  std::error_code ec;
  fs::remove(c.output, ec);
  return {};
}

// One export of the case in the program at `exe`, which must have ended within `within`.
inline std::expected<ProgramExport, RunFailure> run_program_export(const std::string& exe, const ProgramCase& c,
                                                                   std::chrono::seconds within) {
  namespace fs = std::filesystem;
  if (auto ready = prepare_program_run(c); !ready) return std::unexpected(ready.error());
  std::expected<platform::Child, RunFailure> child = std::unexpected(RunFailure{});
  {
    // The program's variables only: the benchmark's own exports keep theirs.
    const char* path = std::getenv("PATH");
    test::ScopedEnv env;
    env.set("PATH", (c.run_dir / "bin").string() + ":" + (path != nullptr ? path : ""))
        .set("QUARN_CONFIG_DIR", (c.run_dir / "config").string())
        .set("QUARN_CACHE_DIR", (c.run_dir / "cache").string())
        .set("QUARN_UI_SCRIPT", (c.run_dir / "out" / "script.json").string())
        .set("QUARN_UI_SCRIPT_OUT", (c.run_dir / "out").string())
        .set("SDL_DISKAUDIOFILE", (c.run_dir / "audio.raw").string());
    child = start_program(exe);
  }
  if (!child) return std::unexpected(child.error());
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::optional<std::chrono::steady_clock::time_point> started;
  double cpu_at_start = 0.0;
  ProgramExport run;
  std::error_code ec;
  for (;;) {
    // The files first: a program that has just ended is still read (not yet reaped).
    const auto now = std::chrono::steady_clock::now();
    if (!started && fs::exists(c.run_dir / "answered", ec)) {
      started = now;
      cpu_at_start = process_cpu_seconds(child->pid());
    }
    if (started && fs::exists(c.output, ec)) {
      run.seconds = std::chrono::duration<double>(now - *started).count();
      run.cpu_seconds = process_cpu_seconds(child->pid()) - cpu_at_start;
      break;
    }
    if (auto ended = child->try_wait(); !ended || *ended) {
      const std::string steps = slurp(c.run_dir / "out" / "state.json");
      return std::unexpected(RunFailure{"the program ended before its export was written; its steps: " +
                                        steps.substr(0, std::min<std::size_t>(steps.size(), 400))});
    }
    if (now > deadline) {
      child->signal(SIGKILL);
      (void)child->wait();
      return std::unexpected(RunFailure{"the program's export did not end in time"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (auto ended = wait_success(*child, std::chrono::seconds(60)); !ended) return std::unexpected(ended.error());
  return run;
}

}  // namespace quarn::bench
