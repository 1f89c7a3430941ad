#pragma once
// Every pane's own state, held by value in the editor model.

#include "quarn/ui/panes/audio/state.hpp"
#include "quarn/ui/panes/captions/state.hpp"
#include "quarn/ui/panes/effects/state.hpp"
#include "quarn/ui/panes/export/state.hpp"
#include "quarn/ui/panes/inspector/state.hpp"
#include "quarn/ui/panes/titles/state.hpp"
#include "quarn/ui/panes/widgets/font_choices.hpp"

namespace quarn::ui {

struct PaneStates {
  ExportPaneState export_pane;
  InspectorPaneState inspector;
  EffectsPaneState effects;
  AudioPaneState audio;
  TitlesPaneState titles;
  CaptionsPaneState captions;
  FontChoiceList font_choices;
};

}  // namespace quarn::ui
