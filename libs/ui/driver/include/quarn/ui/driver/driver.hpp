#pragma once
// The end-to-end driver (test builds only): a script of frame-stamped steps turned
// into SDL events before each frame of the real program, screenshots of the back
// buffer read before the swap, and a JSON dump of the application's state after
// every step. Items are found by label in the item log; every wait is bounded. The
// dump file is rewritten (atomically) after every step, so a test can follow it.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/ui/shell/hooks.hpp"

namespace quarn::ui::driver {

struct DriverError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

// Key presses and releases the named key with `mods` held, each modifier's own key
// going down before it and up after it; a letter or digit without Ctrl or Alt also
// brings its text, so key steps type into a focused text field.
// WaitStatusPrefix: a status line that starts with the text (one that holds a
// measured figure, such as an export's speed).
// WaitFile waits for a file named `target` in the output folder: a test that drives
// the window from outside (xdotool) says so when it is done. The step ends once a
// frame whose input was read after the file appeared has been drawn, and then writes
// `target` + ".seen" beside it, the program's acknowledgement.
// TimeFrames times `frames` whole frames, each from the start of its input to a
// glFinish after its swap; the step's dump holds the times, the drawable size, the GL
// renderer's name and where the status line changed (the index of the first frame
// after which it read the new text), so a test can tell which frame did what.
// Wheel puts the pointer at the item's centre moved by (dx, dy) and turns the wheel
// one step down in each of `frames` frames.
// Scroll sends `dx`, `dy` wheel steps on each of `frames` frames with the pointer
// over the item (modifiers held). A drag or scroll with "timed" times each of its
// frames as TimeFrames does; "from" aims it at a point of the item (points from its
// top-left corner) instead of its centre.
// WaitPlaybackEnd lets the program pace its own frames (the driver forces none) until
// the transport stops, for at most `seconds` of wall time; with `stop` the bound is no
// failure: the driver then presses Space and the step ends once the transport stands,
// so a long file can be played for a while. A WaitStatus,
// WaitStatusPrefix or WaitState step with `paced_seconds` does the same while it
// waits, bounded by those seconds instead of frames: what the program draws of its
// own accord meanwhile (the step's `frame` less the one before it) is then its own
// count. Such paced steps dump the seconds they waited (`waited_seconds`).
// WaitItem waits for an item labelled `target` in a drawn frame: a dialog's title or
// button that something outside the script (the window manager) made appear.
// Type sends `target`, UTF-8 text of any script, as the text a keyboard's input method
// delivers to the focused field (no key presses), all in one frame.
// WaitState waits until the field of the state dump at the dotted path `target` (keys
// of nested objects, or an array's index) equals `equals`: whatever the application
// reports, such as a caption's first word or whether the preview shows the document
// as it stands.
// Every wait is judged on the state a drawn frame left, and the step after it starts
// on the frame after that: a screenshot that follows a wait is read from a frame
// drawn wholly after the condition held. A screenshot with `when` (a field path, and
// `equals`) is read only from a frame after whose update the field holds the value:
// the picture is then of the state as that frame left it, even when a pane drawn
// after the preview changed the document once more.
enum class StepKind : std::uint8_t {
  Click,
  Drag,
  Key,
  Drop,
  WaitStatus,
  Screenshot,
  WaitFile,
  WaitStatusPrefix,
  TimeFrames,
  Wheel,
  WaitPlaybackEnd,
  Scroll,
  WaitItem,
  WaitState,
  Type
};

struct Step {
  StepKind kind;
  std::int64_t frame = 0;  // the earliest frame at which the step starts
  std::string target;      // item label, key name, file paths (one a line), status text or PNG name
  float dx = 0, dy = 0;
  int frames = 10;     // a drag's length, a wait's bound, the frames timed, the wheel's steps
  double seconds = 0;  // WaitPlaybackEnd's bound, and a paced wait's
  bool paced = false;  // a wait for a status or a state that the program paces
  bool stop = false;   // WaitPlaybackEnd stops the transport at its bound
  bool timed = false;
  std::optional<std::array<float, 2>> from;
  SDL_Keymod mods = KMOD_NONE;
  // A screenshot's item that the pointer rests on: the picture is taken from a frame
  // the toolkit drew with the pointer there, so it shows the item's hover colour even
  // when something else moved the display's pointer in between.
  std::string hover;
  // A click or a key (with its modifiers) whose press and release reach the program
  // in one frame, as a quick hand between two frames gives them.
  bool same_frame = false;
  // The value a WaitState step waits for, or that a screenshot's `when` field must hold.
  std::optional<core::json::Value> equals;
  std::string when;
};

struct Script {
  std::vector<Step> steps;
  std::int64_t max_frames = 1200;
  // One plain window is drawn where the dock and its panes would be, so that frame
  // times can be compared against the editor without them.
  bool dock_stand_in = false;
  // The last step quits the program; a run whose steps all ran with the program still
  // running then ends with kScriptOutlivedStatus instead of the program's own status.
  bool ends_in_quit = false;
};

// The exit status of a run whose script asked for a quit that never came.
inline constexpr int kScriptOutlivedStatus = 3;

[[nodiscard]] std::expected<Script, DriverError> parse_script(std::string_view json_text);

struct DriverHooks {
  // The application's status line.
  std::function<std::string()> status;
  // Writes one JSON value describing the application's state.
  std::function<void(core::json::Writer&)> state;
  // Whether the transport plays or shuttles.
  std::function<bool()> playing;
};

class Driver {
 public:
  Driver(Script script, std::filesystem::path out_dir, SDL_Window* window, DriverHooks hooks);

