// The reader of layout.json, on the common reading rules of the program's records.
#include <array>
#include <functional>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/ui/dock/layout_file.hpp"

namespace quarn::ui {
namespace {
namespace json = core::json;
using json::ReadError;
using json::Value;
using Fault = std::optional<ReadError>;
using FieldFn = std::function<Fault(std::size_t field, const Value& value)>;

// One record in object or array form. Fields below `required` must be present.
Fault read_fields(const Value& v, std::span<const std::string_view> keys, std::size_t required,
                  std::string_view expectation, const FieldFn& field,
                  std::optional<std::size_t> array_required = std::nullopt) {
  // Both forms call field with an index into keys, so one switch in the caller serves them alike.
  // An object may give its fields in any order, while in an array the position is the index.
  if (v.is_object()) {
    json::RecordReader fields(v, keys);
    while (true) {
      auto f = fields.next();
      if (!f) return f.error();
      if (*f == json::RecordReader::kEnd) break;
      if (auto e = field(*f, fields.value())) return e;
    }
    // Checked only after the whole object is read, since a required field may come last. The
    // required fields have to be the first ones in keys.
    for (std::size_t i = 0; i < required; ++i)
      if (!fields.seen(i)) return fields.missing(i);
    return std::nullopt;
  }
  if (v.is_array()) {
    json::ArrayReader items(v, expectation);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Value* item = items.next();
      if (!item) {
        // A short array is accepted once it has the required elements, and the remaining fields
        // keep their values. With none required, an array of three sets the first three fields.
        // array_required lets the array form ask for more than the object form.
        if (i < array_required.value_or(required)) return items.too_short(i);
        return std::nullopt;
      }
      if (auto e = field(i, *item)) return e;
    }
    // Reached only when each key has had its element; finish then has the last word on the array.
    return items.finish();
  }
  return json::invalid_type(v, expectation);
}

template <typename T>
Fault assign(std::expected<T, ReadError> r, T& out) {
  // An empty Fault means success throughout this reader. On an error, out is left as it was.
  if (!r) return std::move(r.error());
  out = std::move(*r);
  return std::nullopt;
}

// {"x": 3, "y": 4} and [3, 4] give the same point; both coordinates are required.
Fault read_point(const Value& v, ScreenPoint& p) {
  static constexpr std::array<std::string_view, 2> keys{"x", "y"};
  return read_fields(v, keys, 2, "struct ScreenPoint with 2 elements",
                     [&](std::size_t f, const Value& x) { return assign(json::read_f32(x), f == 0 ? p.x : p.y); });
}

Fault read_rect(const Value& v, ScreenRect& r) {
  static constexpr std::array<std::string_view, 2> keys{"min", "max"};
  return read_fields(v, keys, 2, "struct ScreenRect with 2 elements",
                     [&](std::size_t f, const Value& x) { return read_point(x, f == 0 ? r.min : r.max); });
}

template <typename T, typename Read>
Fault read_optional(const Value& v, std::optional<T>& out, Read&& read) {
  // Null is a valid value that clears the optional. Anything else is read into a separate value
  // first, so a failed read does not leave a half-filled one in out.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto e = read(v, value)) return e;
  out = value;
  return std::nullopt;
}

Fault read_index(const Value& v, std::optional<std::uint32_t>& out) {
  return read_optional(v, out, [](const Value& x, std::uint32_t& i) { return assign(json::read_u32(x), i); });
}

Fault read_i32(const Value& v, std::int32_t& out) {
  auto n = json::read_i64(v);
  if (!n) return std::move(n.error());
  // Checked in 64 bits before the cast, which would otherwise change the number: 2147483648 is
  // refused.
  if (*n < INT32_MIN || *n > INT32_MAX) return json::invalid_value(v, "i32");
  out = static_cast<std::int32_t>(*n);
  return std::nullopt;
}

// No field is required, so missing ones keep the defaults of the DockNode that read_node has just
// reset. The active index is not compared with the tabs here; draw_leaf sets one that is too high
// to 0.
Fault read_leaf(const Value& v, DockLeaf& l) {
  static constexpr std::array<std::string_view, 7> keys{"rect",   "viewport",  "tabs",          "active",
                                                        "scroll", "collapsed", "tab_bar_hidden"};
  return read_fields(v, keys, 0, "struct DockLeaf with 7 elements", [&](std::size_t f, const Value& x) -> Fault {
    switch (f) {
      case 0: return read_rect(x, l.rect);
      case 1: return read_rect(x, l.viewport);
      case 2: {
        if (!x.is_array()) return json::invalid_type(x, "a sequence");
        // The list is replaced, not extended. One pane that cannot be read fails the whole leaf,
        // and the error travels up to the caller of read_dock_layout_json.
        l.tabs.clear();
        for (const Value& t : x.as_array()) {
          auto p = pane_from_json(t);
          if (!p) return std::move(p.error());
          l.tabs.push_back(*p);
        }
        return std::nullopt;
      }
      case 3: return assign(json::read_u32(x), l.active);
      case 4: return assign(json::read_f32(x), l.scroll);
      case 5: return assign(json::read_bool(x), l.collapsed);
      // The case numbers are positions in keys, and the default stands for the last key. A new key
      // needs its own case, or it would be read as this field.
      default: return assign(json::read_bool(x), l.tab_bar_hidden);
    }
  });
}

Fault read_split(const Value& v, DockSplit& s) {
  static constexpr std::array<std::string_view, 4> keys{"rect", "fraction", "fully_collapsed", "collapsed_leaf_count"};
  return read_fields(v, keys, 0, "struct DockSplit with 4 elements", [&](std::size_t f, const Value& x) -> Fault {
    switch (f) {
      case 0: return read_rect(x, s.rect);
      case 1: return assign(json::read_f32(x), s.fraction);
      case 2: return assign(json::read_bool(x), s.fully_collapsed);
      default: return read_i32(x, s.collapsed_leaf_count);
    }
  });
}

Fault read_node(const Value& v, DockNode& n) {
  static constexpr std::array<std::string_view, 4> names{"Empty", "Leaf", "Vertical", "Horizontal"};
  auto variant = json::read_variant(v, names);
  if (!variant) return std::move(variant.error());
  n = DockNode{};
  // The index is cast directly, so the order of names must match the values of DockNode::Kind.
  n.kind = static_cast<DockNode::Kind>(variant->index);
  if (variant->index == 0) return json::expect_unit_variant(*variant);
  // A record payload may come in either form, so only a missing one is refused here.
  if (!variant->payload || variant->payload->is_null()) {
    // Both outcomes are errors: either the one struct_variant_payload reports, or a general one
    // saying that a record was expected.
    auto payload = json::struct_variant_payload(*variant);
    return payload ? json::invalid_type_text("unit variant", "struct variant", variant->position)
                   : std::move(payload.error());
  }
  const Value& payload = *variant->payload;
  // Vertical and Horizontal have the same fields and share read_split; the kind set above is what
  // tells them apart.
  return variant->index == 1 ? read_leaf(payload, n.leaf) : read_split(payload, n.split);
}

Fault read_tree(const Value& v, DockTree& t) {
  static constexpr std::array<std::string_view, 4> keys{"nodes", "focused_node", "collapsed", "collapsed_leaf_count"};
  return read_fields(v, keys, 0, "struct DockTree with 4 elements", [&](std::size_t f, const Value& x) -> Fault {
    switch (f) {
      case 0: {
        if (!x.is_array()) return json::invalid_type(x, "a sequence");
        // Refused here already so that a huge list is never built.
        if (x.as_array().size() > kMaxDockNodes)
          return json::invalid_length(x.as_array().size(), "a smaller tree", x.position());
        // Each entry keeps its place in the list, empty ones included, because draw_split finds
        // children by position. Dropping an entry would attach later nodes to other parents.
        t.nodes.assign(x.as_array().size(), DockNode{});
        for (std::size_t i = 0; i < t.nodes.size(); ++i)
          if (auto e = read_node(x.as_array()[i], t.nodes[i])) return e;
        return std::nullopt;
      }
      // Null is accepted here and means that no node has the focus.
      case 1: return read_index(x, t.focused_node);
      case 2: return assign(json::read_bool(x), t.collapsed);
      default: return read_i32(x, t.collapsed_leaf_count);
    }
  });
}

Fault read_window_state(const Value& v, FloatingWindowState& s) {
  static constexpr std::array<std::string_view, 7> keys{"screen_rect",     "dragged", "next_position", "next_size",
                                                        "expanded_height", "new",     "minimized"};
  return read_fields(
      v, keys, 0, "struct FloatingWindowState with 7 elements", [&](std::size_t f, const Value& x) -> Fault {
        switch (f) {
          case 0: return read_optional(x, s.screen_rect, read_rect);
          case 1: return assign(json::read_bool(x), s.dragged);
          case 2: return read_optional(x, s.next_position, read_point);
          // A size is read as a point, with x as the width and y as the height.
          case 3: return read_optional(x, s.next_size, read_point);
          case 4:
            return read_optional(x, s.expanded_height,
                                 [](const Value& y, float& out) { return assign(json::read_f32(y), out); });
          case 5: return assign(json::read_bool(x), s.is_new);
          default: return assign(json::read_bool(x), s.minimized);
        }
      });
}

Fault read_surface(const Value& v, DockSurface& s) {
  static constexpr std::array<std::string_view, 3> names{"Empty", "Main", "Window"};
  auto variant = json::read_variant(v, names);
  if (!variant) return std::move(variant.error());
  s = DockSurface{};
  // As with nodes, names must follow the order of DockSurface::Kind.
  s.kind = static_cast<DockSurface::Kind>(variant->index);
  if (variant->index == 0) return json::expect_unit_variant(*variant);
  if (!variant->payload || variant->payload->is_null())
    return json::invalid_type_text("unit variant", "a tree", variant->position);
  const Value& payload = *variant->payload;
  if (variant->index == 1) return read_tree(payload, s.tree);
  // A Window payload is a pair of the tree and the window state, accepted only as an array. The
  // length is checked before the elements are indexed.
  if (!payload.is_array()) return json::invalid_type(payload, "tuple variant");
  if (payload.as_array().size() != 2)
    return json::invalid_length(payload.as_array().size(), "tuple variant DockSurface::Window with 2 elements",
                                payload.position());
  if (auto e = read_tree(payload.as_array()[0], s.tree)) return e;
  return read_window_state(payload.as_array()[1], s.window);
}

// In object form only surfaces is required, but the array form must have both elements, hence the
// final argument of 2. On a fault the partly filled layout is discarded.
std::expected<DockLayout, ReadError> read_layout(const Value& v) {
  static constexpr std::array<std::string_view, 2> keys{"surfaces", "focused_surface"};
  DockLayout layout;
  auto fault = read_fields(
      v, keys, 1, "struct DockLayout with 2 elements",
      [&](std::size_t f, const Value& x) -> Fault {
        if (f == 1) return read_index(x, layout.focused_surface);
        if (!x.is_array()) return json::invalid_type(x, "a sequence");
        // Checked before the list is allocated, as for the nodes of a tree.
        if (x.as_array().size() > kMaxDockSurfaces)
          return json::invalid_length(x.as_array().size(), "fewer surfaces", x.position());
        layout.surfaces.assign(x.as_array().size(), DockSurface{});
        for (std::size_t i = 0; i < layout.surfaces.size(); ++i)
          if (auto e = read_surface(x.as_array()[i], layout.surfaces[i])) return e;
        return std::nullopt;
      },
      2);
  if (fault) return std::unexpected(std::move(*fault));
  return layout;
}

}  // namespace

// Errors in the JSON text and errors in the records come back as the same type, so a caller gets
// either a complete layout or one ReadError.
std::expected<DockLayout, ReadError> read_dock_layout_json(std::string_view text) {
  auto value = json::parse_in_file_order(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_layout(*value);
}

}  // namespace quarn::ui
