#pragma once
// What the program tests share: the display they need, the built program run in a
// fresh configuration and cache root, its driver script and the state dump it
// writes, and the X tools (xdotool, xprop, ffmpeg's grabber) that look at its window.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/display.hpp"
#include "quarn/testing/process_files.hpp"

namespace quarn_test {

// What every program test file writes in this namespace has these at hand.
namespace fs = std::filesystem;
namespace json = quarn::core::json;
using json::Value;
using namespace std::chrono_literals;

// The "window" fields of settings.json most window tests start from: a window of its
// own size, so that two tests' windows differ from a maximised one.
inline constexpr std::string_view kWindowed = R"("start_maximized": false)";
// The same with the program's own title bar, whatever the default.
inline constexpr std::string_view kOwnTitleBar = R"("start_maximized": false, "custom_titlebar": true)";

struct Run {
  int code = -1;
  std::string out;
  std::string err;
};

class Sandbox {
 public:
  Sandbox() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    root_ = std::filesystem::path(base && *base ? base : "/tmp") /
            ("quarn-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(config());
    ::setenv("QUARN_CONFIG_DIR", config().c_str(), 1);
    ::setenv("QUARN_CACHE_DIR", (root_ / "cache").c_str(), 1);
  }
  // A sandbox whose settings.json holds these "window" fields (see write_settings).
  explicit Sandbox(std::string_view window, std::string_view more = {}) : Sandbox() { write_settings(window, more); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() { std::filesystem::remove_all(root_); }

  [[nodiscard]] std::filesystem::path config() const { return root_ / "config"; }
  // The folder holding the configuration, the cache and whatever a test makes.
  [[nodiscard]] std::filesystem::path root() const { return root_; }

  // A folder of the test's own beside the configuration, made if missing.
  [[nodiscard]] std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(root_ / name);
    return root_ / name;
  }

  // settings.json with these "window" fields and any further top-level members.
  void write_settings(std::string_view window = kWindowed, std::string_view more = {}) const {
    std::ofstream(config() / "settings.json")
        << R"({"version": 1, "window": {)" << window << "}" << (more.empty() ? "" : ", ") << more << "}";
  }

  // The recent projects list, newest first: each an empty project file in the
  // sandbox's projects folder, but for those named in `missing`.
  void write_recents(const std::vector<std::string>& names, const std::vector<std::string>& missing = {}) const {
    const std::filesystem::path projects = folder("projects");
    std::string list;
    for (const std::string& name : names) {
      if (std::find(missing.begin(), missing.end(), name) == missing.end()) std::ofstream(projects / name) << "{}";
      list += (list.empty() ? "\"" : ", \"") + (projects / name).string() + "\"";
    }
    std::filesystem::create_directories(config() / "state");
    std::ofstream(config() / "state" / "recents.json") << "[" << list << "]";
  }

  // Every run log's text, in name order.
  [[nodiscard]] std::string logs() const {
    std::string all;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(config() / "state" / "logs", ec))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

// A test of the program in a sandbox whose window is of its own size (kWindowed; a
// test may write other settings before it starts the program), with a folder "out"
// for the driver's files. Skipped without a display.
class WindowedProgram : public ::testing::Test {
 protected:
  void SetUp() override { QUARN_NEEDS_DISPLAY(); }

