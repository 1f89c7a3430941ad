#pragma once
// The one list both font pickers (titles, caption styles) show: the default font,
// the packaged faces, then the installed ones.

#include <optional>
#include <string>
#include <vector>

namespace quarn::ui {

struct FontChoice {
  std::string name;
  std::optional<std::string> path;  // the stored text; none for the default font
};

struct FontChoiceList {
  std::vector<FontChoice> choices;
  bool built = false;  // on the first frame that draws a picker, kept for the run
};

}  // namespace quarn::ui
