// The bodies of the track and master chain sections that the Audio & Tracks pane
// places under its collapsing headers: audio add buttons and the chain at t = 0.
#include <imgui.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"

namespace quarn::ui {
namespace {

bool is_audio_kind(std::string_view kind) {
  return core::EffectSpec::category_of(kind) == static_cast<std::uint8_t>(core::EffectCategory::Audio);
}

}  // namespace

void add_effect_to_track_chain(Editor& app, const core::Track& track) {
  if (const auto kind = effect_add_row(core::EffectCategory::Audio); kind && is_audio_kind(*kind)) {
    commit_sequence_edit(app.edit, [&](core::Sequence& seq) {
      for (core::Track& t : seq.tracks) {
        if (t.id != track.id) continue;
        (void)core::append_new_effect(t.effects, *kind);
        break;
      }
    });
    app.edit.status_line = "Added to the track chain";
  }
  effect_chain_ui(app, ChainTarget::track(track.id), track.effects, core::Time::ZERO, false);
}

void add_effect_to_master_chain(Editor& app, const std::vector<core::Effect>& master) {
  // Wrapped, so that a narrow pane still shows the whole sentence.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("New sequences carry the true-peak limiter here, so a normalized mix cannot clip on export.");
  ImGui::PopStyleColor();
  if (const auto kind = effect_add_row(core::EffectCategory::Audio); kind && is_audio_kind(*kind)) {
    commit_sequence_edit(app.edit,
                         [&](core::Sequence& seq) { (void)core::append_new_effect(seq.master_effects, *kind); });
    app.edit.status_line = "Added to the master chain";
  }
  effect_chain_ui(app, ChainTarget::master(), master, core::Time::ZERO, false);
}

}  // namespace quarn::ui
