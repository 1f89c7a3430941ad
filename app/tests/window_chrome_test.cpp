// The program's own title bar on the real window under Xvfb with openbox: drags on the
// title area and the grips hand the move and the resize to the window manager, a
// double click on the title area and the window buttons maximise, restore and
// minimise it; under a bare Xvfb without a window manager the window follows the
// pointer itself.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "run_quarn.hpp"

namespace quarn_test {
namespace {

bool maximized(const std::string& window) {
  const std::string s = capture({"xprop", "-id", window, "_NET_WM_STATE"});
  return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

bool iconic(const std::string& window) {
  const std::string state = capture({"xprop", "-id", window, "WM_STATE", "_NET_WM_STATE"});
  return state.find("Iconic") != std::string::npos || state.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

template <class Pred>
bool eventually(Pred&& pred) {
  for (int i = 0; i < 50; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

// How much brighter the window's left edge column is than the column four pixels in,
// averaged down the upper panes (the timeline's track headers below have coloured
// edges of their own): the one-point outline shows as grey over the dark panels.
double left_edge_contrast(const WindowGeometry& g) {
  const int top = g.y + 80, rows = g.height / 3;
  const std::string edge = grab_screen(g.x, top, 1, rows);
  const std::string inner = grab_screen(g.x + 4, top, 1, rows);
  if (edge.size() != std::size_t(rows) * 3 || inner.size() != edge.size()) return -1000;
  double sum = 0;
  for (std::size_t i = 0; i < edge.size(); ++i) sum += double(std::uint8_t(edge[i])) - double(std::uint8_t(inner[i]));
  return sum / double(edge.size());
}

// The program runs a script of acknowledged waits only, so that the test can tell
// when it has drawn a frame after an input; a test uses far fewer than this.
constexpr int kSyncSteps = 400;

struct ChromeRun {
  quarn::platform::Child child;
  std::string window;
  std::filesystem::path out;
  int syncs = 0;
};

// Waits until the program has drawn a frame whose input it read after this call.
void settle(ChromeRun& started) {
  EXPECT_TRUE(release_step(started.out, "sync-" + std::to_string(started.syncs++)))
      << "the program did not draw a frame";
}

ChromeRun start_chrome(const Sandbox& sandbox) {
  sandbox.write_settings(kOwnTitleBar);
  const std::filesystem::path out = sandbox.folder("out");
  std::string script = R"({"max_frames": 100000000, "steps": [)";
  for (int i = 0; i < kSyncSteps; ++i)
    script +=
        (i ? "," : "") + std::string(R"({"wait_file": "sync-)") + std::to_string(i) + R"(", "timeout_frames": 100000})";
  script += "]}";
  auto child = spawn_with_script(script, out);
  EXPECT_TRUE(child.has_value());
  const std::string id = program_window(child->pid());
  ChromeRun started{std::move(*child), id, out};
  // The chrome publishes its areas with every frame drawn.
  if (!id.empty()) settle(started);
  return started;
}

// Presses at (x, y) on the screen, moves by (dx, dy) in steps, releases; the
// program draws a frame after each.
void drag(ChromeRun& started, int x, int y, int dx, int dy) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  settle(started);
  xdotool({"mousedown", "1"});
  settle(started);
  for (int i = 1; i <= 10; ++i) {
    xdotool({"mousemove", std::to_string(x + dx * i / 10), std::to_string(y + dy * i / 10)});
    settle(started);
  }
  xdotool({"mouseup", "1"});
  settle(started);
}

void click_at(ChromeRun& started, int x, int y, int repeat = 1) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  // A second small move is a motion event inside the window, whatever the first did.
  xdotool({"mousemove", std::to_string(x + 1), std::to_string(y)});
  settle(started);
  xdotool({"click", "--repeat", std::to_string(repeat), "--delay", "80", "1"});
}

void stop_chrome(ChromeRun& started) {
  ASSERT_TRUE(started.child.running());
  started.child.signal(SIGTERM);
  auto status = started.child.wait();
  ASSERT_TRUE(status.has_value());
  // The close request ends the program in the middle of its script, which the driver
  // reports as a script cut short (a clean end on SIGTERM is the window tests' own).
  EXPECT_EQ(status->code, 1);
}

// The program with its own title bar, started by open() on the display DISPLAY names
// then; `w` is its window and `start` where the window first was.
class WindowChrome : public ::testing::Test {
 protected:
  void SetUp() override { QUARN_NEEDS_DISPLAY(); }

  void open() {
    started = start_chrome(sandbox);
    ASSERT_FALSE(started.window.empty()) << "the program "
                                         << (process_ended(started.child.pid()) ? "has ended" : "runs")
                                         << "; the display's windows:\n"
                                         << capture({"xwininfo", "-root", "-tree"})
                                         << "the script: " << slurp(started.out / "state.json")
                                         << "\nthe log: " << sandbox.logs();
    w = started.window;
    start = window_geometry(w);
  }

  // A drag on the middle of the title bar (the menu bar is on the left) moves the
  // window, then one on the south-east grip resizes it; `moved` is where it was between.
  void move_then_resize() {
    drag(started, start.x + start.width / 2, start.y + 16, -60, 40);
    ASSERT_TRUE(eventually([&] { return window_geometry(w).x == start.x - 60; })) << window_geometry(w).x;
    moved = window_geometry(w);
    EXPECT_EQ(moved.y, start.y + 40);
    EXPECT_EQ(moved.width, start.width);

    drag(started, moved.x + moved.width - 3, moved.y + moved.height - 3, -100, -50);
    ASSERT_TRUE(eventually([&] { return window_geometry(w).width == moved.width - 100; })) << window_geometry(w).width;
    const WindowGeometry resized = window_geometry(w);
    EXPECT_EQ(resized.height, moved.height - 50);
    EXPECT_EQ(resized.x, moved.x);
  }

  Sandbox sandbox;
  ChromeRun started;
  std::string w;
  WindowGeometry start, moved;
};

TEST_F(WindowChrome, TitleAreaMovesAndCornerResizes) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_GT(start.width, 900);
  ASSERT_FALSE(maximized(w));
  ASSERT_NO_FATAL_FAILURE(move_then_resize());
  stop_chrome(started);
}

}  // namespace
}  // namespace quarn_test

namespace quarn_test {
namespace {

// A double click lands only when the program draws a frame for each press within the
// toolkit's double-click time; a loaded machine can miss one, so a few are tried
// while the state has not changed.
bool double_click_until(ChromeRun& started, const std::string& w, int x, int y, bool want_maximized) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    click_at(started, x, y, 2);
    if (eventually([&] { return maximized(w) == want_maximized; })) return true;
  }
  return false;
}

TEST_F(WindowChrome, DoubleClickOnTheTitleTogglesMaximiseAndTheEdges) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_FALSE(maximized(w));
  EXPECT_GT(left_edge_contrast(start), 10.0) << "the outline is drawn";

