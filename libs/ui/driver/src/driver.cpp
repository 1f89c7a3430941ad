/*
 * Runs a parsed script as a state machine that advances once per drawn frame. before_frame looks
 * at the current step and its phase and either adds input events, tests a condition or asks for a
 * picture; before_swap takes that picture, and after_swap closes a timed frame. A step that sent
 * its last events is marked as settling, so that its dump is written only at the next
 * before_frame, when a frame has handled them. The calls must come in that order in each frame, on
 * the thread that owns the GL context. finish_step and fail both lead to write_dump, which sets
 * done_ and turns later calls into no-ops.
 */
#include "quarn/ui/driver/driver.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include <SDL_opengl.h>
#include <imgui.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/ui/shell/shell.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui::driver {
namespace {

const char* kind_name(StepKind k) {
  switch (k) {
    case StepKind::Click: return "click";
    case StepKind::Drag: return "drag";
    case StepKind::Key: return "key";
    case StepKind::Drop: return "drop";
    case StepKind::WaitStatus: return "wait_status";
    case StepKind::Screenshot: return "screenshot";
    case StepKind::WaitFile: return "wait_file";
    case StepKind::WaitStatusPrefix: return "wait_status_prefix";
    case StepKind::TimeFrames: return "time_frames";
    case StepKind::Wheel: return "wheel";
    case StepKind::WaitPlaybackEnd: return "wait_playback_end";
    case StepKind::Scroll: return "scroll";
    case StepKind::WaitItem: return "wait_item";
    case StepKind::WaitState: return "wait_state";
  }
  return "";
}

// The text a key press brings, or nothing for named keys such as "Return" and for Ctrl or Alt
// chords. Letters follow Shift: "A" gives "a" without it and "A" with it.
std::string typed_text(const std::string& key, SDL_Keymod mods) {
  if (key.size() != 1 || (mods & (KMOD_CTRL | KMOD_ALT)) != 0) return {};
  const char c = key[0];
  if (c >= 'A' && c <= 'Z') return std::string(1, (mods & KMOD_SHIFT) != 0 ? c : static_cast<char>(c - 'A' + 'a'));
  if (c >= '0' && c <= '9') return std::string(1, c);
  return {};
}

// The member `key` of an object or, for a key of digits, the element of an array;
// null when there is none.
const core::json::Value* state_child(const core::json::Value& v, std::string_view key) {
  // An object is asked first, so a key of digits still finds an object's member of that name.
  if (v.is_object()) return v.find(key);
  std::size_t index = 0;
  // The whole key has to be digits: "1x" stops at the x and "-1" is not read at all, so both give
  // null.
  if (!v.is_array() || key.empty() ||
      std::from_chars(key.data(), key.data() + key.size(), index).ptr != key.data() + key.size())
    return nullptr;
  return index < v.as_array().size() ? &v.as_array()[index] : nullptr;
}

// Whether the field at the dotted `path` of the state `write` dumps equals `expected`;
// numbers compare by value whatever their written form.
bool state_field_equals(const std::function<void(core::json::Writer&)>& write, std::string_view path,
                        const core::json::Value& expected) {
  if (!write) return false;
  core::json::Writer w(core::json::Layout::Compact);
  write(w);
  auto tree = core::json::parse_in_file_order(w.text());
  if (!tree) return false;
  const core::json::Value* at = &*tree;
  // Takes one part of the path per turn. For "a.b" it looks up "a" (from 0, dot 1), then "b" (from
  // 2, dot 3), and ends with from at 4, past the size of 3. A missing part makes the pointer null
  // and ends the loop early.
  for (std::size_t from = 0; at != nullptr && from <= path.size();) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    at = state_child(*at, path.substr(from, dot - from));
    from = dot + 1;
  }
  if (at == nullptr) return false;
  if (at->is_number() && expected.is_number()) return at->number_as_f64() == expected.number_as_f64();
  return *at == expected;
}

}  // namespace

Driver::Driver(Script script, std::filesystem::path out_dir, SDL_Window* window, DriverHooks hooks)
    : script_(std::move(script)), out_dir_(std::move(out_dir)), window_(window), hooks_(std::move(hooks)) {
  // The array stays open for the whole run, each finished step adding one object; write_dump
  // closes it, while write_progress adds the bracket to a copy of the text only.
  dump_.begin_array();
}

