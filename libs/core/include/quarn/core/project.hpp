#pragma once
// The project document: the one value the user edits. Plain records, copied whole;
// the clips of each track are shared between copies until written (cow.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/export_target.hpp"
#include "quarn/core/media.hpp"
#include "quarn/core/sequence.hpp"

namespace quarn::core {

inline constexpr std::uint32_t kCurrentSchemaVersion = 1;

struct ProjectSettings {
  std::optional<std::string> author;
  std::optional<std::string> description;
  ExportTarget export_target = ExportTarget::create_default();

  void to_json(json::Writer& w) const;
  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

struct Project {
  std::uint32_t schema_version = kCurrentSchemaVersion;
  std::string name = "Untitled";
  MediaBin media_bin;
  std::vector<Sequence> sequences;
  ProjectSettings settings;

  // "Untitled" with the sequence "seq1" named "Sequence 1" at the default target.
  // The first lane is added by the edit operations.
  static Project create();

  Sequence* sequence(std::string_view id);
  const Sequence* sequence(std::string_view id) const;

  // The pretty JSON of the project file.
  std::string to_json() const;
  void to_json(json::Writer& w) const;
  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace quarn::core
