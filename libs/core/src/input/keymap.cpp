/*
 * Keeps the table of shortcuts: reads it from JSON, writes it back, checks it for clashes, and
 * tells which actions an input triggers. Both ways of changing it, from_json_checked and
 * set_bindings, run find_conflict before they hand out or store a result. Loading falls back to
 * the default keymap on failure, and read_keymap_file also sets a refused file aside and words a
 * warning. Matching and the clash check compare projected modifiers, so they agree on which
 * combinations are the same.
 */
#include "quarn/core/input/keymap.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/core.h>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/log/log.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/read_file.hpp"

namespace quarn::core {
namespace {

constexpr std::string_view kKeymapTarget = "quarn_core::keymap";
// keymap.json is a small file of ours; anything far larger is not one.
constexpr std::uintmax_t kMaxKeymapBytes = 4u << 20;

// The combination's decisive fields for matching and the conflict check.
struct ComboKey {
  Key key;
  ModifierProjection modifiers;
  friend constexpr auto operator<=>(const ComboKey&, const ComboKey&) = default;
};
ComboKey combo_key(const KeyCombo& c) { return ComboKey{c.key, project_modifiers(c.modifiers)}; }

std::unexpected<KeymapError> json_error(const json::ReadError& e) {
  return std::unexpected(KeymapError{.detail = e.message()});
}
std::unexpected<KeymapError> json_error(std::string text) {
  return std::unexpected(KeymapError{.detail = std::move(text)});
}

std::string accepted_names() {
  std::string out;
  for (ShortcutAction a : all_shortcut_actions()) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", keymap_name(a));
  }
  return out;
}

// One unknown action or unreadable combination refuses the whole keymap; no partial result is
// returned.
[[nodiscard]] std::expected<Keymap, KeymapError> read_bindings(const json::Value& bindings) {
  if (!bindings.is_object()) return json_error(json::invalid_type(bindings, "a map"));
  Keymap keymap;
  for (const json::Member& member : bindings.as_object()) {
    const auto action = action_from_keymap_name(member.key);
    if (!action) {
      return json_error(fmt::format("unknown variant `{}`, expected one of {}", member.key, accepted_names()));
    }
    if (!member.value.is_array()) return json_error(json::invalid_type(member.value, "a sequence"));
    std::vector<KeyCombo> combos;
    for (const json::Value& item : member.value.as_array()) {
      if (!item.is_string()) return json_error(json::invalid_type(item, "a string"));
      auto combo = parse_key_combo(item.as_string());
      if (!combo) return json_error(combo.error().message());
      combos.push_back(*combo);
    }
    keymap.bindings[*action] = std::move(combos);  // a repeated name: the later list wins
  }
  return keymap;
}

}  // namespace

std::string KeymapError::message() const {
  if (const auto& d = duplicate) {
    return fmt::format("Duplicate keybinding detected: combination {} is mapped to both {} and {}",
                       d->combo.structured(), keymap_name(d->action1), keymap_name(d->action2));
  }
  return fmt::format("Serialization / Deserialization error: {}", detail);
}

// Accepts an object with a `bindings` field or an array whose single element is the bindings.
// Other fields of the object are ignored, while a second `bindings` is an error. The parse keeps
// file order, which the rule for repeated action names in read_bindings relies on.
std::expected<Keymap, KeymapError> Keymap::from_json_checked(std::string_view bytes) {
  auto root = json::parse_in_file_order(bytes);
  if (!root) return json_error(root.error());
  const json::Value* bindings = nullptr;
  if (root->is_object()) {
    for (const json::Member& m : root->as_object()) {
      if (m.key != "bindings") continue;
      if (bindings) return json_error(json::duplicate_field("bindings", m.key_position));
      bindings = &m.value;
    }
    if (!bindings) return json_error(json::missing_field("bindings", root->position()));
  } else if (root->is_array()) {
    if (root->as_array().size() != 1) {
      return json_error(
          json::invalid_length(root->as_array().size(), "struct Keymap with 1 element", root->position()));
    }
    bindings = &root->as_array().front();
  } else {
    return json_error(json::invalid_type(*root, "struct Keymap"));
  }
  auto keymap = read_bindings(*bindings);
  if (!keymap) return keymap;
  if (auto conflict = keymap->find_conflict()) return std::unexpected(KeymapError{*conflict});
  return keymap;
}

std::expected<std::string, KeyBindingError> Keymap::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("bindings");
  w.begin_object();
  for (const auto& [action, combos] : bindings) {
    w.key(keymap_name(action));
    w.begin_array();
    for (const KeyCombo& c : combos) {
      // Checked before writing: for such a key to_text falls back to a name that parse_key_combo
      // rejects, and one such entry would make the whole file unreadable at the next load.
      if (!has_text_form(c.key)) {
        return std::unexpected(
            KeyBindingError{fmt::format("The key {} cannot be saved in a shortcut", key_identifier(c.key))});
      }
      w.string(c.to_text());
    }
    w.end_array();
  }
  w.end_object();
  w.end_object();
  return std::move(w).take();
}

// Each combination is claimed by the first action that has it, and the first claim by a different
// action is reported. The same combination listed twice under one action is no conflict.
std::optional<DuplicateBinding> Keymap::find_conflict() const {
  std::map<ComboKey, std::pair<ShortcutAction, KeyCombo>> claimed;
  for (const auto& [action, combos] : bindings) {
    for (const KeyCombo& c : combos) {
      const auto [it, fresh] = claimed.try_emplace(combo_key(c), action, c);
      if (fresh || it->second.first == action) continue;
      // The combination as the second action wrote it: with the projection two
      // different texts can collide, and the user edits the one that came later.
      return DuplicateBinding{c, it->second.first, action};
    }
  }
  return std::nullopt;
}

