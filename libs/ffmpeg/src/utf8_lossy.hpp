#pragma once
// Byte text from outside (a child's output, the environment) made into valid UTF-8.

#include <string>
#include <string_view>

namespace quarn::ffmpeg {

// Each invalid sequence (a maximal ill-formed subpart) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Strips Unicode white space from both ends of valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quarn::ffmpeg