  // A single click is neither a move nor a maximise, and leaves no move behind.
  click_at(started, start.x + start.width / 2, start.y + 16);
  settle(started);
  xdotool({"mousemove", std::to_string(start.x + 300), std::to_string(start.y + 400)});
  settle(started);
  EXPECT_FALSE(maximized(w));
  EXPECT_EQ(window_geometry(w).x, start.x);
  EXPECT_EQ(window_geometry(w).y, start.y);

  ASSERT_TRUE(double_click_until(started, w, start.x + start.width / 2, start.y + 16, true));
  ASSERT_TRUE(eventually([&] { return window_geometry(w).width > start.width; }));
  const WindowGeometry full = window_geometry(w);
  settle(started);  // a frame at the new size
  EXPECT_LT(std::abs(left_edge_contrast(full)), 6.0) << "no outline while maximised";
  // No grip either: a drag from the bottom-right corner changes nothing.
  drag(started, full.x + full.width - 3, full.y + full.height - 3, -100, -50);
  EXPECT_TRUE(maximized(w));
  EXPECT_EQ(window_geometry(w).width, full.width);
  EXPECT_EQ(window_geometry(w).height, full.height);

  ASSERT_TRUE(double_click_until(started, w, full.x + full.width / 2, full.y + 16, false));
  ASSERT_TRUE(eventually([&] { return window_geometry(w).width == start.width; })) << window_geometry(w).width;
  const WindowGeometry back = window_geometry(w);
  EXPECT_EQ(back.height, start.height);
  EXPECT_EQ(back.x, start.x);
  settle(started);
  EXPECT_GT(left_edge_contrast(back), 10.0) << "the outline is back";
  stop_chrome(started);
}

TEST_F(WindowChrome, WindowButtonsMaximiseRestoreAndMinimise) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_FALSE(maximized(w));
  // Left to right Minimize, Maximize or Restore, Close, 44 points each.
  const auto middle_button = [&](const WindowGeometry& g) { return std::pair{g.x + g.width - 44 - 22, g.y + 16}; };

