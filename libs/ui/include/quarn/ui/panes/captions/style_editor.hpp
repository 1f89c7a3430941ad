#pragma once
// The Captions pane's Style section: preset buttons, one row per caption setting of
// the active sequence and the row that saves and deletes the user's presets. A
// picked preset, and every frame in which a row changes a value, is one undo step.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarn/core/document/caption_settings.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/panes/captions/state.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct CaptionState;
struct PaneStates;

enum class EmphasisChoice : std::uint8_t { None, Color, Pop, ColorAndPop };

inline constexpr ComboOption<EmphasisChoice> kEmphasisChoices[] = {{EmphasisChoice::None, "None"},
                                                                   {EmphasisChoice::Color, "Color"},
                                                                   {EmphasisChoice::Pop, "Pop"},
                                                                   {EmphasisChoice::ColorAndPop, "Color + pop"}};

inline constexpr core::Rgba8 kEmphasisColour{255, 214, 10, 255};  // #FFD60A

EmphasisChoice emphasis_choice(const core::Emphasis& emphasis);
// The emphasis a choice makes: the current colour and factor where the current kind
// has them, else #FFD60A and 1.0 (a factor never below 1.0).
core::Emphasis emphasis_for(EmphasisChoice choice, const core::Emphasis& current);

// "By words" (true) or "Wrapped lines": switching kind starts from 3 words a page, or
// from 2 lines of 37 characters; the kind already chosen keeps its numbers.
void choose_grouping(core::Grouping& grouping, bool words);

// A page time as its row shows it: whole milliseconds (toward zero) in seconds.
float page_time_shown(core::Time time);
// A shown value written back: to the nearest millisecond (NaN 0, saturating).
core::Time page_time_from_shown(float seconds);

// The preset name field trimmed of white space at both ends.
std::string trimmed_preset_name(std::string_view name);

// The preset's settings on the active sequence (its `enabled` kept), one undo step
// even when nothing differs.
void apply_caption_preset(core::EditorState& edit, const core::CaptionSettings& preset);
// Saves the active sequence's settings under the trimmed name (a same-named user
// preset is replaced in place) and writes caption-styles.json; the status says how.
void save_caption_preset(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane);
// Removes the user presets with the trimmed name and rewrites the file when any went.
void delete_caption_preset(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane);

// Label, a combo box over `choices` and a reset button to `default_choice`; true when
// the choice changed.
bool caption_style_row(std::string_view label, std::string_view id, EmphasisChoice& current,
                       EmphasisChoice default_choice, std::span<const ComboOption<EmphasisChoice>> choices);

void caption_style_editor(core::EditorState& edit, CaptionState& captions, PaneStates& panes);

}  // namespace quarn::ui
