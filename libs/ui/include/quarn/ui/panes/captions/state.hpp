#pragma once
// What the Captions pane keeps between frames: the word under correction, the
// transcript list's height, the bake confirmation, the sources ticked for
// transcription, the laid-out rows and the style editor's name field.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/ui/app/captions.hpp"

namespace quarn::ui {

// The wrapped height of each transcript row (one per caption page) for one pane
// width, so that a long transcript lays out only the rows in view. Rebuilt when the
// pages are rebuilt or the width or the font changes.
struct TranscriptRowCache {
  std::uint64_t pages_revision = ~std::uint64_t{0};
  float width = -1.0f;
  float font_size = -1.0f;
  std::vector<float> heights;  // per row, without the spacing after it
  std::vector<float> tops;     // per row, from the list's top
  float total = 0.0f;
};

struct CaptionsPaneState {
  std::optional<CaptionWordEdit> word_edit;
  float transcript_list_height = 200.0f;  // this frame's
  bool bake_confirm_open = false;
  // Seeded once, the first time any sources are listed.
  std::set<std::string> transcribe_selection;
  bool transcribe_selection_seeded = false;
  TranscriptRowCache transcript_rows;
  std::string preset_name;  // never cleared
};

}  // namespace quarn::ui
