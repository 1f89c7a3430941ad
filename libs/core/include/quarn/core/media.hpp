#pragma once
// The media bin: every source a project uses, keyed by media id.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/core/time.hpp"
#include "quarn/core/transcript.hpp"

namespace quarn::core {

// A file on disk, or an asset that ships with the program (no file is looked up).
struct MediaOrigin {
  std::optional<std::string> builtin_asset_id;

  static MediaOrigin file() { return {}; }
  static MediaOrigin builtin(std::string asset_id) { return {std::move(asset_id)}; }
  bool is_file() const noexcept { return !builtin_asset_id.has_value(); }

  void to_json(json::Writer& w) const;
  friend bool operator==(const MediaOrigin&, const MediaOrigin&) = default;
};

enum class MediaKind : std::uint8_t { Timed, Still };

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
  friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

struct MediaBin {
  std::unordered_map<std::string, MediaItem> items;

  static MediaBin create() { return {}; }
  const MediaItem* get(const std::string& id) const;
  // Stores the item under its id, replacing any item already there.
  void insert(MediaItem item);

  void to_json(json::Writer& w) const;
  friend bool operator==(const MediaBin&, const MediaBin&) = default;
};

}  // namespace quarn::core
