#pragma once
// The two entry points of the JSON reader.
//
// Both accept exactly one JSON value with only space, tab, line feed or carriage
// return around it, nest arrays and objects at most 127 deep, refuse a leading
// byte-order mark (it starts no value) and report every fault of the text with its
// line and column ("expected value at line 1 column 1").
//
// Numbers: an integer written without fraction or exponent is Kind::Unsigned when it
// is >= 0 and fits 64 bits, Kind::Signed when it is negative and fits; every other
// number is Kind::Float, keeping its text for 32-bit readers. A number beyond the
// 64-bit float range is "number out of range".

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "quarn/core/json/value.hpp"

namespace quarn::core::json {

// Opening level 128 is "recursion limit exceeded".
inline constexpr std::size_t kMaxDepth = 127;

// The value tree of a project file: each object holds one member per key (the later
// of repeated keys, without error), ordered by the keys' bytes; values carry no
// position, so errors of the record readers have none.
[[nodiscard]] std::expected<Value, ReadError> parse_value_tree(std::string_view text);

// In-file-order reading for the smaller files: objects keep their members in file
// order, repeated keys included, and every value and key carries its position, so the
// record readers report "duplicate field `{}`" and errors "... at line {} column {}".
[[nodiscard]] std::expected<Value, ReadError> parse_in_file_order(std::string_view text);

// The keys a reader reads from the objects at one nesting level.
using ReadKeys = std::span<const std::string_view>;

// In-file-order reading for a record that skips unknown keys. `levels[i]` holds the
// keys read from objects opened at nesting level i + 1 (the outermost value is level
// 1); the value of any other key there is only checked to be well-formed JSON, with
// no nesting limit and with lone surrogate escapes allowed, and stands as null. A
// level without an entry is read whole. Faults of every other kind are found where
// and as the plain reading finds them.
[[nodiscard]] std::expected<Value, ReadError> parse_in_file_order(std::string_view text,
                                                                  std::span<const ReadKeys> levels);

}  // namespace quarn::core::json