  Sandbox sandbox{kWindowed};
  const std::filesystem::path out = sandbox.folder("out");
};

// A whole file the program wrote (state dumps, logs, layout.json); empty when absent.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An executable shell script at `path`.
inline void write_script(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// `dir` first on PATH while this lives, so that the program finds the stand-ins there.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directories(dir);
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// A file dialog stand-in on PATH: every dialog answers `answer`, except a save dialog
// when `cancel_save` is set.
class StandInZenity {
 public:
  StandInZenity(const std::filesystem::path& dir, const std::filesystem::path& answer, bool cancel_save = false)
      : path_(dir) {
    write_script(dir / "zenity", std::string("#!/bin/sh\n") +
                                     (cancel_save ? "case \"$*\" in *--save*) exit 1;; esac\n" : "") +
                                     "printf '%s\\n' '" + answer.string() + "'\n");
  }

 private:
  PathFirst path_;
};

// A helper program's standard output (xdotool, xprop, wmctrl), empty when it cannot start.
inline std::string capture(std::vector<std::string> args) {
  quarn::platform::Command command;
  command.program = args.front();
  command.args.assign(args.begin() + 1, args.end());
  command.stdout_mode = quarn::platform::Stdio::Pipe;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  if (!child) return {};
  auto out = quarn::platform::read_to_end(child->stdout_pipe()).value_or("");
  (void)child->wait();
  return out;
}

inline std::string first_line(std::string text) {
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

// The built program with the command line `args`, both output streams `output`.
inline quarn::platform::Command quarn_command(std::vector<std::string> args, quarn::platform::Stdio output) {
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.args = std::move(args);
  command.stdout_mode = output;
  command.stderr_mode = output;
  return command;
}

inline Run run_quarn(std::vector<std::string> args) {
  auto child = quarn::platform::spawn(quarn_command(std::move(args), quarn::platform::Stdio::Pipe));
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  Run run;
  // Both streams are a few lines at most, far below a pipe's buffer.
  auto err = child->take_stderr();
  run.out = quarn::platform::read_to_end(child->stdout_pipe()).value_or("");
  run.err = quarn::platform::read_to_end(err).value_or("");
  auto status = child->wait();
  run.code = status ? status->code : -1;
  return run;
}

// Starts the program with the command line `args`, its output streams dropped.
inline std::optional<quarn::platform::Child> spawn_quarn(std::vector<std::string> args = {}) {
  auto child = quarn::platform::spawn(quarn_command(std::move(args), quarn::platform::Stdio::Null));
  if (!child) return std::nullopt;
  return std::move(*child);
}

// Starts the program on the driver script `script`, its pictures and state dump
// going into `out` (which must exist), with the command line `args`; output
// streams dropped.
inline std::optional<quarn::platform::Child> spawn_with_script(const std::string& script,
                                                               const std::filesystem::path& out,
                                                               std::vector<std::string> args = {}) {
  std::ofstream(out / "script.json") << script;
  ::setenv("QUARN_UI_SCRIPT", (out / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", out.c_str(), 1);
  auto child = spawn_quarn(std::move(args));
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  return child;
}

// Asks the program to close (SDL turns SIGTERM into the close request) and waits.
inline void stop_program(quarn::platform::Child& child) {
  child.signal(SIGTERM);
  (void)child.wait();
}

using quarn::test::process_ended;
using quarn::test::read_process_file;

// The processes whose parent is `pid`; only those named `name` when one is given.
inline std::vector<int> child_pids(int pid, const std::string& name = {}) {
  std::vector<std::string> args{"pgrep", "-P", std::to_string(pid)};
  if (!name.empty()) args.insert(args.end(), {"-x", name});
  std::vector<int> out;
  std::istringstream in(capture(std::move(args)));
  for (int child; in >> child;) out.push_back(child);
  return out;
}

// What a script run left: the program's status and its state dump.
struct ScriptRun {
  int code = -1;  // -1 when the program did not start or its end was not seen
  std::string text;
  std::optional<json::Value> dump;

  // The dumped steps in order; none when the dump is missing or unreadable.
  [[nodiscard]] std::span<const json::Value> steps() const {
    if (!dump || !dump->is_array()) return {};
    return dump->as_array();
  }
};

// Driver script steps that wait on what the step they follow depends on, never on a
// count of frames. Each is written with a comma after it; `script` closes the list.
// The layout has settled: the start's maximise and first layouts are over, a dialog
// that just opened has been measured and placed, and nothing moves.
inline constexpr std::string_view kSettled =
    R"({"wait_state": "layout_settled", "equals": true, "timeout_frames": 900}, )";

// The file the program was started on imported.
inline std::string imported(int timeout_frames = 900) {
  return R"js({"wait_status": "Imported 1 file(s)", "timeout_frames": )js" + std::to_string(timeout_frames) + "}, ";
}

// A click on the item labelled `label` once a frame has drawn it.
inline std::string click_drawn(std::string_view label) {
  return R"({"wait_item": ")" + std::string(label) + R"("}, {"click": ")" + std::string(label) + R"("}, )";
}

// A pane's tab clicked once drawn, and one of the pane's rows waited for.
inline std::string open_tab(std::string_view tab, std::string_view row) {
  return click_drawn(tab) + R"({"wait_item": ")" + std::string(row) + R"("}, )";
}

// A screenshot once the preview shows what the steps before changed, with every
// picture it needs decoded: read from a frame whose preview still matched the state
// when the frame's update was done (a pane drawn after the preview may change the
// document in the frame after an edit, as the Inspector does after a drag).
inline std::string preview_shot(std::string_view name) {
  return R"({"wait_state": "playback.preview_current", "equals": true, "timeout_frames": 900}, {"screenshot": ")" +
         std::string(name) + R"(", "when": "playback.preview_current", "equals": true, "timeout_frames": 900}, )";
}

// The whole script of `steps` (as the helpers above write them), the script's other
// members in `head` (such as `"max_frames": 60000, `) before the list. Frames come
// faster than a loaded machine's workers answer, so a script's frame budget is only a
// last stop, well past what its waits may take.
inline std::string script(std::string steps, std::string_view head = {}) {
  while (!steps.empty() && (steps.back() == ' ' || steps.back() == ',' || steps.back() == '\n')) steps.pop_back();
  const std::string budget = head.find("\"max_frames\"") == std::string_view::npos ? R"("max_frames": 60000, )" : "";
  return "{" + budget + std::string(head) + R"("steps": [)" + steps + "]}";
}

// Waits for the program started on a script writing into `out` and reads its dump.
inline ScriptRun finish_script(quarn::platform::Child& child, const std::filesystem::path& out) {
  ScriptRun run;
  auto status = child.wait();
  run.code = status ? status->code : -1;
  run.text = slurp(out / "state.json");
  auto dump = json::parse_in_file_order(run.text);
  if (dump) {
    run.dump = std::move(*dump);
  } else if (run.code == 0) {
    // A run that ended well has left its whole dump; one that cannot be read would
    // otherwise show only as missing steps.
    std::istringstream lines(run.text);
    std::string line;
    for (std::uint32_t n = 1; std::getline(lines, line) && n < dump.error().position.line; ++n) {
    }
    ADD_FAILURE() << "the state dump (" << run.text.size() << " bytes) cannot be read: " << dump.error().message()
                  << "; that line: " << line.substr(0, 600);
  }
  return run;
}

// Runs the program on `script` to its end, as spawn_with_script starts it.
inline ScriptRun run_script(const std::string& script, const std::filesystem::path& out,
                            std::vector<std::string> args = {}) {
  auto child = spawn_with_script(script, out, std::move(args));
  EXPECT_TRUE(child.has_value()) << "the program did not start";
  if (!child) return {};
  return finish_script(*child, out);
}

// The dump of the first `steps` steps, once the running program has written them;
// none when they did not come within the time.
inline std::optional<json::Value> dump_with_steps(const std::filesystem::path& out, std::size_t steps,
                                                  std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto dump = json::parse_in_file_order(slurp(out / "state.json"));
        dump && dump->is_array() && dump->as_array().size() >= steps)
      return std::move(*dump);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// A rectangle the dump logged, in window points.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] float cx() const { return (x0 + x1) / 2; }
  [[nodiscard]] float cy() const { return (y0 + y1) / 2; }
  [[nodiscard]] float width() const { return x1 - x0; }
  [[nodiscard]] float height() const { return y1 - y0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect rect_of(const json::Value& item) {
  const auto r = item.find("rect")->as_array();
  return {static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
          static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())};
}

// The first item labelled `label` in one step's item log, null when there is none.
inline const json::Value* find_item(const json::Value& step, std::string_view label) {
  const json::Value* items = step.find("items");
  if (items == nullptr || !items->is_array()) return nullptr;
  for (const json::Value& item : items->as_array())
    if (const json::Value* l = item.find("label"); l != nullptr && l->is_string() && l->as_string() == label)
      return &item;
  return nullptr;
}

// Step `i` of a dump, null when the dump has fewer steps.
inline const json::Value* step_at(const json::Value& dump, std::size_t i) {
  if (!dump.is_array() || dump.as_array().size() <= i) return nullptr;
  return &dump.as_array()[i];
}

// The program's state as step `i` of a dump saw it, null when the dump has fewer steps.
inline const json::Value* step_state(const json::Value& dump, std::size_t i) {
  const json::Value* step = step_at(dump, i);
  return step != nullptr ? step->find("state") : nullptr;
}

inline bool has_item(const json::Value& step, std::string_view label) { return find_item(step, label) != nullptr; }

// Whether step `i` of the dump logged an item labelled `label`.
inline bool has_item(const json::Value& dump, std::size_t i, std::string_view label) {
  const json::Value* step = step_at(dump, i);
  return step != nullptr && has_item(*step, label);
}

inline std::optional<Rect> item_rect(const json::Value& step, std::string_view label) {
  const json::Value* item = find_item(step, label);
  if (item == nullptr) return std::nullopt;
  return rect_of(*item);
}

inline std::optional<Rect> item_rect(const json::Value& dump, std::size_t i, std::string_view label) {
  const json::Value* step = step_at(dump, i);
  return step != nullptr ? item_rect(*step, label) : std::nullopt;
}

// Every label of one step's item log.
inline std::vector<std::string> labels(const json::Value& step) {
  std::vector<std::string> out;
  if (const json::Value* items = step.find("items"); items != nullptr && items->is_array())
    for (const json::Value& item : items->as_array())
      if (const json::Value* l = item.find("label"); l != nullptr && l->is_string()) out.emplace_back(l->as_string());
  return out;
}

inline double undo_depth(const json::Value& step) { return step.find("state")->find("undo_depth")->number_as_f64(); }

// A clip as the state dump's timeline lists it.
struct DumpedClip {
  std::string id;
  std::uint64_t track = 0;
  double start = 0, seconds = 0;
};

inline std::vector<DumpedClip> dumped_clips(const json::Value& step) {
  std::vector<DumpedClip> out;
  for (const auto& c : step.find("state")->find("timeline")->find("clips")->as_array())
    out.push_back({std::string(c.find("id")->as_string()), static_cast<std::uint64_t>(c.find("track")->number_as_f64()),
                   c.find("start_seconds")->number_as_f64(), c.find("seconds")->number_as_f64()});
  return out;
}

inline float number_of(const json::Value& object, const char* key) {
  return static_cast<float>(object.find(key)->number_as_f64());
}

// Where the timeline of one dumped step put things.
struct Timeline {
  Rect rect;
  float header_width = 0, ruler_height = 0, track_height = 0, pixels_per_second = 0, scroll_x = 0, scroll_y = 0;

  [[nodiscard]] float x_of(float seconds) const {
    return rect.x0 + header_width + seconds * pixels_per_second - scroll_x;
  }
  [[nodiscard]] float lane_top(float lane) const {
    return rect.y0 + ruler_height + lane * (track_height + 4.0f) - scroll_y;
  }
};

inline Timeline timeline_of(const json::Value& step) {
  const json::Value& t = *step.find("state")->find("timeline");
  return {rect_of(t),
          number_of(t, "header_width"),
          number_of(t, "ruler_height"),
          number_of(t, "track_height"),
          number_of(t, "pixels_per_second"),
          number_of(t, "scroll_x"),
          number_of(t, "scroll_y")};
}

// Polls `done` every `interval` until it holds or `within` has passed; true when it held.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds within,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// Reads the running program's dump every `interval` until `shows(dump)` holds for it
// or `within` has passed; true when it held. The dump holds the steps done so far.
template <class Shows>
bool dump_shows(const std::filesystem::path& out, Shows&& shows, std::chrono::milliseconds within,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200)) {
  return wait_until(
      [&] {
        auto dump = json::parse_in_file_order(slurp(out / "state.json"));
        return dump && shows(*dump);
      },
      within, interval);
}

// How many steps a dump holds.
inline std::size_t steps_in(const json::Value& dump) { return dump.is_array() ? dump.as_array().size() : 0; }

inline void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  (void)capture(std::move(args));
}

// The first window `xdotool search` finds with `terms`, asked again until `within`
// has passed (a search gives up when another window vanishes while it walks the
// tree); empty when none came up.
inline std::string find_window(std::vector<std::string> terms, std::chrono::milliseconds within,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  terms.insert(terms.begin(), {"xdotool", "search"});
  std::string id;
  (void)wait_until([&] { return !(id = first_line(capture(terms))).empty(); }, within, interval);
  return id;
}

// The program's visible window, by its process and title.
inline std::string program_window(int pid, std::chrono::milliseconds within = std::chrono::seconds(60)) {
  return find_window({"--onlyvisible", "--pid", std::to_string(pid), "--name", "^Quarn$"}, within);
}

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline WindowGeometry window_geometry(const std::string& window) {
  // --shell prints X=, Y=, WIDTH=, HEIGHT= lines.
  const std::string text = capture({"xdotool", "getwindowgeometry", "--shell", window});
  WindowGeometry g;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int v = std::atoi(line.c_str() + eq + 1);
    if (line.starts_with("X=")) g.x = v;
    if (line.starts_with("Y=")) g.y = v;
    if (line.starts_with("WIDTH=")) g.width = v;
    if (line.starts_with("HEIGHT=")) g.height = v;
  }
  return g;
}

