// The chain editor's drawing: the add buttons, one header row and the parameter rows
// of each effect, and the one action of the pass applied after the last row.
#include "quarn/ui/panes/effects/effect_chain.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/pane_widgets/icon_buttons.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/panes/widgets/keyframes_gain.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Draws an effect chain from a read-only list and gathers what the user did into a PassActions, so
// the list cannot change under the loop that draws it. Header rows report toggles, moves and
// removals; parameter rows report value edits and keyframe clicks. Each record carries the
// effect's index in the chain as drawn, which holds because a single record is applied per pass.
// Times are in the chain's own time: clip-local for clips, zero for tracks and the master.
struct ParamEditAction {
  std::string param;
  float value = 0.0f;
  std::size_t index = 0;
  GestureStep step = GestureStep::Commit;
};

// A click on a keyframe button with what was on screen then: the parameter's key times and the
// value shown at the playhead, which becomes the value of a new key.
struct KeyframeAction {
  KeyframeNavAction action = KeyframeNavAction::None;
  std::string param;
  std::vector<core::Time> times;
  std::size_t index = 0;
  float shown = 0.0f;
};

// At most one of each kind; a later one of a kind replaces the earlier.
struct PassActions {
  // Kept apart by kind so that effect_chain_ui can rank them, whatever order the rows were drawn
  // in.
  std::optional<ChainAction> toggle, remove, move;
  std::optional<ParamEditAction> edit;
  std::optional<KeyframeAction> keyframe;
};

// An empty result means the parameter is not animated: it is either absent from the effect or
// holds a value without keyframes.
std::vector<core::Time> keyframe_times(const core::Effect& effect, std::string_view name) {
  std::vector<core::Time> times;
  const auto it = effect.params.find(name);
  if (it == effect.params.end()) return times;
  if (const auto* keys = it->second.keyframes())
    for (const auto& k : *keys) times.push_back(k.time);
  return times;
}

// A stored time may be unreduced (a file's 2/4 under the playhead's 1/2).
bool keyframe_at(const std::vector<core::Time>& times, core::Time t) {
  return std::any_of(times.begin(), times.end(), [&](core::Time k) { return core::same_keyframe_time(k, t); });
}

void header_row(const core::Effect& effect, std::size_t i, PassActions& out) {
  const core::EffectSpec* spec = core::EffectSpec::lookup(effect.kind);
  // The checkbox flips a local copy. The document changes later, through the toggle action.
  bool enabled = effect.enabled;
  if (ImGui::Checkbox("##enabled", &enabled)) out.toggle = ChainAction{ChainAction::Kind::Toggle, i, 0};
  log_last_item(effect.id + ".enabled", {}, effect.enabled);
  ImGui::SameLine();
  // An effect whose kind has no spec shows its raw kind as the name, and can still be toggled,
  // moved or removed.
  const std::string_view name = spec != nullptr ? spec->label : std::string_view(effect.kind);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  log_last_item(name, {}, false);
  auto icon = [&](Icon glyph, std::string_view hover, std::string_view part) {
    ImGui::SameLine();
    const bool clicked = icon_button_sized(glyph, 20.0f, 18.0f, hover, false).clicked;
    log_last_item(effect.id + "." + std::string(part), hover, false);
    return clicked;
  };
  if (icon(Icon::MoveUp, "Move effect up", "up")) out.move = ChainAction{ChainAction::Kind::Move, i, -1};
  if (icon(Icon::MoveDown, "Move effect down", "down")) out.move = ChainAction{ChainAction::Kind::Move, i, +1};
  if (icon(Icon::Close, "Remove effect", "remove")) out.remove = ChainAction{ChainAction::Kind::Remove, i, 0};
}

// Draws a row for each parameter in the spec, not for each stored one, so parameters the effect
// has no entry for appear too. A kind without a spec gets no rows.
void param_rows(EffectsPaneState& pane, const core::Effect& effect, std::size_t i, core::Time t, bool keyframe_buttons,
                PassActions& out) {
  const core::EffectSpec* spec = core::EffectSpec::lookup(effect.kind);
  if (spec == nullptr) return;
  for (const core::ParamSpec& p : spec->params) {
    const float shown = effect.param_at(p.name, t);
    // The parameter name scopes the widget ids, as the rows repeat the same buttons and slider.
    ImGui::PushID(p.name.data(), p.name.data() + p.name.size());
    if (keyframe_buttons) {
      std::vector<core::Time> times = keyframe_times(effect, p.name);
      const KeyframeNavAction a = keyframe_nav_buttons(!times.empty(), keyframe_at(times, t), p.label);
      // The times are moved out only here, after both button states have been worked out from
      // them.
      if (a != KeyframeNavAction::None)
        out.keyframe = KeyframeAction{a, std::string(p.name), std::move(times), i, shown};
      ImGui::SameLine();
    }
    // The slider writes to this copy, while `shown` keeps the value from before the drag.
    float value = shown;
    const SliderRowResponse row = slider_row(p.label, value, p.min, p.max, p.default_value, 0.001);
    // The tracker sees every row each frame, so that it knows when a drag has ended.
    const GestureStep step = pane.gesture.step(row.response);
    if (row.changed) out.edit = ParamEditAction{std::string(p.name), value, i, step};
    ImGui::PopID();
  }
}