void Driver::fail(std::string why) {
  // The first reason is kept, as a later one may only follow from it.
  if (failure_.empty()) failure_ = std::move(why);
  write_dump();
}

void Driver::write_dump() {
  // Closing the array twice would spoil the JSON, so only the first call writes.
  if (done_) return;
  done_ = true;
  dump_.end_array();
  std::ofstream(out_dir_ / "state.json") << dump_.text() << '\n';
}

// The steps so far as a complete array, for whoever watches the run.
void Driver::write_progress() {
  (void)platform::write_file_atomically(out_dir_ / "state.json", dump_.text() + "\n]\n");
}

bool Driver::program_paces() const noexcept {
  if (done_ || step_ >= script_.steps.size()) return false;
  const Step& s = script_.steps[step_];
  // A playback wait is paced by the program only from phase 1 on: the driver still has to force
  // the frame in which before_frame arms the bound and the timer.
  return s.paced || (s.kind == StepKind::WaitPlaybackEnd && phase_ > 0);
}

// Dumps the current step and moves to the next one. It runs from before_frame, before_swap,
// after_swap or program_ended, and needs step_ to be a valid index.
void Driver::finish_step() {
  // A step that ended before its bound must not leave a timer that wakes the loop during a later
  // step.
  if (wake_timer_ != 0) {
    SDL_RemoveTimer(wake_timer_);
    wake_timer_ = 0;
  }
  wait_until_.reset();
  const Step& s = script_.steps[step_];
  dump_.begin_object();
  dump_.key("step");
  dump_.u64(step_);
  dump_.key("frame");
  // When before_frame ends the step, this already counts the frame about to be drawn, one more
  // than the frame that left the dumped state. A screenshot or a TimeFrames step ends inside its
  // last frame and gives that frame's own number.
  dump_.i64(frame_);
  dump_.key("kind");
  dump_.string(kind_name(s.kind));
  dump_.key("target");
  dump_.string(s.target);
  dump_.key("items");
  dump_.begin_array();
  for (const ItemRecord& r : item_log().items()) {
    dump_.begin_object();
    dump_.key("id");
    dump_.u64(r.id);
    dump_.key("label");
    dump_.string(r.label);
    dump_.key("rect");
    const float rect[4] = {r.min.x, r.min.y, r.max.x, r.max.y};
    dump_.floats(rect);
    dump_.key("hover");
    dump_.string(r.hover_text);
    dump_.key("enabled");
    dump_.boolean(r.enabled);
    dump_.key("selected");
    dump_.boolean(r.selected);
    dump_.end_object();
  }
  dump_.end_array();
  dump_.key("state");
  if (hooks_.state) {
    // The hook has to write exactly one value here, since the key is already out; without a hook a
    // null keeps the JSON well formed.
    hooks_.state(dump_);
  } else {
    dump_.null();
  }
  if (s.kind == StepKind::TimeFrames || s.timed) {
    dump_.key("frame_times_ms");
    dump_.floats(frame_times_ms_);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    dump_.key("drawable");
    const float size[2] = {static_cast<float>(width), static_cast<float>(height)};
    dump_.floats(size);
    // Says whether the times are the software renderer's.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    dump_.key("gl_renderer");
    dump_.string(renderer != nullptr ? renderer : "");
    dump_.key("status_changes");
    dump_.begin_array();
    for (const auto& [at, text] : status_changes_) {
      dump_.begin_object();
      dump_.key("frame");
      dump_.u64(at);
      dump_.key("status");
      dump_.string(text);
      dump_.end_object();
    }
    dump_.end_array();
    // The next timed step counts its frames from 0 again. timed_status_ can stay, as after_swap
    // records the first frame's status whatever it holds.
    frame_times_ms_.clear();
    status_changes_.clear();
  }
  dump_.end_object();
  // Only the index moves; the vector is unchanged, so s still refers to the finished step below.
  ++step_;
  phase_ = 0;
  pointer_waits_ = 0;
  if (step_ == script_.steps.size()) {
    write_dump();
  } else {
    write_progress();
  }
  // The test that wrote the file learns that the program has caught up with it.
  if (s.kind == StepKind::WaitFile) std::ofstream(out_dir_ / (s.target + ".seen")) << "";
}

