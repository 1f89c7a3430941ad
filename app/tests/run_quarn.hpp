#pragma once
// Runs the built program in a fresh configuration and cache root.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/platform/process.hpp"

namespace quarn_test {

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
  ~Sandbox() { std::filesystem::remove_all(root_); }

  [[nodiscard]] std::filesystem::path config() const { return root_ / "config"; }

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

// A whole file the program wrote (state dumps, logs, layout.json); empty when absent.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

inline Run run_quarn(std::vector<std::string> args) {
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.args = std::move(args);
  command.stdout_mode = quarn::platform::Stdio::Pipe;
  command.stderr_mode = quarn::platform::Stdio::Pipe;
  auto child = quarn::platform::spawn(command);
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

// Starts the program on the driver script `script`, its pictures and state dump
// going into `out` (which must exist), with the command line `args`; output
// streams dropped.
inline std::optional<quarn::platform::Child> spawn_with_script(const std::string& script,
                                                               const std::filesystem::path& out,
                                                               std::vector<std::string> args = {}) {
  std::ofstream(out / "script.json") << script;
  ::setenv("QUARN_UI_SCRIPT", (out / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", out.c_str(), 1);
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.args = std::move(args);
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  if (!child) return std::nullopt;
  return std::move(*child);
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
    (void)capture({"xdotool", "mousemove", "--window", window, std::to_string(static_cast<int>(x)),
                   std::to_string(static_cast<int>(y))});
  };
  move(x0, y0);
  if (!release_step(out, prefix + "-0")) return false;
  (void)capture({"xdotool", "mousedown", "1"});
  if (!release_step(out, prefix + "-1")) return false;
  for (int i = 1; i <= moves; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(moves);
    move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    if (!release_step(out, prefix + "-" + std::to_string(i + 1))) return false;
  }
  (void)capture({"xdotool", "mouseup", "1"});
  return true;
}

}  // namespace quarn_test
