/*
 * Stores JSON values and texts in small NodeBytes records whose tag says how to read the rest.
 * Short texts, scalars and floats with short source text sit inside the record; longer ones,
 * arrays and objects sit in heap memory that the record owns. Release, copy and move all follow
 * that tag: a copy duplicates the heap memory, a move takes it over and leaves the source owning
 * nothing. The factories set the bytes and the matching tag together, and the accessors and
 * equality depend on that pairing.
 */
#include "quarn/core/json/value.hpp"

#include <cstdlib>
#include <new>

#include <fmt/core.h>

#include "node_buffer.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::core::json {

std::string ReadError::message() const {
  if (!position.known()) return detail;
  return fmt::format("{} at line {} column {}", detail, position.line, position.column);
}

// ---- texts ------------------------------------------------------------------------

namespace detail {

// Overwrites the record without freeing what it held, so it must not own heap memory when this is
// called.
void NodeBytes::set_text(std::string_view s) {
  if (s.size() <= kInlineMax) {
    if (!s.empty()) std::memcpy(b, s.data(), s.size());
    // Byte 15 serves as both length and tag: an inline text stores its size there, a heap text
    // stores kHeapText and keeps its size elsewhere.
    b[15] = static_cast<unsigned char>(s.size());
    return;
  }
  void* p = allocate_bytes(s.size());
  std::memcpy(p, s.data(), s.size());
  set_pointer(p);
  set_size(s.size());
  b[15] = kHeapText;
}

// Only a heap text needs memory of its own. Otherwise the record holds the whole text, and copying
// the bytes is enough.
void NodeBytes::copy_text_from(const NodeBytes& other) {
  if (other.tag() == kHeapText) {
    set_text(other.text());
  } else {
    *this = other;
  }
}

}  // namespace detail

void Text::release() noexcept {
  if (bytes_.tag() == detail::NodeBytes::kHeapText) std::free(bytes_.pointer());
}

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    // The copy is finished before the old text is released, so an exception while copying leaves
    // this text unchanged.
    detail::NodeBytes copy;
    copy.copy_text_from(other.bytes_);
    release();
    bytes_ = copy;
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = other.bytes_;
    other.bytes_ = {};
  }
  return *this;
}

// ---- values -----------------------------------------------------------------------

void Value::wrong_kind(const char* what) { contract_violation(fmt::format("the JSON value is not {}", what)); }

// Frees what the tag says is owned but leaves bytes_ as it was. The caller must then overwrite the
// record or end its life, or the same pointer could be freed twice.
void Value::release() noexcept {
  switch (bytes_.tag()) {
    case detail::NodeBytes::kHeapText:
    case kLongFloatTag: std::free(bytes_.pointer()); break;
    case kArrayTag: detail::NodeAccess::free_list(static_cast<Value*>(bytes_.pointer()), bytes_.size()); break;
    case kObjectTag: detail::NodeAccess::free_list(static_cast<Member*>(bytes_.pointer()), bytes_.size()); break;
    default: break;
  }
}

// Replaces bytes_ without releasing it, so it is meant for a value that owns nothing yet, as in
// the copy constructor.
void Value::copy_from(const Value& other) {
  position_ = other.position_;
  switch (other.bytes_.tag()) {
    case detail::NodeBytes::kHeapText: bytes_.set_text(other.bytes_.text()); break;
    case kLongFloatTag: {
      // The block holds the double followed by its text, while size() counts the text alone. A
      // 20-character text therefore takes 28 bytes with an 8-byte double.
      const std::size_t n = sizeof(double) + other.bytes_.size();
      void* p = detail::allocate_bytes(n);
      std::memcpy(p, other.bytes_.pointer(), n);
      bytes_ = other.bytes_;
      bytes_.set_pointer(p);
      break;
    }
    case kArrayTag: {
      const auto items = other.as_array();
      bytes_ = other.bytes_;
      bytes_.set_pointer(detail::NodeAccess::copy_list(items.data(), items.size()));
      break;
    }
    case kObjectTag: {
      const auto members = other.as_object();
      bytes_ = other.bytes_;
      bytes_.set_pointer(detail::NodeAccess::copy_list(members.data(), members.size()));
      break;
    }
    default: bytes_ = other.bytes_; break;
  }
}

