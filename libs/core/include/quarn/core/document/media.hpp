#pragma once
// The media bin: every source a project uses, keyed by media id.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/core/document/transcript.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {

struct Project;

// A file on disk, or an asset that ships with the program (no file is looked up).
struct MediaOrigin {
  std::optional<std::string> builtin_asset_id;

  static MediaOrigin file() { return {}; }
  static MediaOrigin builtin(std::string asset_id) { return {std::move(asset_id)}; }
  bool is_file() const noexcept { return !builtin_asset_id.has_value(); }

  void to_json(json::Writer& w) const;
  // "file", {"file": null} or {"builtin": {"asset_id": text}}.
  [[nodiscard]] static std::expected<MediaOrigin, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const MediaOrigin&, const MediaOrigin&) = default;
};

// "." dropped and ".." folded into the name before it, without the file system.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

enum class MediaKind : std::uint8_t { Timed, Still };

// "timed" or "still", or the one-key object of the name and null.
[[nodiscard]] std::expected<MediaKind, json::ReadError> media_kind_from_json_value(const json::Value& v);

struct MediaItem {
  std::string id;
  std::string file_path;
  std::optional<std::string> absolute_path;
  Time duration;
  bool has_video = false;
  bool has_audio = false;
  MediaOrigin origin;
  MediaKind kind = MediaKind::Timed;
  std::vector<TranscriptEdit> transcript_edits;

  // The places to look for the file, best first.
  std::vector<std::filesystem::path> resolve_path(const std::optional<std::filesystem::path>& project_dir) const;

  void to_json(json::Writer& w) const;
  // Object or array form; a missing `origin`, `kind` or `transcript_edits` is a timed
  // file without edits.
  [[nodiscard]] static std::expected<MediaItem, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

struct MediaBin {
  using Items = std::unordered_map<std::string, MediaItem>;
  Items items;

  static MediaBin create() { return {}; }
  const MediaItem* get(const std::string& id) const;
  // Stores the item under its id, replacing any item already there.
  void insert(MediaItem item);

  // For the copy that is saved: absolute paths of file items become relative to the
  // project folder where they can, the absolute form kept in `absolute_path`.
  void relativize_paths(const std::filesystem::path& project_dir);
  // After a load: image titles become still clips, each image one still item.
  static void fix_up_after_load(Project& project);

  void to_json(json::Writer& w) const;
  // `items` is an object of media id to item; the id it is filed under is the key.
  [[nodiscard]] static std::expected<MediaBin, json::ReadError> from_json_value(const json::Value& v);
  friend bool operator==(const MediaBin&, const MediaBin&) = default;
};

}  // namespace quarn::core
