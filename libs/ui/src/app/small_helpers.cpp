/*
 * Small functions without shared state that the rest of the interface calls: comparing effect
 * parameters, cleaning names, listing files with their times, fitting a clip to the sequence
 * shape, filtering shortcuts and making cancel flags. The name cleaning works on whole UTF-8
 * scalars through one decoder, which treats broken input as single bytes, so the loops over text
 * move forward on any bytes. The trimming functions return views into the caller's text.
 */
#include "quarn/ui/app/small_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "quarn/core/input/shortcuts.hpp"

namespace quarn::ui {

namespace {

bool value_eq(const core::EffectValue& a, const core::EffectValue& b) {
  // Floating-point == per component: NaN unequal, -0 == 0.
  return a.data == b.data;
}

bool param_eq(const core::Animatable<core::EffectValue>& a, const core::Animatable<core::EffectValue>& b) {
  if (a.is_keyframed() != b.is_keyframed()) return false;
  // Both sides are of the same kind after the check above, so a constant in `a` means that `b` has
  // one to dereference too.
  if (const core::EffectValue* ca = a.constant_value()) return value_eq(*ca, *b.constant_value());
  const auto& ka = *a.keyframes();
  const auto& kb = *b.keyframes();
  if (ka.size() != kb.size()) return false;
  for (std::size_t i = 0; i < ka.size(); ++i) {
    // Times are compared as written, not by value: 1/2 and 2/4 count as different.
    if (ka[i].time.num != kb[i].time.num || ka[i].time.den != kb[i].time.den) return false;
    if (ka[i].interpolation != kb[i].interpolation || !value_eq(ka[i].value, kb[i].value)) return false;
  }
  return true;
}

bool kept_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_' || c == '.';
}

// Length of the UTF-8 sequence starting with byte b (1 for stray bytes).
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  // Bytes from 0xF8 up also arrive here and count as one.
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

// The scalar at `at` and its length; a broken sequence counts as one byte.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = utf8_length(b);
  // A sequence cut off by the end of the text would be read past its end, so its first byte stands
  // alone.
  if (at + n > s.size()) return {b, 1};
  if (n == 1) return {b, 1};
  // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. E2 80 A8 starts as 2, becomes 0x80 and ends as 0x2028.
  char32_t cp = b & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) return {b, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// Accepts the hyphen and full stop as well as Unicode white space.
bool trimmed_scalar(char32_t c) {
  if (c == U'-' || c == U'.') return true;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because tolower is undefined for negative values, which a signed char gives
  // for bytes above 0x7F.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// With equal sizes, finding each name of `a` in `b` proves that the two sets of names are the
// same.
bool effect_params_eq(const core::EffectParams& a, const core::EffectParams& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !param_eq(value, it->second)) return false;
  }
  return true;
}

std::string sanitize_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    // One scalar gives one character, however many bytes it had, so "a/é" becomes "a--".
    out.push_back(n == 1 && kept_char(text[i]) ? text[i] : '-');
    i += n;
  }
  return out;
}