// Several actions can be returned, in the order of the bindings, each at most once however many of
// its combinations match.
std::vector<ShortcutAction> Keymap::triggered_actions(const KeyInput& input) const {
  const ModifierProjection held = project_modifiers(input.modifiers);
  std::vector<ShortcutAction> out;
  for (const auto& [action, combos] : bindings) {
    const bool hit = std::any_of(combos.begin(), combos.end(), [&](const KeyCombo& c) {
      // The projected modifiers must be equal; holding more than the combination names is not a
      // match.
      if (project_modifiers(c.modifiers) != held) return false;
      // Releases do not count, only events marked as pressed.
      return std::any_of(input.events.begin(), input.events.end(),
                         [&](const KeyEvent& e) { return e.pressed && e.key == c.key; });
    });
    if (hit) out.push_back(action);
  }
  return out;
}

std::vector<std::pair<ShortcutAction, std::vector<KeyCombo>>> Keymap::sorted_entries() const {
  std::vector<std::pair<ShortcutAction, std::vector<KeyCombo>>> out(bindings.begin(), bindings.end());
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return keymap_name(a.first) < keymap_name(b.first); });
  return out;
}

// Replaces the action's whole list, so an empty one leaves it without a shortcut. The change is
// tried on a copy, and on any error this keymap stays as it was.
std::expected<void, KeyBindingError> Keymap::set_bindings(ShortcutAction action, std::vector<KeyCombo> combos) {
  for (const KeyCombo& c : combos) {
    if (!has_text_form(c.key)) {
      return std::unexpected(KeyBindingError{fmt::format("The key {} cannot be used in a shortcut", key_label(c.key))});
    }
  }
  Keymap next = *this;
  next.bindings[action] = std::move(combos);
  if (auto conflict = next.find_conflict()) return std::unexpected(KeyBindingError{KeymapError{*conflict}.message()});
  *this = std::move(next);
  return {};
}

Keymap default_keymap() {
  Keymap keymap;
  for (ShortcutAction a : all_shortcut_actions()) {
    // This action has no default combination, so it gets no entry at all rather than an empty one.
    if (a == ShortcutAction::SaveProjectAs) continue;
    keymap.bindings.emplace(a, default_bindings(a));
  }
  return keymap;
}

// Drops the reason for a refusal; read_keymap_file is the way to get a warning with it.
Keymap load_keymap(std::string_view bytes) {
  auto keymap = Keymap::from_json_checked(bytes);
  return keymap ? std::move(*keymap) : default_keymap();
}

// Always yields a usable keymap. A path that is not a regular file, or whose size cannot be read,
// gives the defaults without a warning, so a first start stays quiet.
LoadedKeymap read_keymap_file(const std::filesystem::path& config_root) {
  const auto path = config_root / kKeymapFileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {default_keymap(), std::nullopt};
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {default_keymap(), std::nullopt};
  // Starts out as the error for an oversized file and is replaced only when the size is within the
  // cap of 4194304 bytes. Both kinds of refusal then share the path below that keeps a copy.
  std::expected<Keymap, KeymapError> keymap = std::unexpected(
      KeymapError{.detail = fmt::format("file of {} bytes is larger than {} bytes", size, kMaxKeymapBytes)});
  if (size <= kMaxKeymapBytes) {
    // A file that cannot be read (an I/O error, a size that grew past the cap) is not
    // a refused keymap: nothing is copied aside, the factory keymap is used.
    auto bytes = platform::read_whole_file(path, kMaxKeymapBytes);
    if (!bytes) {
      return {default_keymap(), fmt::format("Could not read {} and using the default shortcuts: {}", path.string(),
                                            bytes.error().message())};
    }
    keymap = Keymap::from_json_checked(*bytes);
  }
  if (keymap) return {std::move(*keymap), std::nullopt};

  // Copied rather than moved: the file stays where it is until the next save, and
  // the copy outlives that save.
  auto kept = path;
  kept += ".invalid";
  // Overwrites an earlier copy, so just the latest refused file is kept. A failed copy changes the
  // warning text but not the result.
  std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
  std::string warning =
      fmt::format("Ignoring {} and using the default shortcuts: {}", path.string(), keymap.error().message());
  warning += ec ? fmt::format(" (could not keep a copy as {}: {})", kept.string(), ec.message())
                : fmt::format(" (kept as {})", kept.string());
  return {default_keymap(), std::move(warning)};
}

Keymap load_keymap_file(const std::filesystem::path& config_root) {
  LoadedKeymap loaded = read_keymap_file(config_root);
  if (loaded.warning) log::warn(kKeymapTarget, "{}", *loaded.warning);
  return std::move(loaded.keymap);
}

// Returns nullopt on success and the logged failure text otherwise. The text is built in full
// before the file is touched, so a keymap that cannot be written out leaves the saved one alone.
std::optional<std::string> save_keymap(const Keymap& keymap, const std::filesystem::path& config_root) {
  constexpr std::string_view context = "Could not save shortcuts";
  auto text = keymap.to_json();
  if (!text) return log::log_failure(context, text.error());
  auto written = platform::write_file_atomically(config_root / kKeymapFileName, std::string_view(*text));
  if (!written) return log::log_failure(context, written.error());
  return std::nullopt;
}

}  // namespace quarn::core
