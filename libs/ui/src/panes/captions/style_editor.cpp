/*
 * Draws the caption style editor for the active sequence and keeps the list of named presets. Each
 * frame the sequence's settings are copied, the rows change the copy in place, and the copy is
 * committed as a single edit only if it differs from what the sequence holds. Preset buttons
 * commit on their own before that copy is taken, so the rows start from the preset just applied.
 * Grouping rows must run before emphasis rows, because emphasis exists only for pages grouped by
 * words. Both ways of committing keep the sequence's own enabled flag.
 */
#include "quarn/ui/panes/captions/style_editor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/core/captions/presets.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/widgets/font_picker.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/layout.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "toolkit/ascii_space.hpp"

namespace quarn::ui {
namespace {

using core::Emphasis;

constexpr ComboOption<core::Anchor> kAnchors[] = {
    {core::Anchor::TopCenter, "Top"}, {core::Anchor::Center, "Middle"}, {core::Anchor::BottomCenter, "Bottom"}};
constexpr ComboOption<bool> kGroupings[] = {{true, "By words"}, {false, "Wrapped lines"}};
constexpr core::Rgba8 kPlateColour{0, 0, 0, 160};
constexpr float kPlatePadding = 0.012f;
constexpr std::string_view kTrackingHover =
    "Extra space between every letter, as a share of the type size. 0% is the font's own spacing; a little extra "
    "helps large captions read over busy footage.";

// A stored fraction shown as a percentage; written back only when the row changes it,
// so that showing 0.07 as 7 never turns it into 0.07000001.
bool percent_row(std::string_view label, float& fraction, float min, float max, float reset) {
  // The limits and the reset value are in percent while the stored value is a fraction: limits of
  // 2 and 20 store 0.02 to 0.2.
  float shown = fraction * 100.0f;
  const bool changed = slider_row(label, shown, min, max, reset, 0.0, "%").changed;
  if (changed) fraction = shown / 100.0f;
  return changed;
}

void time_row(std::string_view label, core::Time& time, float min, float max, float reset) {
  float shown = page_time_shown(time);
  // Written back only on a change, since the trip through float seconds and whole milliseconds can
  // lose precision.
  if (slider_row(label, shown, min, max, reset, 0.001, " s").changed) time = page_time_from_shown(shown);
}

void preset_buttons(core::EditorState& edit, CaptionState& captions) {
  const std::vector<core::NamedStyle> presets = core::caption_preset_list(captions.presets);
  const ImGuiStyle& style = ImGui::GetStyle();
  WrapRow row;
  // The pick is held until the loop ends, so the edit is committed after all the buttons are
  // drawn.
  std::optional<core::CaptionSettings> picked;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const std::string& name = presets[i].name;
    // The row needs the button's width before it is drawn to decide whether to wrap: text 60 wide
    // with padding of 4 takes 68.
    row.place(ImGui::CalcTextSize(name.c_str()).x + 2.0f * style.FramePadding.x);
    // The index keeps a user preset apart from a built-in one of another case.
    if (button(fmt::format("{}##caption-preset-{}", name, i)).clicked) picked = presets[i].settings;
  }
  if (picked) apply_caption_preset(edit, *picked);
}

void plate_rows(core::CaptionStyle& style) {
  bool ticked = style.background.has_value();
  row_label("Background");
  ImGui::SameLine();
  ImGui::Checkbox("##caption_background", &ticked);
  log_last_item("caption_background", {}, ticked);
  if (!ticked) {
    // Unticking discards the colour and padding, so ticking again starts from the defaults rather
    // than the earlier values.
    style.background.reset();
    return;
  }
  // Fills in defaults only when there is no plate yet; an existing one keeps its values.
  if (!style.background) style.background = core::CaptionBackground{kPlateColour, kPlatePadding};
  color_row("Plate color", style.background->color, kPlateColour);
  // The reset of 1.2 percent is kPlatePadding, 0.012, in the row's unit.
  percent_row("Plate padding", style.background->padding_pct, 0.0f, 6.0f, 1.2f);
}

void grouping_rows(core::CaptionLayout& layout) {
  bool words = std::holds_alternative<core::Grouping::Words>(layout.grouping.mode);
  // Switches the mode before the rows below are chosen, so the same frame already shows the
  // sliders of the new mode. The pointers below must be taken after this, because assigning
  // another mode destroys the one they would point into.
  if (combo_row<bool>("Grouping", "caption_grouping", words, kGroupings, true)) choose_grouping(layout.grouping, words);
  if (auto* lines = std::get_if<core::Grouping::Lines>(&layout.grouping.mode)) {
    slider_row_u32("Lines", lines->max_lines, 1, 4, 2);
    slider_row_u32("Characters", lines->max_cols, 16, 60, 37);
  } else if (auto* w = std::get_if<core::Grouping::Words>(&layout.grouping.mode)) {
    slider_row_u32("Words per page", w->per_page, 1, 10, 3);
  }
}

void emphasis_rows(core::CaptionSettings& edited) {
  Emphasis& emphasis = edited.style.emphasis;
  // Leaving word grouping clears the emphasis, so coming back to it starts with none. This happens
  // even if no row was touched, and the caller then sees a difference to commit.
  if (!std::holds_alternative<core::Grouping::Words>(edited.layout.grouping.mode)) {
    emphasis = Emphasis{Emphasis::None{}};
    return;
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  EmphasisChoice choice = emphasis_choice(emphasis);
  if (caption_style_row("Emphasis", "caption_emphasis", choice, EmphasisChoice::ColorAndPop, kEmphasisChoices)) {
    emphasis = emphasis_for(choice, emphasis);
  }
  // The rows edit a colour and a factor that every kind starts from.
  const Emphasis with_both = emphasis_for(EmphasisChoice::ColorAndPop, emphasis);
  // This get cannot throw, because emphasis_for returns the combined kind for ColorAndPop.
  const auto& both = std::get<Emphasis::ColorAndScale>(with_both.kind);
  core::Rgba8 colour = both.color;
  float factor = both.factor;
  bool changed = false;
  if (choice == EmphasisChoice::Color || choice == EmphasisChoice::ColorAndPop) {
    const core::Rgba8 before = colour;
    color_row("Active color", colour, kEmphasisColour);
    // Compares the colour with its earlier value, as the row's own result is not used here.
    changed |= !(colour == before);
  }
  if (choice == EmphasisChoice::Pop || choice == EmphasisChoice::ColorAndPop) {
    changed |= slider_row("Active scale", factor, 1.0f, 2.0f, 1.15f, 0.0, "x").changed;
  }
  // Without a change the stored emphasis stays as it is. A stored scale of 0.8 is shown as 1.0,
  // because emphasis_for raises it, but remains 0.8 until a row is moved or another kind is
  // chosen.
  if (!changed) return;
  switch (choice) {
    case EmphasisChoice::None: break;
    case EmphasisChoice::Color: emphasis = Emphasis{Emphasis::Color{colour}}; break;
    case EmphasisChoice::Pop: emphasis = Emphasis{Emphasis::Scale{factor}}; break;
    case EmphasisChoice::ColorAndPop: emphasis = Emphasis{Emphasis::ColorAndScale{colour, factor}}; break;
  }
}

void style_rows(FontChoiceList& fonts, core::CaptionSettings& edited) {
  const core::CaptionSettings reset = core::CaptionSettings::default_enabled();
  core::CaptionStyle& style = edited.style;
  font_choice_list(fonts);
  font_picker("caption_font", fonts, style.font_path);
  percent_row("Size", style.font_size_pct, 2.0f, 20.0f, reset.style.font_size_pct * 100.0f);
  percent_row("Position", style.y_position_pct, 0.0f, 45.0f, reset.style.y_position_pct * 100.0f);
  // An anchor outside the three offered is shown as Bottom, yet the stored one is kept until the
  // user picks another.
  const bool known = std::ranges::any_of(kAnchors, [&](const auto& o) { return o.value == style.anchor; });
  core::Anchor anchor = known ? style.anchor : core::Anchor::BottomCenter;
  if (combo_row<core::Anchor>("Anchor", "caption_anchor", anchor, kAnchors, core::Anchor::BottomCenter))
    style.anchor = anchor;
  percent_row("Max width", style.max_width_pct, 20.0f, 100.0f, reset.style.max_width_pct * 100.0f);
  color_row("Fill", style.fill, reset.style.fill);
  slider_row("Outline", style.outline_px, 0.0f, 14.0f, reset.style.outline_px, 0.0, " px");
  // The colour row is hidden at zero width, but the colour itself is kept for when the outline
  // returns.
  if (style.outline_px > 0.0f) color_row("Outline color", style.outline_color, reset.style.outline_color);
  percent_row("Letter spacing", style.tracking, -5.0f, 25.0f, 0.0f);
  // Refers to the last item drawn, so it must directly follow the letter spacing row.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kTrackingHover).c_str());
  plate_rows(style);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  grouping_rows(edited.layout);
  time_row("Min time", edited.layout.min_page, 0.0f, 3.0f, 0.3f);
  time_row("Max time", edited.layout.max_page, 0.5f, 8.0f, 2.5f);
  emphasis_rows(edited);
}

void preset_save_row(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane) {
  text_input_with_hint("##caption-preset-name", "Preset name", pane.preset_name, 120.0f);
  // A name made only of spaces counts as empty and disables both buttons.
  const bool named = !trimmed_preset_name(pane.preset_name).empty();
  ImGui::SameLine();
  ImGui::BeginDisabled(!named);
  const bool save = button("Save preset").clicked;
  bool remove = false;
  if (!captions.presets.empty()) {
    ImGui::SameLine();
    remove = button("Delete preset").clicked;
  }
  ImGui::EndDisabled();
  if (save && named) save_caption_preset(edit, captions, pane);
  if (remove && named) delete_caption_preset(edit, captions, pane);
}

}  // namespace

// Relies on the variant's alternatives standing in the same order as the enumerators: none,
// colour, scale, then both. Reordering either one would silently select the wrong kind.
EmphasisChoice emphasis_choice(const Emphasis& emphasis) { return static_cast<EmphasisChoice>(emphasis.kind.index()); }

// Carries over whatever the current kind holds and fills the rest with defaults. Going from a
// scale of 1.4 to ColorAndPop gives kEmphasisColour with 1.4; going from a colour to Pop gives a
// factor of 1.0. Passing through None loses both values.
Emphasis emphasis_for(EmphasisChoice choice, const Emphasis& current) {
  core::Rgba8 colour = kEmphasisColour;
  float factor = 1.0f;
  if (const auto* c = std::get_if<Emphasis::Color>(&current.kind)) colour = c->color;
  if (const auto* s = std::get_if<Emphasis::Scale>(&current.kind)) factor = s->factor;
  if (const auto* b = std::get_if<Emphasis::ColorAndScale>(&current.kind)) {
    colour = b->color;
    factor = b->factor;
  }
  factor = std::fmax(factor, 1.0f);  // NaN gives 1.0 too
  switch (choice) {
    case EmphasisChoice::None: return Emphasis{Emphasis::None{}};
    case EmphasisChoice::Color: return Emphasis{Emphasis::Color{colour}};
    case EmphasisChoice::Pop: return Emphasis{Emphasis::Scale{factor}};
    case EmphasisChoice::ColorAndPop: break;
  }
  return Emphasis{Emphasis::ColorAndScale{colour, factor}};
}

// Choosing the mode already in use leaves its counts alone. A real switch starts from 3 words, or
// from 2 lines of 37 characters, the same values the sliders reset to.
void choose_grouping(core::Grouping& grouping, bool words) {
  const bool has_words = std::holds_alternative<core::Grouping::Words>(grouping.mode);
  if (words && !has_words) grouping.mode = core::Grouping::Words{3};
  if (!words && has_words) grouping.mode = core::Grouping::Lines{2, 37};
}

float page_time_shown(core::Time time) { return static_cast<float>(time.as_millis()) / 1000.0f; }

core::Time page_time_from_shown(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  // NaN has to be caught first, since neither the clamp nor the rounding gives it a usable result;
  // infinities are handled by the clamp.
  if (std::isnan(ms)) return core::Time::from_millis(0);
  constexpr double kLimit = 9.2e18;  // below 2^63, so lround cannot overflow
  // Rounding absorbs the float's error: 0.3f becomes about 300.00001 and is stored as 300 ms.
  return core::Time::from_millis(std::llround(std::clamp(ms, -kLimit, kLimit)));
}

// Saving, deleting and the check that enables their buttons all use this, so they agree on what
// the name is. Spaces inside the name stay.
std::string trimmed_preset_name(std::string_view name) { return std::string(trim_ascii_space(name)); }

void apply_caption_preset(core::EditorState& edit, const core::CaptionSettings& preset) {
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    // Taken before the whole struct is overwritten, so that applying a preset never turns captions
    // on or off.
    const bool enabled = seq.captions.enabled;
    seq.captions = preset;
    seq.captions.enabled = enabled;
  });
}

