#pragma once
// The text state of one compositor: its glyph atlas and loaded fonts (none yet).

namespace quarn::render {

class TextRenderer {
 public:
  static TextRenderer create() { return {}; }
};

}  // namespace quarn::render