void Driver::program_ended() {
  // A script that had run out ended the loop itself; otherwise the program did.
  program_quit_ = !done_;
  if (done_ || !settling_) return;
  settling_ = false;
  finish_step();
}

// Decides what the coming frame receives. Phase 0 means that the step has not begun; what the
// later phases mean depends on its kind. At most one step ends per call, and the next one starts a
// frame later.
void Driver::before_frame(std::vector<SDL_Event>& events) {
  // Taken before any of the driver's own work, so a timed frame includes the making of its events.
  const auto started = std::chrono::steady_clock::now();
  ++frame_;
  if (done_) return;
  // The first frame is 1, so with a limit of 1200 frame 1200 still runs and frame 1201 fails.
  if (frame_ > script_.max_frames)
    return fail("the script did not end within " + std::to_string(script_.max_frames) + " frames");
  // Reached only by a script without steps: finish_step has already set done_ after the last step
  // of any other.
  if (step_ >= script_.steps.size()) return write_dump();
  // A step's last events were handled by the frame just drawn: its dump comes now.
  if (settling_) {
    settling_ = false;
    return finish_step();
  }
  const Step& s = script_.steps[step_];
  // The earliest frame holds back only the start; a step under way is not stopped by it.
  if (phase_ == 0 && frame_ < s.frame) return;
  const std::uint32_t window_id = SDL_GetWindowID(window_);
  auto pointer_at = [&](float x, float y) {
    // Without either focus the toolkit would ignore the pointer, so its position does not count
    // yet.
    if (SDL_GetMouseFocus() != window_ && SDL_GetKeyboardFocus() != window_) return false;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    // Both sides are cut to whole pixels, as warp does: a target of 120.7 is reached at 120.
    if (gx - wx == static_cast<int>(x) && gy - wy == static_cast<int>(y)) return true;
    // A window manager's maximise can leave SDL's window position stale; the position
    // taken from the window's own motion events is exact.
    if (SDL_GetMouseFocus() != window_) return false;
    int mx = 0, my = 0;
    (void)SDL_GetMouseState(&mx, &my);
    return mx == static_cast<int>(x) && my == static_cast<int>(y);
  };
  auto button = [&](bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(x_);
    e.button.y = static_cast<int>(y_);
    events.push_back(e);
  };
  // The SDL binding of ImGui 1.86 reads the pointer from the system, so the pointer
  // itself is moved; buttons travel as events, one press event per held frame.
  auto warp = [&](float x, float y) { SDL_WarpMouseInWindow(window_, static_cast<int>(x), static_cast<int>(y)); };
  // Covers a drag's moving frames and a scroll's frames after its first, which is started further
  // down. With 3 frames these are phases 2 to 4, so a drag's press and release are not timed.
  if (s.timed && phase_ >= 2 && phase_ <= s.frames + 1) frame_start_ = started;
  switch (s.kind) {
    case StepKind::Scroll: {
      if (phase_ == 0) {
        const ItemRecord* item = item_log().find(s.target);
        if (item == nullptr) return fail("no item labelled \"" + s.target + "\"");
        // A point given by "from" counts from the item's top-left corner: an item at (10, 20) with
        // from (5, 5) is aimed at (15, 25).
        x_ = s.from ? item->min.x + (*s.from)[0] : item->centre().x;
        y_ = s.from ? item->min.y + (*s.from)[1] : item->centre().y;
        warp(x_, y_);
        ++phase_;
        return;
      }
      if (phase_ == 1) {
        if (!pointer_at(x_, y_)) {
          // The warp is repeated on each miss, and the 241st miss fails the step.
          if (++pointer_waits_ > kPointerWaitFrames) return fail("the pointer did not reach \"" + s.target + "\"");
          warp(x_, y_);
          return;
        }
        ++phase_;
        // The first scroll frame starts its clock here, because phase_ was still 1 when the test
        // above the switch ran.
        if (s.timed) frame_start_ = started;
      }
      // Phase 2 sends the first wheel event, so with 3 frames phases 2, 3 and 4 scroll and phase 5
      // lets go of the modifiers and settles.
      if (phase_ - 1 > s.frames) {
        SDL_SetModState(KMOD_NONE);
        settling_ = true;
        return;
      }
      SDL_SetModState(s.mods);
      SDL_Event e{};
      e.type = SDL_MOUSEWHEEL;
      e.wheel.windowID = window_id;
      e.wheel.x = static_cast<Sint32>(s.dx);
      e.wheel.y = static_cast<Sint32>(s.dy);
      e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      events.push_back(e);
      ++phase_;
      return;
    }
    case StepKind::Click:
    case StepKind::Drag:
    case StepKind::Wheel: {
      if (phase_ == 0) {
        const ItemRecord* item = item_log().find(s.target);
        if (item == nullptr) return fail("no item labelled \"" + s.target + "\"");
        x_ = s.from ? item->min.x + (*s.from)[0] : item->centre().x;
        y_ = s.from ? item->min.y + (*s.from)[1] : item->centre().y;
        if (s.kind == StepKind::Wheel) {
          // The wheel step uses dx and dy to shift the pointer, not as a distance to scroll or
          // drag.
          x_ += s.dx;
          y_ += s.dy;
        }
        warp(x_, y_);
      } else if (phase_ == 1) {
        // A loaded X server may not have focused the window or moved the pointer yet;
        // ImGui ignores the pointer until both happened, so the press waits for them.
        if (!pointer_at(x_, y_)) {
          if (++pointer_waits_ > kPointerWaitFrames) {
            return fail("the pointer did not reach \"" + s.target + "\" within " + std::to_string(kPointerWaitFrames) +
                        " frames");
          }
          // Phase stays at 1, so the press is tried again next frame.
          warp(x_, y_);
          return;
        }
        if (s.kind != StepKind::Wheel) button(true);
        // Press and release go out in one batch, and the step settles without the phases below.
        if (s.same_frame) {
          button(false);
          settling_ = true;
          return;
        }
      } else if (s.kind == StepKind::Wheel && phase_ <= s.frames + 1) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window_id;
        e.wheel.y = -1;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        events.push_back(e);
      } else if (s.kind == StepKind::Wheel) {
        settling_ = true;
        return;
      } else if (s.kind == StepKind::Drag && phase_ <= s.frames + 1) {
        // Runs from 1/frames to 1, so the last move lands exactly on the offset: with 4 frames it
        // is 0.25, 0.5, 0.75 and 1 in phases 2 to 5, and phase 6 releases.
        const float t = static_cast<float>(phase_ - 1) / static_cast<float>(s.frames);
        warp(x_ + s.dx * t, y_ + s.dy * t);
        // SDL's own button state knows nothing of these events, so without a fresh press in each
        // frame the back end would read the button as up and end the drag.
        button(true);
      } else {
        button(false);
        settling_ = true;
        return;
      }
      ++phase_;
      return;
    }
    case StepKind::Key: {
      SDL_Event e{};
      e.key.windowID = window_id;
      e.key.keysym.scancode = SDL_GetScancodeFromName(s.target.c_str());
      e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
      e.key.keysym.mod = s.mods;
      if (phase_ == 0) {
        // Code that asks SDL_GetModState, rather than the event, has to see the modifiers too.
        SDL_SetModState(s.mods);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        events.push_back(e);
        // A letter or digit typed without Ctrl or Alt also brings its text, as a
        // keyboard does, so that key steps can fill a focused text field.
        if (const std::string text = typed_text(s.target, s.mods); !text.empty()) {
          SDL_Event t{};
          t.type = SDL_TEXTINPUT;
          t.text.windowID = window_id;
          SDL_strlcpy(t.text.text, text.c_str(), sizeof(t.text.text));
          events.push_back(t);
        }
        ++phase_;
      } else {
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        events.push_back(e);
        // The program handles the release after this call returns and so finds no modifiers in
        // SDL's state; the event's own mod field still names them.
        SDL_SetModState(KMOD_NONE);
        settling_ = true;
      }
      return;
    }
    case StepKind::Drop: {
      std::size_t from = 0;
      // One event per line, all in one frame: "a\nb" gives "a" (from 0, end 1) and "b" (from 2,
      // end 3), then from is 4 and the loop ends.
      while (from <= s.target.size()) {
        const std::size_t end = std::min(s.target.find('\n', from), s.target.size());
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.windowID = window_id;
        // The receiver frees it, as with SDL's own.
        e.drop.file = SDL_strdup(s.target.substr(from, end - from).c_str());
        events.push_back(e);
        from = end + 1;
      }
      settling_ = true;
      return;
    }
    case StepKind::WaitStatus:
    case StepKind::WaitStatusPrefix: {
      const bool seen = hooks_.status && (s.kind == StepKind::WaitStatus ? hooks_.status() == s.target
                                                                         : hooks_.status().starts_with(s.target));
      if (seen) return finish_step();
      // The check comes first, so a bound of 10 allows ten misses with a drawn frame after each,
      // and the eleventh fails.
      if (++phase_ > s.frames) {
        return fail("status \"" + s.target + "\" not seen within " + std::to_string(s.frames) + " frames");
      }
      return;
    }
    case StepKind::Screenshot: {
      if (!s.hover.empty()) {
        if (phase_ == 0) {
          const ItemRecord* item = item_log().find(s.hover);
          if (item == nullptr) return fail("no item labelled \"" + s.hover + "\"");
          x_ = item->centre().x;
          y_ = item->centre().y;
          warp(x_, y_);
          ++phase_;
          return;
        }
        if (!pointer_at(x_, y_)) {
          if (++pointer_waits_ > kPointerWaitFrames) {
            return fail("the pointer did not reach \"" + s.hover + "\" within " + std::to_string(kPointerWaitFrames) +
                        " frames");
          }
          warp(x_, y_);
          return;
        }
      }
      // Only a request: before_swap reads the picture once this frame is drawn. If it turns the
      // frame down, the step is still current and asks again here next frame.
      screenshot_pending_ = true;
      return;
    }
    case StepKind::WaitItem: {
      if (item_log().find(s.target) != nullptr) return finish_step();
      if (++phase_ > s.frames) {
        return fail("item \"" + s.target + "\" not seen within " + std::to_string(s.frames) + " frames");
      }
      return;
    }
    case StepKind::WaitState: {
      // The expected value is dereferenced unchecked, so a step of this kind must carry one.
      if (state_field_equals(hooks_.state, s.target, *s.equals)) return finish_step();
      if (++phase_ > s.frames) {
        return fail("state \"" + s.target + "\" did not reach the value waited for within " + std::to_string(s.frames) +
                    " frames");
      }
      return;
    }
    // The phase is counted in after_swap, which also ends the step.
    case StepKind::TimeFrames: frame_start_ = started; return;
    case StepKind::WaitPlaybackEnd: {
      if (phase_ == 0) {
        phase_ = 1;
        wait_until_ = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(s.seconds));
        // A program that stops drawing still wakes at the bound.
        wake_timer_ = SDL_AddTimer(
            static_cast<Uint32>(s.seconds * 1000.0) + 1,
            [](Uint32, void*) -> Uint32 {
              // Runs on SDL's timer thread, so it touches none of the driver's members; returning
              // 0 makes it fire once.
              request_repaint();
              return 0;
            },
            nullptr);
      }
      // Tested before the bound, so playback that has just stopped passes even when the time is
      // up. Without the hook the step can only run into its bound.
      if (hooks_.playing && !hooks_.playing()) return finish_step();
      if (started >= *wait_until_) {
        return fail("playback did not end within " + std::to_string(s.seconds) + " s");
      }
      return;
    }
    case StepKind::WaitFile: {
      // The step ends after a frame whose input was read once the file was there:
      // whatever the test did to the display before writing it has then been seen.
      if (phase_ < 0) {
        // Set on the frame after the one that found the file, and the dump follows one frame
        // later: found in frame 7, settling in 8, finished in 9.
        settling_ = true;
        return;
      }
      std::error_code ec;
      // An error while looking counts as no file yet, instead of throwing.
      if (std::filesystem::exists(out_dir_ / s.target, ec)) {
        // The events of this frame may have been read before the file appeared, so one more frame
        // is needed; -1 marks that.
        phase_ = -1;
        return;
      }
      if (++phase_ > s.frames) {
        return fail("file \"" + s.target + "\" not seen within " + std::to_string(s.frames) + " frames");
      }
      return;
    }
  }
}

