/*
 * Separates the tag of an internally tagged enum from the rest of its record, and reads small
 * records out of content buffered that way. The tag may stand anywhere in an object but must come
 * first in an array; either way it becomes an index into the tags of the enum's shape. The rest
 * points into the record instead of copying it, so the record must outlive the split.
 */
#include "quarn/core/document/tagged.hpp"

#include <algorithm>
#include <string>

namespace quarn::core::tagged {
namespace {

// Large objects grow their rest as they go instead of reserving for a hostile count.
constexpr std::size_t kMaxReservedEntries = 16'384;
// Caps the first allocation only: 100000 elements after the tag reserve 32768 places, and the
// vector grows for the others.
constexpr std::size_t kMaxReservedElements = 32'768;

}  // namespace

// The index follows the order of `shape.tags`, so reordering that list changes what callers get.
// Names must match exactly.
std::expected<std::size_t, ReadError> tag_from_json_value(const Value& v, const TaggedEnum& shape) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  const std::string_view name = v.as_string();
  for (std::size_t i = 0; i < shape.tags.size(); ++i) {
    if (shape.tags[i] == name) return i;
  }
  return std::unexpected(json::unknown_variant(name, shape.tags, v.position()));
}

std::expected<Split, ReadError> split_tag(const Value& record, const TaggedEnum& shape) {
  Split split;
  // Kept so that a later error about the rest, such as a wrong length, can still point at the
  // record.
  split.rest.position = record.position();
  if (record.is_object()) {
    const auto members = record.as_object();
    split.rest.is_map = true;
    split.rest.entries.reserve(std::min(members.size(), kMaxReservedEntries));
    bool have_tag = false;
    for (const json::Member& m : members) {
      // The other members keep their order, and repeated keys among them are not checked here.
      if (m.key != shape.tag_key) {
        split.rest.entries.push_back(&m);
        continue;
      }
      // A second tag is refused before its value is read, even if it repeats the first.
      if (have_tag) return std::unexpected(json::duplicate_field(shape.tag_key, m.key_position));
      auto index = tag_from_json_value(m.value, shape);
      if (!index) return std::unexpected(index.error());
      split.index = *index;
      have_tag = true;
    }
    if (!have_tag) return std::unexpected(json::missing_field(shape.tag_key, record.position()));
    return split;
  }
  if (record.is_array()) {
    const auto items = record.as_array();
    // An empty array counts as a missing tag, not as a wrong length. This also keeps the `size() -
    // 1` below from wrapping around.
    if (items.empty()) return std::unexpected(json::missing_field(shape.tag_key, record.position()));
    auto index = tag_from_json_value(items.front(), shape);
    if (!index) return std::unexpected(index.error());
    split.index = *index;
    split.rest.is_map = false;
    split.rest.elements.reserve(std::min(items.size() - 1, kMaxReservedElements));
    for (std::size_t i = 1; i < items.size(); ++i) split.rest.elements.push_back(&items[i]);
    return split;
  }
  return std::unexpected(json::invalid_type(record, "internally tagged enum " + std::string(shape.name)));
}

std::optional<ReadError> expect_unit_variant(const Rest& rest) {
  // Members left over in an object are ignored, but elements left over in an array are an error.
  // The tag is not counted: two elements after it give length 2.
  if (rest.is_map || rest.elements.empty()) return std::nullopt;
  return json::invalid_length(rest.elements.size(), "0 elements in sequence", rest.position);
}

std::string short_sequence_text(const VariantShape& shape) {
  const std::size_t n = shape.keys.size();
  return "struct variant " + std::string(shape.enum_name) + "::" + std::string(shape.variant_name) + " with " +
         std::to_string(n) + (n == 1 ? " element" : " elements");
}

namespace {

// A record of N fields from buffered content: the tree's rules, except that elements
// after the last field are counted as "{n} elements in sequence" once the fields
// themselves have been read (and may have failed).
template <typename T, std::size_t N>
[[nodiscard]] std::expected<T, ReadError> record_from_buffered(const Value& v, std::string_view expected) {
  if (v.is_object()) return T::from_json_object(v);
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, expected));
  const auto items = v.as_array();
  // Arrays of at most N elements, including those that are too short, follow the usual array
  // rules.
  if (items.size() <= N) return T::from_json_array(v);
  // Only the first N elements are read, from a copy that takes over the position of the original
  // for error messages. For a `Time` of three elements, a bad one among the first two gives its
  // own error; if both are good, the result is still an error, with length 3 against "2 elements
  // in sequence".
  Value head = Value::array(json::Array(items.begin(), items.begin() + N));
  head.set_position(v.position());
  auto r = T::from_json_array(head);
  if (!r) return r;
  return std::unexpected(json::invalid_length(items.size(), std::to_string(N) + " elements in sequence", v.position()));
}

}  // namespace

std::expected<Time, ReadError> time_from_buffered(const Value& v) {
  return record_from_buffered<Time, 2>(v, "struct Time");
}

// The 4 must match the number of fields `Rgba8` reads from an array, since it decides where the
// surplus begins.
std::expected<Rgba8, ReadError> rgba8_from_buffered(const Value& v) {
  return record_from_buffered<Rgba8, 4>(v, "struct Rgba8");
}

}  // namespace quarn::core::tagged