  auto [mx, my] = middle_button(start);
  click_at(started, mx, my);
  ASSERT_TRUE(eventually([&] { return maximized(w); }));
  ASSERT_TRUE(eventually([&] { return window_geometry(w).width > start.width; }));

  std::tie(mx, my) = middle_button(window_geometry(w));
  click_at(started, mx, my);
  ASSERT_TRUE(eventually([&] { return !maximized(w) && window_geometry(w).width == start.width; }));

  const WindowGeometry restored = window_geometry(w);
  click_at(started, restored.x + restored.width - 2 * 44 - 22, restored.y + 16);
  EXPECT_TRUE(eventually([&] { return iconic(w); }));
  stop_chrome(started);
}

}  // namespace
}  // namespace quarn_test

namespace quarn_test {
namespace {

// A display of the test's own with no window manager on it, for as long as it lives;
// DISPLAY names it meanwhile.
class BareDisplay {
 public:
  BareDisplay() {
    const char* old = std::getenv("DISPLAY");
    if (old) old_ = old;
    // Xvfb picks a free display itself and names it once it takes clients: no number
    // that another test's server could take first, and no server still starting, which
    // on a loaded machine takes seconds. With no window manager holding a connection,
    // the server would reset each time its last client left (the test's own xprop),
    // and refuse the program that connects meanwhile.
    quarn::platform::Command command;
    command.program = "Xvfb";
    command.args = {"-displayfd", "1", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    command.stdout_mode = quarn::platform::Stdio::Pipe;
    command.stderr_mode = quarn::platform::Stdio::Null;
    auto child = quarn::platform::spawn(command);
    if (!child) return;
    const quarn::platform::Fd named_on = child->take_stdout();
    server_ = std::move(*child);
    std::string named;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (named.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{named_on.get(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      std::array<std::byte, 32> bytes{};
      const auto got = quarn::platform::read_some(named_on, bytes);
      if (got <= 0) return;  // the server ended without naming a display
      named.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(got));
    }
    if (named.find('\n') == std::string::npos) return;
    named.resize(named.find('\n'));
    ::setenv("DISPLAY", (":" + named).c_str(), 1);
    ready_ = true;
  }
  ~BareDisplay() {
    if (old_) ::setenv("DISPLAY", old_->c_str(), 1);
    if (server_) {
      server_->kill();
      (void)server_->wait();
    }
  }
  [[nodiscard]] bool ready() const noexcept { return ready_; }

 private:
  std::optional<std::string> old_;
  std::optional<quarn::platform::Child> server_;
  bool ready_ = false;
};

TEST_F(WindowChrome, WithoutAWindowManagerTheWindowFollowsThePointer) {
  BareDisplay display;
  ASSERT_TRUE(display.ready()) << "Xvfb did not start";
  ASSERT_TRUE(capture({"xprop", "-root", "_NET_SUPPORTED"}).find("_NET_WM_MOVERESIZE") == std::string::npos);
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(move_then_resize());

  // The button is up: moving the pointer on leaves the window where it is.
  xdotool({"mousemove", "100", "100"});
  settle(started);
  EXPECT_EQ(window_geometry(w).width, moved.width - 100);
  EXPECT_EQ(window_geometry(w).x, moved.x);

  // And the west grip moves the left edge only, down to the minimum width.
  const WindowGeometry narrow = window_geometry(w);
  drag(started, narrow.x + 2, narrow.y + narrow.height / 2, 600, 0);
  ASSERT_TRUE(eventually([&] { return window_geometry(w).width == 900; })) << window_geometry(w).width;
  EXPECT_EQ(window_geometry(w).x + window_geometry(w).width, narrow.x + narrow.width);
  stop_chrome(started);
}

}  // namespace
}  // namespace quarn_test