void save_caption_preset(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane) {
  const std::string name = trimmed_preset_name(pane.preset_name);
  const core::Sequence* seq = active_sequence(edit);
  // A blank name or no active sequence leaves the list, the file and the status line untouched.
  if (name.empty() || seq == nullptr) return;
  // The list in memory is updated before the file is written, so after a failed write the preset
  // is still listed and the status line carries the error.
  core::upsert_named_style(captions.presets, name, seq->captions);
  if (auto saved = core::save_caption_presets(captions.presets_file, captions.presets); !saved) {
    edit.status_line = log::report_failure_display("Could not save caption preset", saved.error().message());
    return;
  }
  edit.status_line = fmt::format("Saved caption preset \u201c{}\u201d", name);
}

void delete_caption_preset(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane) {
  const std::string name = trimmed_preset_name(pane.preset_name);
  const std::size_t before = captions.presets.size();
  core::retain_caption_presets(captions.presets, name);
  // An unchanged count means no preset matched the name, so nothing is written and no deletion is
  // reported.
  if (captions.presets.size() == before) return;
  (void)core::save_caption_presets(captions.presets_file, captions.presets);
  edit.status_line = fmt::format("Deleted caption preset \u201c{}\u201d", name);
}

bool caption_style_row(std::string_view label, std::string_view id, EmphasisChoice& current,
                       EmphasisChoice default_choice, std::span<const ComboOption<EmphasisChoice>> choices) {
  return combo_row<EmphasisChoice>(label, id, current, choices, default_choice);
}

void caption_style_editor(core::EditorState& edit, CaptionState& captions, PaneStates& panes) {
  ImGui::PushID("caption-style");
  if (active_sequence(edit) != nullptr) preset_buttons(edit, captions);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  // Fetched after the preset buttons, whose commit would leave an earlier pointer stale.
  const core::Sequence* seq = active_sequence(edit);
  if (seq != nullptr) {
    core::CaptionSettings edited = seq->captions;
    style_rows(panes.font_choices, edited);
    // Fresh: a preset committed above has replaced the project.
    if (!(edited == active_sequence(edit)->captions)) {
      commit_sequence_edit(edit, [&](core::Sequence& s) {
        // Read from the sequence being edited, because none of the rows sets this flag.
        const bool enabled = s.captions.enabled;
        s.captions = edited;
        s.captions.enabled = enabled;
      });
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Comes after the commit, so a preset saved now includes this frame's changes. It is drawn
  // without a sequence too, where presets can still be deleted.
  preset_save_row(edit, captions, panes.captions);
  ImGui::PopID();
}

}  // namespace quarn::ui