// The screen's pixels in a rectangle through ffmpeg's X11 grabber, in `pix_fmt`
// (rgb24, gray); empty when they cannot be read.
inline std::string grab_screen(int x, int y, int w, int h, const std::string& pix_fmt = "rgb24") {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || w <= 0 || h <= 0) return {};
  return capture({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                  std::to_string(w) + "x" + std::to_string(h), "-i",
                  std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1", "-f",
                  "rawvideo", "-pix_fmt", pix_fmt, "-"});
}

// The Motif decorations word SDL sets: "0x2, 0x0, 0x0" while undecorated.
inline bool undecorated(const std::string& window) {
  return capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"}).find("= 0x2, 0x0, 0x0") != std::string::npos;
}

// Lets the running script's {"wait_file": name} step go on and waits for the
// driver's acknowledgement, which comes once the program has drawn a frame whose
// input it read after this call: a pointer move, key or click the test sent through
// xdotool before has then reached the program. False when none came in time.
inline bool release_step(const std::filesystem::path& out, const std::string& name,
                         std::chrono::milliseconds within = std::chrono::seconds(60)) {
  std::ofstream(out / name) << "";
  return wait_until([&] { return std::filesystem::exists(out / (name + ".seen")); }, within);
}

// The script steps that drag_in_window releases, one a line with a comma after each:
// `prefix`-0 .. `prefix`-(moves + 1).
inline std::string drag_steps(const std::string& prefix, int moves) {
  std::string steps;
  for (int i = 0; i <= moves + 1; ++i)
    steps += R"({"wait_file": ")" + prefix + "-" + std::to_string(i) + R"(", "timeout_frames": 100000},)" + "\n";
  return steps;
}

// Presses at (x0, y0) of `window`, moves to (x1, y1) in `moves` steps and releases,
// through xdotool as a user's hand would; after the first move, the press and each
// move the program has drawn a frame (its script holds drag_steps(prefix, moves)),
// so it sees every position. False when the program stopped answering.
inline bool drag_in_window(const std::filesystem::path& out, const std::string& prefix, const std::string& window,
                           float x0, float y0, float x1, float y1, int moves) {
  const auto move = [&](float x, float y) {
    xdotool(
        {"mousemove", "--window", window, std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))});
  };
  move(x0, y0);
  if (!release_step(out, prefix + "-0")) return false;
  xdotool({"mousedown", "1"});
  if (!release_step(out, prefix + "-1")) return false;
  for (int i = 1; i <= moves; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(moves);
    move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    if (!release_step(out, prefix + "-" + std::to_string(i + 1))) return false;
  }
  xdotool({"mouseup", "1"});
  return true;
}

}  // namespace quarn_test