void Driver::before_swap() {
  if (!screenshot_pending_ || done_) return;
  int width = 0, height = 0;
  // The size in pixels, which can be larger than the window's size in points on a high-density
  // display.
  SDL_GL_GetDrawableSize(window_, &width, &height);
  // Cleared before the checks, since a frame that is turned down is asked for afresh by
  // before_frame.
  screenshot_pending_ = false;
  const Step& s = script_.steps[step_];
  // The hover colour is drawn only where the toolkit saw the pointer in this frame.
  if (!s.hover.empty()) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool seen = ImGui::IsMousePosValid() && static_cast<int>(io.MousePos.x) == static_cast<int>(x_) &&
                      static_cast<int>(io.MousePos.y) == static_cast<int>(y_);
    if (!seen) {
      // Shares its count with the wait in before_frame, so the two together are bounded by
      // kPointerWaitFrames.
      if (++pointer_waits_ > kPointerWaitFrames) {
        return fail("the toolkit did not see the pointer on \"" + s.hover + "\" within " +
                    std::to_string(kPointerWaitFrames) + " frames");
      }
      return;
    }
  }
  // The frame is drawn; its update has left the state this picture shows.
  if (!s.when.empty() && !state_field_equals(hooks_.state, s.when, *s.equals)) {
    // The state was tested after the frame's update, so a miss skips this picture and counts
    // against the step's frames.
    if (++phase_ > s.frames) {
      return fail("state \"" + s.when + "\" did not hold for the screenshot \"" + s.target + "\" within " +
                  std::to_string(s.frames) + " frames");
    }
    return;
  }
  if (auto r = write_back_buffer_png(out_dir_ / s.target, width, height); !r) return fail(r.error().text);
  finish_step();
}

