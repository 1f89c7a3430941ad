#pragma once
// Reading records from JSON text in the tests: the project file's value tree and the
// in-file-order road of the smaller files.

#include <expected>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core::testing {

inline json::Value tree(std::string_view text) {
  auto v = json::parse_value_tree(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : json::Value();
}

inline json::Value in_file_order(std::string_view text) {
  auto v = json::parse_in_file_order(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : json::Value();
}

// The message of a failed read, or "ok".
template <typename T>
std::string message_of(const std::expected<T, json::ReadError>& r) {
  return r ? std::string("ok") : r.error().detail;
}

template <typename T>
std::string pretty(const T& record) {
  json::Writer w;
  record.to_json(w);
  return std::move(w).take();
}

template <typename T>
std::string compact(const T& record) {
  json::Writer w(json::Layout::Compact);
  record.to_json(w);
  return std::move(w).take();
}

// `text` read by `read`, from the value tree or in file order: "ok", the parse error
// after "parse: ", or the read's message.
template <typename Read>
std::string read_error(std::string_view text, Read&& read, bool tree = true) {
  auto v = tree ? json::parse_value_tree(text) : json::parse_in_file_order(text);
  if (!v) return "parse: " + v.error().message();
  auto r = read(*v);
  return r ? "ok" : r.error().message();
}

}  // namespace quarn::core::testing
