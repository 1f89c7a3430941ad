#pragma once
// The folder and file-name rules treat text that is not valid Unicode as absent.

#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings::detail {

using platform::decode_utf8;
using platform::is_unicode_space;
using platform::is_valid_utf8;
using platform::to_display_text;
using platform::trim_unicode_space;

}  // namespace quarn::core::settings::detail