// Trims both ends and leaves the middle alone: " -my.clip. " becomes "my.clip". The result points
// into `text` and must not outlive it.
std::string_view sanitize_char_filter(std::string_view text) {
  while (!text.empty()) {
    const auto [cp, n] = decode(text, 0);
    if (!trimmed_scalar(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last scalar.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const auto [cp, n] = decode(text, start);
    // The decoded scalar must reach exactly to the end. For a text ending in a cut-off sequence it
    // does not, and trimming stops there.
    if (start + n != text.size() || !trimmed_scalar(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string_view trim_end_char(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string ascii_digits_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::vector<FileStamp> list_files_with_mtime(const std::filesystem::path& folder) {
  std::vector<FileStamp> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    // symlink_status looks at the entry itself, so symbolic links are left out even when they
    // point to files.
    if (!std::filesystem::is_regular_file(it->symlink_status(e2))) continue;
    const auto t = std::filesystem::last_write_time(it->path(), e2);
    if (e2) continue;
    // The stamp is in ticks of the library's file clock, which suits comparing files but should
    // not be read as Unix seconds.
    out.push_back({static_cast<std::uint64_t>(t.time_since_epoch().count()), it->path()});
  }
  return out;
}

// Crops the middle of the picture to the sequence's shape, then scales and moves it to fill the
// frame. For a 16:9 source in a square sequence the crop is 0.5625 wide from 0.21875, both scales
// are about 1.778, and the position comes out as 0, 0. A clip without media gives nothing.
std::optional<ClipFit> fit_clip_to_sequence(const core::Clip& clip,
                                            const std::unordered_map<std::string, MediaPixelSize>& sizes,
                                            float sequence_aspect) {
  const core::MediaContent* media = clip.media();
  if (media == nullptr) return std::nullopt;
  // Used for a source whose size is not in the map.
  float a = 16.0f / 9.0f;
  if (const auto it = sizes.find(media->source_id); it != sizes.end()) {
    a = static_cast<float>(it->second.width) / static_cast<float>(it->second.height);
  }
  const float b = sequence_aspect;
  ClipFit fit{.clip_id = clip.id};
  core::Rect& crop = fit.crop;
  crop = core::Rect{0.0f, 0.0f, 1.0f, 1.0f};
  if (std::isfinite(a) && std::isfinite(b)) {
    // The lower bound keeps the divisions below from dividing by zero.
    const float aa = std::max(a, 0.000001f), bb = std::max(b, 0.000001f);
    if (aa > bb) {
      crop.width = bb / aa;
      crop.x = (1.0f - crop.width) * 0.5f;
    } else {
      crop.height = aa / bb;
      crop.y = (1.0f - crop.height) * 0.5f;
    }
  }
  // fx and fy are the shares of the frame that the whole picture covers when fitted inside it, and
  // ox and oy are half of what is left over. In the square example fy is 0.5625 and oy 0.21875. An
  // unusable aspect leaves the full frame.
  float fx = 1.0f, fy = 1.0f, ox = 0.0f, oy = 0.0f;
  const bool bad_a = a == 0.0f || !std::isfinite(a);
  const bool bad_b = b == 0.0f || !std::isfinite(b) || b < 0.0f;
  if (!bad_a && !bad_b) {
    if (a < b) {
      fx = a / b;
      ox = (1.0f - fx) * 0.5f;
    } else {
      fy = b / a;
      oy = (1.0f - fy) * 0.5f;
    }
  }
  const float sx = 1.0f / std::max(crop.width * fx, 0.000001f);
  const float sy = 1.0f / std::max(crop.height * fy, 0.000001f);
  fit.scale = {sx, sy};
  fit.position = {-(crop.x * fx * sx + (1.0f - sx) * fx * 0.5f + ox),
                  -(crop.y * fy * sy + (1.0f - sy) * fy * 0.5f + oy)};
  return fit;
}

// The searched texts are lowered but the query is not, so the caller must pass it in lower case.
// An empty query matches the whole category.
bool shortcut_matches_filter(core::ShortcutCategory category, std::string_view query, core::ShortcutAction action,
                             const core::Keymap& keymap) {
  if (core::category(action) != category) return false;
  if (query.empty()) return true;
  if (lower(core::display_name(action)).find(query) != std::string::npos) return true;
  if (lower(core::description(action)).find(query) != std::string::npos) return true;
  const auto it = keymap.bindings.find(action);
  if (it == keymap.bindings.end()) return false;
  for (const core::KeyCombo& combo : it->second) {
    const std::vector<std::string> parts = combo.display_parts();
    std::string joined;
    for (const std::string& p : parts) {
      if (!joined.empty()) joined += '+';
      // The parts are also searched joined, so a query that spans several of them, such as
      // "ctrl+s", can match.
      joined += p;
      if (lower(p).find(query) != std::string::npos) return true;
    }
    if (lower(joined).find(query) != std::string::npos) return true;
  }
  return false;
}

// Copies of the flag share one atomic, which is how a cancel from the interface reaches the
// worker's copy.
CancelFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace quarn::ui
