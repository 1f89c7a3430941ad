#pragma once
// Byte text from outside (a child's output, the environment) made into valid UTF-8.

#include <string>
#include <string_view>

#include "quarn/platform/utf8.hpp"

namespace quarn::ffmpeg {

// Each invalid sequence (a maximal ill-formed subpart) becomes U+FFFD.
inline std::string utf8_lossy(std::string_view bytes) { return platform::to_display_text(bytes); }

using platform::trim_unicode_space;

}  // namespace quarn::ffmpeg