Value::Value(const Value& other) { copy_from(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy comes first: `other` may live inside this value.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before releasing.
    const detail::NodeBytes taken = other.bytes_;
    const Position at = other.position_;
    // With `other` set to null, release() finds nothing to free in it even when it sits in this
    // value's own list, and `taken` remains the only owner.
    other.bytes_.set_tag(kNullTag);
    release();
    bytes_ = taken;
    position_ = at;
  }
  return *this;
}

Value Value::boolean(bool b) {
  Value v;
  v.bytes_.b[0] = b ? 1 : 0;
  v.bytes_.set_tag(kBoolTag);
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) {
  Value v;
  std::memcpy(v.bytes_.b, &n, sizeof n);
  v.bytes_.set_tag(kUnsignedTag);
  return v;
}

Value Value::signed_integer(std::int64_t n) {
  // Numbers from zero up are stored as Unsigned, so 5 has one form whichever factory made it.
  // Equality compares kinds first, and the readers treat Signed as negative; both rely on this.
  if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
  Value v;
  std::memcpy(v.bytes_.b, &n, sizeof n);
  v.bytes_.set_tag(kSignedTag);
  return v;
}

Value Value::floating(double x, std::string_view text) {
  Value v;
  // An inline text has no stored length and ends at the first zero byte or at the limit. A text
  // that contains a zero byte would be cut short, so it goes to the heap, where its size is kept.
  if (text.size() <= kInlineFloatText && text.find('\0') == std::string_view::npos) {
    // Zeroing the record first supplies the zero byte that float_text() stops at.
    v.bytes_ = {};
    std::memcpy(v.bytes_.b, &x, sizeof x);
    if (!text.empty()) std::memcpy(v.bytes_.b + 8, text.data(), text.size());
    v.bytes_.set_tag(kFloatTag);
    return v;
  }
  auto* p = static_cast<unsigned char*>(detail::allocate_bytes(sizeof x + text.size()));
  std::memcpy(p, &x, sizeof x);
  std::memcpy(p + sizeof x, text.data(), text.size());
  v.bytes_.set_pointer(p);
  v.bytes_.set_size(text.size());
  v.bytes_.set_tag(kLongFloatTag);
  return v;
}

Value Value::string(std::string_view s) {
  Value v;
  v.bytes_.set_text(s);
  return v;
}

Value Value::array(Array items) {
  return detail::NodeAccess::adopt_array(detail::NodeAccess::move_list(items.data(), items.size()), items.size());
}

Value Value::object(Object members) {
  return detail::NodeAccess::adopt_object(detail::NodeAccess::move_list(members.data(), members.size()),
                                          members.size());
}

// The view points into this value or its heap block, so it must not be used after the value is
// changed or destroyed. It is empty when the float was made without text.
std::string_view Value::float_text() const {
  if (bytes_.tag() == kFloatTag) {
    const char* t = reinterpret_cast<const char*>(bytes_.b + 8);
    std::size_t n = 0;
    while (n < kInlineFloatText && t[n] != '\0') ++n;
    return {t, n};
  }
  require(kLongFloatTag, "a float");
  return {static_cast<const char*>(bytes_.pointer()) + sizeof(double), bytes_.size()};
}

// Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. A value that is
// not a number gives 0.0, so check the kind where that matters.
double Value::number_as_f64() const {
  switch (kind()) {
    case Kind::Unsigned: return static_cast<double>(as_unsigned());
    case Kind::Signed: return static_cast<double>(as_signed());
    case Kind::Float: return as_float();
    default: return 0.0;
  }
}

// Returns the first match when a key occurs twice, and nullptr for an absent key or a value that
// is not an object. A member whose value is null still gives a pointer. The result points into
// this value.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const Member& m : as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Structural equality; positions and the text of floats do not take part.
bool operator==(const Value& a, const Value& b) {
  // Kinds must match, so the integer 1 and the float 1.0 are not equal.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case Kind::Signed: return a.as_signed() == b.as_signed();
    case Kind::Float: return a.as_float() == b.as_float();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      const auto x = a.as_array();
      const auto y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const auto x = a.as_object();
      const auto y = b.as_object();
      if (x.size() != y.size()) return false;
      // Members are compared pairwise in stored order, so {"a": 1, "b": 2} differs from {"b": 2,
      // "a": 1}.
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace quarn::core::json