  // Before the frame's events reach the toolkit: appends this frame's events.
  void before_frame(std::vector<SDL_Event>& events);
  // After rendering, before the swap, with the window's context current.
  void before_swap();
  // Right after the swap, the context still current.
  void after_swap();

  bool finished() const noexcept { return done_; }
  // While true the program draws when it wants to, not on every turn of its loop.
  bool program_paces() const noexcept;
  // The window loop ended: a step whose events closed the window is done.
  void program_ended();
  // Empty when every step ran.
  const std::string& failure() const noexcept { return failure_; }
  // After program_ended: the loop ended on the program's own account (a close or a
  // quit), not because the script had run out.
  bool program_quit() const noexcept { return program_quit_; }

 private:
  void finish_step();
  // Arms the bound of a paced step on its first frame; true once the bound has passed.
  bool paced_bound_passed(const Step& s, std::chrono::steady_clock::time_point now);
  void fail(std::string why);
  void write_dump();
  void write_progress();

  Script script_;
  std::filesystem::path out_dir_;
  SDL_Window* window_;
  DriverHooks hooks_;
  std::int64_t frame_ = 0;
  std::size_t step_ = 0;
  int phase_ = 0;
  static constexpr int kPointerWaitFrames = 240;
  int pointer_waits_ = 0;
  float x_ = 0, y_ = 0;
  bool screenshot_pending_ = false;
  bool settling_ = false;
  bool done_ = false;
  bool program_quit_ = false;
  // The frame being timed began here; empty between timed frames.
  std::optional<std::chrono::steady_clock::time_point> frame_start_;
  // When a paced step began and the end of its bound, and the timer that wakes the
  // loop then.
  std::optional<std::chrono::steady_clock::time_point> wait_started_, wait_until_;
  SDL_TimerID wake_timer_ = 0;
  std::vector<float> frame_times_ms_;
  std::vector<std::pair<std::size_t, std::string>> status_changes_;
  std::string timed_status_;
  std::string failure_;
  core::json::Writer dump_;
};

// Draws one plain window over the central area the dock would take.
void draw_dock_stand_in();

// The shell's hook points driven by `driver`, which must outlive the shell's run.
ShellHooks shell_hooks(Driver& driver);

// Where `data` drew a font's replacement glyph, the one it draws for a character the
// font lacks (and for U+FFFD itself): one rectangle (x0, y0, x1, y1) per glyph, in
// window points. The dump lists them for each step's frame as "replacement_glyphs".
[[nodiscard]] std::vector<std::array<float, 4>> replacement_glyphs(const ImDrawData& data, const ImFontAtlas& atlas);

// Reads the back buffer (rows from the bottom) and writes it as a PNG, top row first.
[[nodiscard]] std::expected<void, DriverError> write_back_buffer_png(const std::filesystem::path& path, int width,
                                                                     int height);

}  // namespace quarn::ui::driver
