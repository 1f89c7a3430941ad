/*
 * Turns the JSON text of a driver script into a Script, or into the first error met. parse_script
 * reads the top-level settings and hands the entries of "steps", in order, to read_step. That
 * takes the kind and target from an action key, then reads the other fields and checks them
 * against the kind, so the action loop has to run before the rest. One bad step rejects the whole
 * script; no partial result is returned.
 */
#include <string>

#include "quarn/core/json/reader.hpp"
#include "quarn/ui/driver/driver.hpp"

namespace quarn::ui::driver {
namespace {

// `index` counts from 0 and serves the error text alone: an empty object as the second entry gives
// "step 1: no action".
[[nodiscard]] std::expected<Step, DriverError> read_step(const core::json::Value& v, std::size_t index) {
  const auto where = [index](const std::string& what) {
    return DriverError{"step " + std::to_string(index) + ": " + what};
  };
  if (!v.is_object()) return std::unexpected(where("not an object"));
  Step s{StepKind::Click};
  struct Kind {
    const char* key;
    StepKind kind;
  };
  bool found = false;
  // The loop does not stop at a match. With several action keys in one step the kind comes from
  // the one latest in this table, whatever their order in the JSON: "click" beside "key" makes a
  // Key step.
  for (const Kind k : {Kind{"click", StepKind::Click}, Kind{"drag", StepKind::Drag}, Kind{"key", StepKind::Key},
                       Kind{"drop", StepKind::Drop}, Kind{"wait_status", StepKind::WaitStatus},
                       Kind{"screenshot", StepKind::Screenshot}, Kind{"wait_file", StepKind::WaitFile},
                       Kind{"wait_status_prefix", StepKind::WaitStatusPrefix},
                       Kind{"time_frames", StepKind::TimeFrames}, Kind{"wait_playback_end", StepKind::WaitPlaybackEnd},
                       Kind{"scroll", StepKind::Scroll}, Kind{"wheel", StepKind::Wheel},
                       Kind{"wait_item", StepKind::WaitItem}, Kind{"wait_state", StepKind::WaitState}}) {
    if (const auto* t = v.find(k.key)) {
      if (k.kind == StepKind::WaitPlaybackEnd) {
        // Written as !(x > 0.0) so that a NaN would be refused along with 0 and negatives; 3600
        // itself passes.
        if (!t->is_number() || !(t->number_as_f64() > 0.0) || t->number_as_f64() > 3600.0)
          return std::unexpected(where("wait_playback_end wants seconds from above 0 to 3600"));
        s.kind = k.kind;
        s.target.clear();
        s.seconds = t->number_as_f64();
        found = true;
        continue;
      }
      if (k.kind == StepKind::TimeFrames) {
        // Only the type is checked here. The value is read further down as the step's frame count,
        // under this same key.
        if (!t->is_number()) return std::unexpected(where("time_frames is not a number"));
        s.kind = k.kind;
        s.target.clear();
        found = true;
        continue;
      }
      // Several files land in one drop: one line per path.
      if (k.kind == StepKind::Drop && t->is_array() && !t->as_array().empty()) {
        for (const auto& f : t->as_array()) {
          if (!f.is_string()) return std::unexpected(where("drop holds a path that is not a string"));
          // The separator goes in front of every path but the first, so "/a" and "/b" become
          // "/a\n/b" with no line break at the end.
          if (!s.target.empty()) s.target += '\n';
          s.target += f.as_string();
        }
        s.kind = k.kind;
        found = true;
        continue;
      }
      // A drop given as a plain string takes this route too, and so does an empty drop array,
      // which is refused here.
      if (!t->is_string()) return std::unexpected(where(std::string(k.key) + " is not a string"));
      s.kind = k.kind;
      s.target = t->as_string();
      found = true;
    }
  }
  if (!found) return std::unexpected(where("no action"));
  // A missing field and one of the wrong type both give the fallback, without an error.
  const auto number = [&v](const char* key, double fallback) {
    const auto* n = v.find(key);
    return n != nullptr && n->is_number() ? n->number_as_f64() : fallback;
  };
  s.frame = static_cast<std::int64_t>(number("frame", 0));
  s.dx = static_cast<float>(number("dx", 0));
  s.dy = static_cast<float>(number("dy", 0));
  // The presence of "when" is enough here, as the count below depends on it; its type is checked
  // later.
  const bool conditional_shot = s.kind == StepKind::Screenshot && v.find("when") != nullptr;
  const bool wait = s.kind == StepKind::WaitStatus || s.kind == StepKind::WaitFile ||
                    s.kind == StepKind::WaitStatusPrefix || s.kind == StepKind::WaitItem ||
                    s.kind == StepKind::WaitState || conditional_shot;
  // Waits count down a timeout of 300 frames by default, other steps take 10. A wait_playback_end
  // is not among the waits here: its limit is in seconds.
  const char* count = wait ? "timeout_frames" : s.kind == StepKind::TimeFrames ? "time_frames" : "frames";
  // The cast drops the fraction before the range check, so 0.5 becomes 0 and is refused while 1.9
  // passes as 1.
  s.frames = static_cast<int>(number(count, wait ? 300 : 10));
  if (s.frames < 1 || s.frames > 100000) return std::unexpected(where("frames out of range"));
  if (const auto* mods = v.find("mods"); mods != nullptr && mods->is_array()) {
    // Names are combined with OR, so order and repeats make no difference; each stands for the
    // left-hand key.
    int m = KMOD_NONE;
    for (const auto& e : mods->as_array()) {
      const std::string_view name = e.is_string() ? e.as_string() : "";
      if (name == "ctrl")
        m |= KMOD_LCTRL;
      else if (name == "shift")
        m |= KMOD_LSHIFT;
      else if (name == "alt")
        m |= KMOD_LALT;
      else
        return std::unexpected(where("unknown modifier \"" + std::string(name) + "\""));
    }
    s.mods = static_cast<SDL_Keymod>(m);
  }
  if (const auto* timed = v.find("timed"); timed != nullptr) {
    if (!timed->is_bool()) return std::unexpected(where("timed is not true or false"));
    if (s.kind != StepKind::Drag && s.kind != StepKind::Scroll)
      return std::unexpected(where("only a drag or a scroll is timed"));
    s.timed = timed->as_bool();
  }
  if (const auto* from = v.find("from"); from != nullptr) {
    if (!from->is_array() || from->as_array().size() != 2 || !from->as_array()[0].is_number() ||
        !from->as_array()[1].is_number())
      return std::unexpected(where("from is not two numbers"));
    s.from = std::array<float, 2>{static_cast<float>(from->as_array()[0].number_as_f64()),
                                  static_cast<float>(from->as_array()[1].number_as_f64())};
  }
  // The lookup only tests the name, so a misspelt key fails at parsing and not in the middle of a
  // run. The step keeps the name, not the scancode.
  if (s.kind == StepKind::Key && SDL_GetScancodeFromName(s.target.c_str()) == SDL_SCANCODE_UNKNOWN) {
    return std::unexpected(where("unknown key \"" + s.target + "\""));
  }
  if (const auto* hover = v.find("hover"); hover != nullptr) {
    if (s.kind != StepKind::Screenshot || !hover->is_string() || hover->as_string().empty())
      return std::unexpected(where("hover names an item of a screenshot step"));
    s.hover = hover->as_string();
  }
  if (const auto* same = v.find("same_frame"); same != nullptr) {
    if (!same->is_bool() || s.kind != StepKind::Click)
      return std::unexpected(where("same_frame is true or false on a click"));
    s.same_frame = same->as_bool();
  }
  if (const auto* paced = v.find("paced"); paced != nullptr) {
    const bool status_or_state =
        s.kind == StepKind::WaitStatus || s.kind == StepKind::WaitStatusPrefix || s.kind == StepKind::WaitState;
    if (!paced->is_bool() || !status_or_state)
      return std::unexpected(where("paced is true or false on a status or state wait"));
    s.paced = paced->as_bool();
  }
  if (s.kind == StepKind::WaitItem && s.target.empty()) return std::unexpected(where("wait_item names no item"));
  if (const auto* when = v.find("when"); when != nullptr) {
    if (!conditional_shot || !when->is_string()) return std::unexpected(where("when names a field for a screenshot"));
    s.when = when->as_string();
  }
  if (const auto* equals = v.find("equals"); equals != nullptr) {
    if (s.kind != StepKind::WaitState && !conditional_shot)
      return std::unexpected(where("equals belongs to a wait_state step or a screenshot's when"));
    // Null is a value to compare with, distinct from leaving "equals" out, which the next check
    // refuses.
    if (equals->is_array() || equals->is_object())
      return std::unexpected(where("equals is a number, a string, true, false or null"));
    s.equals = *equals;
  }
  // Runs after "when" and "equals" are read, since it needs both. A wait_state keeps its path in
  // the target, a conditional screenshot in `when`. "a.b" passes; ".a", "a." and "a..b" do not.
  if (s.kind == StepKind::WaitState || conditional_shot) {
    const std::string& path = conditional_shot ? s.when : s.target;
    if (!s.equals) return std::unexpected(where("a state condition has no \"equals\""));
    // A dotted path of keys: none of them empty.
    if (path.empty() || path.front() == '.' || path.back() == '.' || path.find("..") != std::string::npos)
      return std::unexpected(where("a state condition names no field of the state"));
  }
  // A bare file name is wanted: "out.png" passes, "sub/out.png" does not.
  if (s.kind == StepKind::WaitFile && (s.target.empty() || s.target.find('/') != std::string::npos)) {
    return std::unexpected(where("wait_file names a file of the output folder"));
  }
  return s;
}

}  // namespace

std::expected<Script, DriverError> parse_script(std::string_view json_text) {
  auto tree = core::json::parse_in_file_order(json_text);
  if (!tree) return std::unexpected(DriverError{"script: " + tree.error().message()});
  const core::json::Value* steps = tree->find("steps");
  if (steps == nullptr || !steps->is_array()) return std::unexpected(DriverError{"script: no \"steps\" array"});
  Script script;
  // A "max_frames" that is not a number is passed over and the default stays, whereas the two
  // flags below must be true or false when present.
  if (const auto* m = tree->find("max_frames"); m != nullptr && m->is_number()) {
    script.max_frames = static_cast<std::int64_t>(m->number_as_f64());
  }
  if (const auto* d = tree->find("dock_stand_in"); d != nullptr) {
    if (!d->is_bool()) return std::unexpected(DriverError{"script: \"dock_stand_in\" is not true or false"});
    script.dock_stand_in = d->as_bool();
  }
  if (const auto* q = tree->find("ends_in_quit"); q != nullptr) {
    if (!q->is_bool()) return std::unexpected(DriverError{"script: \"ends_in_quit\" is not true or false"});
    script.ends_in_quit = q->as_bool();
  }
  // Steps keep the order of the array; an empty array gives a script without steps.
  for (std::size_t i = 0; i < steps->as_array().size(); ++i) {
    auto s = read_step(steps->as_array()[i], i);
    if (!s) return std::unexpected(s.error());
    script.steps.push_back(std::move(*s));
  }
  return script;
}

}  // namespace quarn::ui::driver
