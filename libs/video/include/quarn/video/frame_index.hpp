#pragma once

// The presentation times of a video source's frames, scanned once from its packets
// and kept in the cache as "{key}.source-index.json".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::video {

struct FrameIndexError {
  std::string detail;  // what was wrong, with the path or the position in the text

  // The text shown to people and logged.
  [[nodiscard]] std::string message() const { return detail; }

  friend bool operator==(const FrameIndexError&, const FrameIndexError&) = default;
};

struct FrameIndexTable {
  std::uint32_t time_base_num = 0;
  std::uint32_t time_base_den = 0;
  std::uint64_t stream_index = 0;
  // In the order the packets were read (decoding order), duplicates kept.
  std::vector<std::int64_t> pts_entries;

  // Reads and parses the whole file.
  [[nodiscard]] static std::expected<FrameIndexTable, FrameIndexError> from_json(const std::filesystem::path& path);
  // Replaces the file atomically: it holds the old table or the new one, never a part.
  [[nodiscard]] std::expected<void, FrameIndexError> to_json(const std::filesystem::path& path) const;

  friend bool operator==(const FrameIndexTable&, const FrameIndexTable&) = default;
};

// Pretty JSON, two-space indent, keys time_base_num, time_base_den, stream_index,
// pts_entries; no newline after the closing brace.
std::string frame_index_json(const FrameIndexTable& table);
// The record in object or array form, by the reading rules of every record (unknown
// keys skipped, "duplicate field", "missing field", the standard type texts).
[[nodiscard]] std::expected<FrameIndexTable, FrameIndexError> read_frame_index_json(std::string_view text);

// "{key}.source-index.json".
std::string frame_index_file_name(std::string_view cache_key);

// Scans every packet of the best video stream.
[[nodiscard]] std::expected<FrameIndexTable, FrameIndexError> build_frame_index(const std::filesystem::path& source);

// The cached table when `cache_file` reads, else a fresh scan (stored there when a
// cache file is given; a failed store is logged, the table still returned); the
// scan's error when the source cannot be indexed. The caller forms the cache file
// from the source's cache key, or passes none when no key can be formed.
[[nodiscard]] std::expected<FrameIndexTable, FrameIndexError> load_or_build_frame_index(
    const std::filesystem::path& source, const std::optional<std::filesystem::path>& cache_file);

}  // namespace quarn::video
