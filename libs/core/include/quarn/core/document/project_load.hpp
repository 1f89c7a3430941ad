#pragma once
// Saving and loading the project file: media paths relative to the project folder
// in the written copy, the schema-version check and migration of older trees, and
// the conversions that run after the typed read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/value.hpp"

namespace quarn::core {

// Why a project file could not be opened. `message()` is the text people see.
struct ProjectLoadError {
  enum class Kind { Json, UnsupportedSchemaVersion, Migration };
  Kind kind = Kind::Json;
  json::ReadError read{};   // Json: the parse error or any error of the typed read
  std::uint32_t found = 0;  // UnsupportedSchemaVersion
  std::uint32_t current = kCurrentSchemaVersion;
  std::string detail{};  // Migration

  [[nodiscard]] static ProjectLoadError json_error(json::ReadError e) { return {.read = std::move(e)}; }
  [[nodiscard]] static ProjectLoadError unsupported_schema_version(std::uint32_t found, std::uint32_t current) {
    return {.kind = Kind::UnsupportedSchemaVersion, .found = found, .current = current};
  }
  [[nodiscard]] static ProjectLoadError migration(std::string text) {
    return {.kind = Kind::Migration, .detail = std::move(text)};
  }

  // "JSON serialization error: {}", "Unsupported schema version: found {}, current
  // is {}" or "Schema migration error: {}".
  [[nodiscard]] std::string message() const;
  // Json { .. }, UnsupportedSchemaVersion { found: .., current: .. }, Migration(..).
  std::string debug() const;
  friend bool operator==(const ProjectLoadError&, const ProjectLoadError&) = default;
};

// The version a tree claims: a non-negative integer `schema_version` of a root
// object, saturated at the largest 32-bit value (so a far newer file is refused,
// never mistaken for an old one); 0 in every other case.
std::uint32_t schema_version_of(const json::Value& root);

// Migrates the tree step by step from `from` up to `to`.
[[nodiscard]] std::expected<json::Value, ProjectLoadError> migrate_project(json::Value tree, std::uint32_t from,
                                                                           std::uint32_t to);

// `target` relative to the folder `base`; none when either is not absolute, when
// they share no folder beyond the root, or when the target is the base itself.
std::optional<std::filesystem::path> relative_path(const std::filesystem::path& base,
                                                   const std::filesystem::path& target);

// The text to write to `target`: a copy of the project with media paths made
// relative to the target's folder. The project itself is not changed.
std::string project_file_text(const Project& project, const std::filesystem::path& target);

}  // namespace quarn::core