// Gives the clip's place on the timeline, needed to turn clip-local key times into playhead times.
// Track and master targets have none.
std::optional<core::Time> clip_start(const core::Sequence* seq, const ChainTarget& target) {
  if (seq == nullptr || target.kind != ChainTarget::Kind::Clip) return std::nullopt;
  for (const core::Track& track : seq->tracks)
    for (const core::Clip& clip : track.clips)
      if (clip.id == target.id) return clip.timeline_start;
  return std::nullopt;
}

// Writes one slider change at time t. Master chains are looked up here, and clip and track chains
// go through set_effect_param_live.
void apply_param_edit(core::EditorState& state, const ChainTarget& target, const ParamEditAction& a, core::Time t) {
  const EffectParamEdit edit{a.param, a.index, t, a.value, false};
  const std::size_t seq = state.active_sequence;
  // A drag's first change commits a copy; its later frames write the live document.
  apply_gesture_edit(state, a.step == GestureStep::None ? GestureStep::Commit : a.step, [&](core::Project& p) {
    if (target.kind == ChainTarget::Kind::Master) {
      if (auto* chain = find_chain(p, seq, target)) set_effect_param_at(*chain, edit);
    } else {
      set_effect_param_live(p.sequences, seq, target, edit);
    }
  });
}

void apply_keyframe_action(Editor& app, const ChainTarget& target, const KeyframeAction& a, core::Time t) {
  const bool clip = target.kind == ChainTarget::Kind::Clip;
  switch (a.action) {
    case KeyframeNavAction::None: return;
    // With no keys, animation starts with the shown value at t. On a clip, a single key is dropped
    // at once, while two or more first bring up a question, since stopping would discard them all.
    case KeyframeNavAction::ToggleAnimation:
      if (a.times.empty()) {
        commit_clip_chain_edit(app.edit, target, {a.param, a.index, t, a.shown, false}, ChainKeyframeForm::Start);
      } else if (clip) {
        KeyframeRequest request{KeyframeRequest::EffectParam{target.id, a.param, a.index, a.times.size()}};
        if (a.times.size() == 1) {
          apply_keyframe_request(app.edit, request);
        } else {
          ask_to_stop_animating(app.view, std::move(request));
        }
      }
      return;
    case KeyframeNavAction::ToggleKeyframe: {
      // The last field says whether to add or remove: true when no key sits at t, false when one
      // does.
      commit_clip_chain_edit(app.edit, target, {a.param, a.index, t, a.shown, !keyframe_at(a.times, t)},
                             ChainKeyframeForm::Toggle);
      return;
    }
    case KeyframeNavAction::PreviousKeyframe:
    case KeyframeNavAction::NextKeyframe: {
      const auto start = clip_start(app.active_sequence(), target);
      if (!start) return;
      // Relies on the times being in ascending order: the last key before t is kept for "previous"
      // and the first after t for "next". With keys at 0, 1 and 3 and t = 2 these are 1 and 3. The
      // strict comparisons skip a key exactly at t, so repeated presses move on.
      std::optional<core::Time> found;
      for (core::Time k : a.times) {
        if (a.action == KeyframeNavAction::PreviousKeyframe && k < t) found = k;
        if (a.action == KeyframeNavAction::NextKeyframe && t < k && !found) found = k;
      }
      if (!found) return;
      // Key times count from the clip's start: a key at 3 s in a clip starting at 10 s puts the
      // playhead at 13 s. The audio then has to follow the jump.
      app.transport.set_playhead_clamped(*start + *found);
      sync_audio_to_playhead(app);
      return;
    }
  }
}

}  // namespace

std::optional<std::string_view> effect_add_row(core::EffectCategory category) {
  std::optional<std::string_view> clicked;
  const ImGuiStyle& style = ImGui::GetStyle();
  // In screen coordinates, to match GetItemRectMax below.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  bool first = true;
  for (const core::EffectSpec& spec : core::EffectSpec::all()) {
    if (spec.category != category) continue;
    const std::string label = fmt::format("+ {}", spec.label);
    const float width = ImGui::CalcTextSize(label.c_str()).x + 2.0f * style.FramePadding.x;
    // Wraps onto a further line when the next button would pass the pane's edge.
    if (!first && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
    first = false;
    if (button(label, ImVec2(0.0f, 0.0f), spec.description).clicked) clicked = spec.kind;
  }
  return clicked;
}

void effect_chain_ui(Editor& app, const ChainTarget& target, const std::vector<core::Effect>& chain, core::Time t,
                     bool keyframe_buttons) {
  if (chain.empty()) {
    text("empty", 0.0f, true);
    return;
  }
  PassActions actions;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // The index keeps widget ids apart when a chain holds the same kind of effect twice.
    ImGui::PushID(static_cast<int>(i));
    ImGui::Separator();
    header_row(chain[i], i, actions);
    param_rows(app.panes.effects, chain[i], i, t, keyframe_buttons, actions);
    ImGui::PopID();
  }
  // Structural actions come before value edits. Applying two in one pass could leave the second
  // with an outdated index, for example a move after a removal.
  if (actions.toggle) {
    commit_chain_action(app.edit, target, *actions.toggle);
  } else if (actions.remove) {
    commit_chain_action(app.edit, target, *actions.remove);
  } else if (actions.move) {
    commit_chain_action(app.edit, target, *actions.move);
  } else if (actions.edit) {
    apply_param_edit(app.edit, target, *actions.edit, t);
  } else if (actions.keyframe) {
    apply_keyframe_action(app, target, *actions.keyframe, t);
  }
}

}  // namespace quarn::ui
