/*
 * Turns a parsed value tree back into JSON text by walking it depth first and passing each node to
 * the Writer, which adds the commas, layout and escapes. Arrays and objects recurse between their
 * begin and end calls, so stack use grows with nesting.
 */
#include "quarn/core/json/write_tree.hpp"

#include "quarn/core/json/read.hpp"

namespace quarn::core::json {

void write_tree(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.as_bool()); break;
    case Kind::Unsigned: w.u64(v.as_unsigned()); break;
    case Kind::Signed: w.i64(v.as_signed()); break;
    // A float leaves with 32-bit precision, however many digits it was parsed from.
    case Kind::Float: w.f32(*read_f32(v)); break;
    case Kind::String: w.string(v.as_string()); break;
    case Kind::Array:
      w.begin_array();
      for (const Value& e : v.as_array()) write_tree(w, e);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      // Members go out in the order the object yields them; nothing is sorted or merged here.
      for (const Member& m : v.as_object()) {
        w.key(m.key);
        write_tree(w, m.value);
      }
      w.end_object();
      break;
  }
}

}  // namespace quarn::core::json
