#pragma once
// The folder document/: the project document and each of its records with its
// reader and writer beside it, the loader with migration, and media paths. A
// record's keys, their order and the names its reader switches on come from one
// table in json/keys.hpp; readers distrust their input and never crash on it, and a
// saved file always opens again.
//
// The project document: the one value the user edits. Plain records, copied whole;
// the clips of each track are shared between copies until written (cow.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/document/export_target.hpp"
#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

inline constexpr std::uint32_t kCurrentSchemaVersion = 1;

struct ProjectLoadError;  // project_load.hpp

// The export choice of older files, kept in flat `export_` keys of the settings.
enum class LegacyFormat : std::uint8_t { Mp4, Webm, Gif, Mov, Mkv };
enum class LegacyMovCodec : std::uint8_t { ProRes422, H264 };
enum class LegacyGifQuality : std::uint8_t { HighQuality, Fast };

// The settings as stored: every key optional, null the same as absent.
struct ProjectSettingsRepr {
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<ExportTarget> export_target;  // key "export"
  std::optional<std::uint32_t> export_crf;
  std::optional<std::string> export_preset;
  std::optional<LegacyFormat> export_format;
  std::optional<LegacyMovCodec> export_mov_codec;
  std::optional<std::uint32_t> export_gif_fps;
  std::optional<LegacyGifQuality> export_gif_quality;
  std::optional<bool> export_gif_loop;

  [[nodiscard]] static std::expected<ProjectSettingsRepr, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const ProjectSettingsRepr&, const ProjectSettingsRepr&) = default;
};

struct ProjectSettings {
  std::optional<std::string> author;
  std::optional<std::string> description;
  ExportTarget export_target = ExportTarget::create_default();

  void to_json(json::Writer& w) const;
  // The stored form, converted: a present `export` is checked (codec allowed for
  // the container, crf clamped, a gif rate of 0 is none); without it the legacy keys
  // make the target, and without those it is the default.
  static ProjectSettings from_repr(ProjectSettingsRepr repr);
  [[nodiscard]] static std::expected<ProjectSettings, json::ReadError> from_json_value(const json::Value& v);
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

  // A deep copy: no clip list or keyframe list is shared with this project, so the
  // copy may be handed to another thread or written without touching this one.
  Project clone() const;

  Sequence* sequence(std::string_view id);
  const Sequence* sequence(std::string_view id) const;

  // The typed read of a project tree, object or array form. Stored clips become
  // clips; nothing else of a load (migration, ids, lanes) happens here.
  [[nodiscard]] static std::expected<Project, json::ReadError> from_json_value(const json::Value& v);

  // The whole load of a project file's text: parse, version check and migration,
  // typed read, then ids reseeded, lanes ordered and legacy content converted.
  // Never a partial project (project_load.hpp).
  [[nodiscard]] static std::expected<Project, ProjectLoadError> from_json_str(std::string_view text);

  // The pretty JSON of the project file.
  std::string to_json() const;
  void to_json(json::Writer& w) const;
  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace quarn::core
