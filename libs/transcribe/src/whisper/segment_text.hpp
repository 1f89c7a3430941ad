#pragma once
// What becomes of one recognised segment's text: trimmed, kept only when it holds a
// letter or a digit, and marked as non-speech when it looks like a sound label.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::transcribe::detail {

struct SegmentText {
  std::string text;
  bool non_speech = false;
};

// None for text that is not valid UTF-8, or that holds no letter or digit once trimmed.
[[nodiscard]] std::optional<SegmentText> read_segment_text(std::string_view raw);

}  // namespace quarn::transcribe::detail