void Driver::after_swap() {
  if (!frame_start_ || done_) return;
  // The swap only queues the work; the frame is over when the GL has done it.
  glFinish();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - *frame_start_;
  // Emptied so that a frame which before_frame does not start is not timed.
  frame_start_.reset();
  frame_times_ms_.push_back(static_cast<float>(took.count()));
  if (hooks_.status) {
    std::string status = hooks_.status();
    // The first timed frame always gives an entry, as the base line. "Ready" in frames 0 and 1 and
    // "Done" in frame 2 give (0, "Ready") and (2, "Done").
    if (frame_times_ms_.size() == 1 || status != timed_status_) {
      status_changes_.emplace_back(frame_times_ms_.size() - 1, status);
      timed_status_ = std::move(status);
    }
  }
  // A timed drag or scroll counts its own frames.
  if (script_.steps[step_].kind != StepKind::TimeFrames) return;
  // With 10 frames the tenth swap ends the step, so its dump has ten times.
  if (++phase_ >= script_.steps[step_].frames) finish_step();
}

std::expected<void, DriverError> write_back_buffer_png(const std::filesystem::path& path, int width, int height) {
  // The upper limit keeps each of the two buffers to at most 16384 * 4 * 16384 bytes, which is 1
  // GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return std::unexpected(DriverError{"screenshot: bad size"});
  }
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<unsigned char> pixels(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < height; ++y) {
    // GL's first row is the bottom one and PNG's is the top: at height 320, row 0 of the picture
    // comes from row 319.
    std::memcpy(&flipped[static_cast<std::size_t>(y) * row], &pixels[static_cast<std::size_t>(height - 1 - y) * row],
                row);
  }
  if (stbi_write_png(path.c_str(), width, height, 4, flipped.data(), static_cast<int>(row)) == 0) {
    return std::unexpected(DriverError{"screenshot: cannot write " + path.string()});
  }
  return {};
}

}  // namespace quarn::ui::driver
